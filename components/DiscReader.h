// The sector reader over the virtual recorder.
#pragma once

#include <memory>

#include "components/IDiscReader.h"
#include "components/ImageFolder.h"

// One reader holds at most one source, and its calls need a successful Open or OpenImage first.
// Reserved answers without reporting to the drive table.
class DiscReader final : public IDiscReader, public RefCounted {
 public:
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  HRESULT OpenImage(BSTR folder, uint32_t driveIndex) override;
  HRESULT Open(BSTR drive, uint32_t driveIndex) override;
  HRESULT Close() override;
  HRESULT GetVolumeSectors(uint32_t* sectors) override;
  HRESULT GetSectorSize(uint32_t* bytes) override;
  HRESULT Reserved() override { return E_NOTIMPL; }
  HRESULT ReadSectors(uint32_t sector, uint32_t byteCount, uint8_t* buffer) override;

 private:
  // Zero means that no drive is open.
  char letter_ = 0;
  // Owned image, null unless OpenImage succeeded; never set together with letter_.
  std::unique_ptr<ImageFolder> folder_;
};
