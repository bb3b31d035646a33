// The sector device: writes whole sectors to a drive, or to hard-disk image
// files when opened on a "DISC_%d/" folder.
#pragma once

#include <cstdint>

#include "platform/ComBase.h"

constexpr GUID CLSID_DiscDevice = MakeGuid("{DB555D52-7260-4187-8EC0-CEA0FB4E4448}");
constexpr GUID CLSID_DiscDeviceAlt = MakeGuid("{90772EF9-5767-4F7A-87F5-2110B7524C8F}");
constexpr GUID IID_IDiscDevice = MakeGuid("{E2B3E72D-3B99-4DB3-B91C-BD7D416C8DA4}");
constexpr GUID IID_IDiscDeviceEx = MakeGuid("{8BCA0D85-229B-492B-8C25-662261790687}");

// Target kinds that callers compare.
constexpr GUID kTargetKindNoFinish = MakeGuid("{A1296438-BF4A-4E5E-B2E5-245CF0BFD5ED}");
constexpr GUID kTargetKindRecordingManager = MakeGuid("{2B0C1BE9-912E-47DE-970E-C978F8C0E304}");
constexpr GUID kTargetKindDvdVideoLayout = MakeGuid("{4B631787-D394-41CB-AE59-6B7AE17DB1B8}");
constexpr GUID kTargetKindSpaceBitmapA = MakeGuid("{7FED5BB7-E92F-4A8C-8CFC-BC13D1EC29D2}");
constexpr GUID kTargetKindSpaceBitmapB = MakeGuid("{F98CAEE0-594F-4C79-9C4F-A73C41F424FF}");

struct IDiscDevice : IUnknown {
  virtual HRESULT Open(BSTR target, uint32_t driveIndex) = 0;
  virtual HRESULT OpenAlt(BSTR target, uint32_t driveIndex) = 0;
  virtual HRESULT GetGeometry(uint32_t* sectorSize, uint32_t* blockingFactor) = 0;
  virtual HRESULT GetCapacity(uint32_t* sectors) = 0;
  virtual HRESULT GetNextWritable(uint32_t* sector) = 0;
  virtual HRESULT SetWriteSize(uint32_t sectors) = 0;
  virtual HRESULT FinishSession() = 0;
  virtual HRESULT GetTargetKind(GUID* kind) = 0;
  virtual HRESULT CompleteMedium(uint32_t flag) = 0;
  virtual HRESULT CloseTrack(uint32_t kind, uint32_t track, uint32_t reserved) = 0;
  // QTX_E_BUSY while the device is still busy; callers loop.
  virtual HRESULT Wait(uint32_t milliseconds) = 0;
  virtual HRESULT WriteSectors(uint32_t sector, uint32_t byteCount, const uint8_t* data) = 0;
  virtual HRESULT WriteSectorsStreaming(uint32_t sector, uint32_t byteCount, const uint8_t* data,
                                        uint32_t flag) = 0;
  virtual HRESULT Close() = 0;

 protected:
  ~IDiscDevice() = default;
};

// Asked for by the DVD data-disc worker: its Open replaces IDiscDevice::Open.
struct IDiscDeviceEx : IUnknown {
  virtual HRESULT Open(BSTR target, uint32_t driveIndex) = 0;
  virtual HRESULT SetWriteParameters(BSTR target, uint32_t writeType, uint32_t blockType,
                                     uint32_t sectors) = 0;

 protected:
  ~IDiscDeviceEx() = default;
};
