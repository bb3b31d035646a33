// Drive and medium information; prepares the medium (write parameters,
// blanking, formatting).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ComBase.h"

constexpr GUID CLSID_DriveInfo = MakeGuid("{30D8C0E7-96BB-4B60-A141-BCE3DC1F98D7}");
constexpr GUID IID_IDriveInfo = MakeGuid("{05A7DD5C-5DF8-4D70-819C-820746B25515}");
constexpr GUID IID_IDriveInfoEx = MakeGuid("{1A2D925B-C643-4094-89DD-8D121C70C724}");

// Records are filled by the component in host byte order (32-bit words read
// with bytes::GetLe32 at the offsets below).
constexpr size_t kCapabilitiesRecordSize = 128;
constexpr size_t kCapsWriteFlagsOffset = 56;   // bit 1 or 2: can write CDs
constexpr size_t kCapsCdWriteOffset = 60;      // non-zero: CD writing available
constexpr size_t kCapsDirectWriteOffset = 68;  // zero: record into hard-disk images
constexpr size_t kMediumRecordSize = 64;
constexpr size_t kMediumCodeOffset = 0;        // the MediaCode
constexpr size_t kMediumHoldsDataOffset = 8;   // non-zero when the medium holds data
constexpr size_t kMediumStatusOffset = 12;     // kMediumStatus* below
constexpr size_t kMediumCapacityOffset = 16;   // capacity in sectors
constexpr size_t kMediumNextWritableOffset = 20;
constexpr size_t kMediumSectorSizeOffset = 24;
// The medium status word: nothing written, written and open for more, closed.
constexpr uint32_t kMediumStatusBlank = 0;
constexpr uint32_t kMediumStatusComplete = 2;
constexpr uint32_t kMediumStatusAppendable = 4;
constexpr size_t kTrackRecordSize = 32;
constexpr size_t kTrackTableMaxRecords = 100;  // 3,200 bytes
constexpr size_t kTrackNumberOffset = 0;       // 1-based track number
constexpr size_t kTrackStartOffset = 12;
// The track's next writable sector; 0 for every track but the open
// (invisible) last one.
constexpr size_t kTrackWord16Offset = 16;
constexpr size_t kTrackLengthOffset = 28;

// Media codes the system tests.
enum MediaCode : uint32_t {
  kMediaCdR = 2,
  kMediaCdRw = 4,
  kMediaDvdR = 0x10,
  kMediaDvdRw = 0x20,
  kMediaDvdRam = 0x40,
  kMediaDvdPlusRw = 0x80,
  kMediaDvdPlusR = 0x100,
  kMediaFolder = 0x400,
  kMediaBd = 0x4000,
};

struct IDriveInfo : IUnknown {
  virtual HRESULT Attach(uint32_t driveIndex) = 0;
  virtual HRESULT Detach() = 0;
  virtual HRESULT GetCapabilities(BSTR drive, uint8_t* record /* kCapabilitiesRecordSize */) = 0;
  virtual HRESULT GetMediumInfo(BSTR drive, uint8_t* record /* kMediumRecordSize */) = 0;
  virtual HRESULT SetWriteParameters(BSTR drive, uint32_t writeType, uint32_t blockType,
                                     uint32_t count) = 0;
  // table: kTrackTableMaxRecords x kTrackRecordSize bytes; count = tracks + 1.
  virtual HRESULT GetTrackTable(BSTR drive, uint32_t* count, uint8_t* table) = 0;
  virtual HRESULT FinishMedium(BSTR drive, uint32_t flag) = 0;
  virtual HRESULT StartBlank(BSTR drive, uint32_t flag) = 0;
  virtual HRESULT StartFormat(BSTR drive, BSTR label, uint32_t flags) = 0;
  // Non-negative while blanking or formatting runs; fails once it has ended.
  virtual HRESULT PollProgress(BSTR drive, uint32_t waitMs, uint32_t* done, uint32_t* total) = 0;

 protected:
  ~IDriveInfo() = default;
};

struct IDriveInfoEx : IUnknown {
  virtual HRESULT ApplyProperty(BSTR drive, uint32_t value) = 0;

 protected:
  ~IDriveInfoEx() = default;
};
