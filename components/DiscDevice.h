// The sector device over the virtual recorder: a drive of the drive table
// ("X:\"), or a "DISC_%d/" image folder whose tracks become raw track files.
// Registered as DiscDevice and as DiscDeviceAlt (the same device; the call
// log and the failure names carry which one was created).
#pragma once

#include <memory>
#include <string>

#include "components/IDiscDevice.h"
#include "components/DriveMedium.h"
#include "components/ImageFolder.h"

class DiscDevice final : public IDiscDevice, public IDiscDeviceEx, public RefCounted {
 public:
  explicit DiscDevice(bool alt);
  ~DiscDevice() override;

  static HRESULT Create(bool alt, IUnknown* outer, REFIID iid, void** out);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  // IDiscDevice (Open also serves IDiscDeviceEx)
  HRESULT Open(BSTR target, uint32_t driveIndex) override;
  HRESULT OpenAlt(BSTR target, uint32_t driveIndex) override;
  HRESULT GetGeometry(uint32_t* sectorSize, uint32_t* blockingFactor) override;
  HRESULT GetCapacity(uint32_t* sectors) override;
  HRESULT GetNextWritable(uint32_t* sector) override;
  HRESULT SetWriteSize(uint32_t sectors) override;
  HRESULT FinishSession() override;
  HRESULT GetTargetKind(GUID* kind) override;
  HRESULT CompleteMedium(uint32_t flag) override;
  HRESULT CloseTrack(uint32_t kind, uint32_t track, uint32_t reserved) override;
  HRESULT Wait(uint32_t milliseconds) override;
  HRESULT WriteSectors(uint32_t sector, uint32_t byteCount, const uint8_t* data) override;
  HRESULT WriteSectorsStreaming(uint32_t sector, uint32_t byteCount, const uint8_t* data,
                                uint32_t flag) override;
  HRESULT Close() override;

  // IDiscDeviceEx
  HRESULT SetWriteParameters(BSTR target, uint32_t writeType, uint32_t blockType,
                             uint32_t sectors) override;

 private:
  // The call's log entry and injected failure (DriveTable::Enter).
  HRESULT Enter(const char* operation, const std::string& arguments);
  // Enter, then E_POINTER unless pointersGiven, then E_UNEXPECTED unless the
  // device is open; S_OK when the call may go on.
  HRESULT Begin(const char* operation, const std::string& arguments, bool pointersGiven = true);
  // The medium of the drive (drive mode); false when none is loaded.
  bool Medium(DriveMedium* m) const;
  HRESULT OpenTarget(BSTR target, uint32_t driveIndex);
  HRESULT Write(uint32_t sector, uint32_t byteCount, const uint8_t* data);

  std::string name_;  // "DiscDevice" or "DiscDeviceAlt"
  bool open_ = false;
  char letter_ = 0;                      // drive mode
  std::unique_ptr<ImageFolder> folder_;  // image mode
  uint32_t writeSize_ = 0;
};
