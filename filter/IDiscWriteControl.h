// The host's control interface of the disc-write filter, and the class and
// property-set identifiers of the filter.
#pragma once

#include <cstdint>

#include "filter/FormatWriter.h"
#include "platform/ComBase.h"

constexpr GUID CLSID_DiscWriteFilter = MakeGuid("{43C9E2EC-3D64-4154-95FF-193FA177D9A3}");
constexpr GUID CLSID_DiscWriterPropertyPage = MakeGuid("{64B06B7E-DBAA-47C0-BD6C-D4F204B9161D}");
constexpr GUID IID_IDiscWriteControl = MakeGuid("{79F056DE-A011-4B3E-9F66-68D034A82626}");
// The filter's IKsPropertySet set: 2 recording mode, 3 maximum duration in
// minutes (all ones: none), 5 VOB attribute code.
constexpr GUID kDiscWritePropertySet = MakeGuid("{B35821D0-8683-4B7D-BB03-7A4855B553F1}");
constexpr uint32_t kPropRecordMode = 2;
constexpr uint32_t kPropMaxDuration = 3;
constexpr uint32_t kPropVobAttribute = 5;

struct IDiscWriteControl : IUnknown {
  // Chooses, creates and opens the writer for the drive (or target folder).
  virtual HRESULT SetRecordingDrive(LPCWSTR drive) = 0;
  virtual HRESULT SetDiscFormat(uint32_t format) = 0;
  virtual HRESULT SetWorkFolder(LPCWSTR folder) = 0;
  // A new copy of the drive string (the caller frees it); null: nothing.
  virtual HRESULT GetRecordingDrive(BSTR* drive) = 0;
  virtual HRESULT SetWriteRange(int64_t start, int64_t end) = 0;
  // The device position without buffered bytes.
  virtual HRESULT GetWritePosition(uint64_t* position) = 0;
  virtual HRESULT SetDiscMenu(uint32_t option) = 0;
  virtual HRESULT SetDriveIndex(uint32_t index) = 0;
  virtual HRESULT SetImageMode(uint32_t on) = 0;
  virtual HRESULT SetVolumeLabel(LPCWSTR label) = 0;
  virtual HRESULT StartFinalize() = 0;
  virtual HRESULT StopFinalize() = 0;
  virtual HRESULT ResumeFinalize() = 0;
  virtual HRESULT GetDiscFormat(uint32_t* format) = 0;
  virtual HRESULT SetThumbnailBitmap(HBITMAP bitmap) = 0;

 protected:
  ~IDiscWriteControl() = default;
};
