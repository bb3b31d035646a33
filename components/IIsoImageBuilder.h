// The disc file-system builder: lays out ISO 9660 (and for DVD-Video the UDF
// 1.02 bridge) for files whose data the caller writes at the extents it
// announces, into the caller's buffer of the disc's first sectors.
#pragma once

#include <cstdint>

#include "platform/ComBase.h"

constexpr GUID CLSID_IsoImageBuilder = MakeGuid("{C3BA6548-A287-4821-92BF-E188F2BEBCBC}");
constexpr GUID IID_IIsoImageBuilder = MakeGuid("{A1A2BD61-0AEF-4132-B6F9-4247F0D4B7C6}");

// Init flags: a DVD-Video disc (ISO 9660 and the UDF bridge, 704 sectors
// built) and a CD or data disc (ISO 9660, 512 sectors built).
constexpr uint32_t kIsoFlagsDvdVideo = 0x300;
constexpr uint32_t kIsoFlagsCd = 0x900;
constexpr uint32_t kIsoDvdVideoSectors = 704;
constexpr uint32_t kIsoCdSectors = 512;

// AddFile kinds: a plain file, a Video CD descriptor file (Mode 2 Form 1),
// an MPEG track (Mode 2 Form 2).
constexpr uint32_t kIsoFilePlain = 0;
constexpr uint32_t kIsoFileDescriptor = 4;
constexpr uint32_t kIsoFileMpegTrack = 8;

// The extent record of SetExtent: {start sector, size in bytes, 1}.
struct IsoExtent {
  uint32_t startSector;
  uint32_t byteSize;
  uint32_t count;
};

struct IIsoImageBuilder : IUnknown {
  // Starts a new image: flags 0x300 or 0x900, the volume label (cut or
  // mapped to what each field holds), and the volume's sectors (0x300: the
  // disc's recorded size, the volume covering at least that; 0x900: the
  // bound no extent may pass).
  virtual HRESULT Init(uint32_t flags, BSTR label, uint32_t sectors) = 0;
  // Paths use '\' (or '/'), names are matched without regard to case and
  // missing parents are created.
  virtual HRESULT AddDirectory(BSTR path) = 0;
  virtual HRESULT AddFile(BSTR path, uint32_t kind) = 0;
  // count 1: the file's data at extent->startSector, extent->byteSize bytes.
  virtual HRESULT SetExtent(BSTR path, uint32_t count, const IsoExtent* extent) = 0;
  // The same with a 64-bit size, for files of 4 GiB and more.
  virtual HRESULT SetExtent64(BSTR path, uint32_t startSector, uint64_t byteSize) = 0;
  // Writes the file system's sectors into buffer (704 sectors of 2048 bytes
  // for 0x300, 512 for 0x900). Only the sectors the file system uses are
  // written; the rest of the buffer keeps what the caller put there.
  virtual HRESULT Build(uint8_t* buffer) = 0;

 protected:
  ~IIsoImageBuilder() = default;
};
