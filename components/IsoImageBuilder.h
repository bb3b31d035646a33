// The disc file-system builder over our own ISO 9660 and UDF writers: every
// announced file lies at the extent its caller gives; Build writes only the
// file system's sectors into the caller's buffer.
//
// Flags 0x300 (DVD-Video): ISO 9660 with the UDF 1.02 bridge, every record
// below sector 704, sectors 0-15 untouched, the volume as large as the
// larger of the given size and the last extent's end, the UDF partition
// ending with the files (a caller may close the volume with an anchor in
// its last sector past them). Flags 0x900 (Video CD
// and data discs): ISO 9660 in sectors 16-149, the volume ending with the
// last extent, which may not pass the given bound. Files of kind 4 or 8 make
// it a CD-ROM XA volume ("CD-XA001", "CD-RTOS CD-BRIDGE", Form 1 and Form 2
// attributes); names that ISO 9660 cannot hold add a Joliet tree.
// Registered in the class table; calls are logged and failable by name
// ("IsoImageBuilder.Build") through DriveTable::Enter.
#pragma once

#include <string>
#include <vector>

#include "components/IIsoImageBuilder.h"

class IsoImageBuilder final : public IIsoImageBuilder, public RefCounted {
 public:
  IsoImageBuilder() = default;

  static HRESULT Create(IUnknown* outer, REFIID iid, void** out);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  HRESULT Init(uint32_t flags, BSTR label, uint32_t sectors) override;
  HRESULT AddDirectory(BSTR path) override;
  HRESULT AddFile(BSTR path, uint32_t kind) override;
  HRESULT SetExtent(BSTR path, uint32_t count, const IsoExtent* extent) override;
  HRESULT SetExtent64(BSTR path, uint32_t startSector, uint64_t byteSize) override;
  HRESULT Build(uint8_t* buffer) override;

  // An announced file or folder.
  struct Entry {
    std::string name;
    bool directory = false;
    uint32_t kind = 0;
    uint32_t start = 0;
    uint64_t bytes = 0;
    std::vector<Entry> children;
  };

 private:
  HRESULT Enter(const char* operation, const std::string& arguments);
  // The entry at path, created with its parents when `create`; null when a
  // component is of the other kind.
  Entry* Lookup(const std::string& path, bool directory, bool create);
  HRESULT Place(const std::string& path, uint32_t start, uint64_t bytes);

  bool initialised_ = false;
  uint32_t flags_ = 0;
  uint32_t sectors_ = 0;
  std::string label_;
  Entry root_;
};
