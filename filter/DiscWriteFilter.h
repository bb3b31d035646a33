// The disc-write filter: a DirectShow sink with one input pin, the host's
// control interface, a property set and a property-page reference. It owns
// the host's settings, at most one format writer and, for one kind of
// medium, the exclusive handle on the drive's volume, and turns the graph's
// state changes into writer calls.
#pragma once

#include <memory>
#include <string>

#include "components/VolumeHandle.h"
#include "filter/FormatWriter.h"
#include "filter/IDiscWriteControl.h"
#include "platform/CCritSec.h"
#include "platform/CUnknown.h"
#include "platform/MediaInterfaces.h"

class DiscWriteBaseFilter;
class DiscWriteInputPin;

class DiscWriteFilter : public CUnknown,
                        public IDiscWriteControl,
                        public ISpecifyPropertyPages,
                        public IKsPropertySet {
 public:
  // The creation function of the class factory: a new filter aggregated in
  // outer (or standalone), with no reference taken; null and *phr set on
  // failure.
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

  DiscWriteFilter(IUnknown* outer, HRESULT* phr);
  // Closes and deletes the writer first (joining its worker), then the pin
  // and the filter object the worker posted on.
  ~DiscWriteFilter() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // IDiscWriteControl
  HRESULT SetRecordingDrive(LPCWSTR drive) override;
  HRESULT SetDiscFormat(uint32_t format) override;
  HRESULT SetWorkFolder(LPCWSTR folder) override;
  HRESULT GetRecordingDrive(BSTR* drive) override;
  HRESULT SetWriteRange(int64_t start, int64_t end) override;
  HRESULT GetWritePosition(uint64_t* position) override;
  HRESULT SetDiscMenu(uint32_t option) override;
  HRESULT SetDriveIndex(uint32_t index) override;
  HRESULT SetImageMode(uint32_t on) override;
  HRESULT SetVolumeLabel(LPCWSTR label) override;
  HRESULT StartFinalize() override;
  HRESULT StopFinalize() override;
  HRESULT ResumeFinalize() override;
  HRESULT GetDiscFormat(uint32_t* format) override;
  HRESULT SetThumbnailBitmap(HBITMAP bitmap) override;

  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID* pages) override;

  // IKsPropertySet
  HRESULT Set(REFGUID set, DWORD id, void* instanceData, DWORD instanceLength, void* propertyData,
              DWORD dataLength) override;
  HRESULT Get(REFGUID set, DWORD id, void* instanceData, DWORD instanceLength, void* propertyData,
              DWORD dataLength, DWORD* returned) override;
  HRESULT QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

  // --- for the filter object and the pin ---
  DiscWriteInputPin* InputPin() const { return inputPin_; }
  DiscWriteBaseFilter* BaseFilter() const { return baseFilter_; }
  // Pause: begins a recording when none is under way (filter lock held).
  void BeginRecordingIfIdle();
  // Stop: flushes the writer and ends the recording (filter lock held).
  void EndRecordingAtStop();
  // A completed connection: the next Pause begins a recording.
  void ClearRecording();
  // One media sample (receive lock held): the writer's Seek to the start
  // time and the write dispatch, under the filter lock. S_FALSE once the
  // writer refused data in this recording; the first refusal posts
  // EC_USERABORT.
  HRESULT ReceiveSample(const uint8_t* data, uint32_t actualLength, bool hasTimes,
                        REFERENCE_TIME start, REFERENCE_TIME stop, uint32_t flushFirst);
  // The pin's IStream calls (receive lock held).
  HRESULT StreamRead(uint8_t* buffer, ULONG count, ULONG* read);
  HRESULT StreamWrite(const uint8_t* data, ULONG count, ULONG* written);
  HRESULT StreamSeek(int64_t move, uint32_t origin, uint64_t* newPosition);

  // --- inspection ---
  FormatWriter* Writer() const { return writer_.get(); }
  bool Recording() const { return recording_; }
  uint32_t ImageMode() const { return imageMode_; }
  uint32_t FormatCode() const { return formatCode_; }
  std::string WorkFolder() const { return WideToAnsi(workFolder_.Get()); }
  BSTR VolumeLabelSetting() const { return volumeLabel_.Get(); }
  const VolumeHandle* Volume() const { return volume_.get(); }

 private:
  // Under the filter lock: the writer call for one sample's data.
  HRESULT WriteDispatch(const uint8_t* data, uint32_t actualLength, bool hasTimes,
                        REFERENCE_TIME start, REFERENCE_TIME stop, uint32_t flushFirst);

  DiscWriteBaseFilter* baseFilter_ = nullptr;  // owned
  DiscWriteInputPin* inputPin_ = nullptr;      // owned
  CCritSec filterLock_;
  CCritSec receiveLock_;
  IUnknown* seekingPassThru_ = nullptr;  // referenced
  BStr recordingDrive_;
  BStr workFolder_;
  BStr volumeLabel_;
  uint32_t driveIndex_ = 0;
  bool recording_ = false;
  uint32_t imageMode_ = 0;
  uint32_t formatCode_ = kFormatDefault;
  std::unique_ptr<FormatWriter> writer_;
  std::unique_ptr<VolumeHandle> volume_;
  // The writer refused data in this recording: EC_USERABORT was posted.
  bool refused_ = false;
};
