// Seeking requests made on a renderer, passed on to the pin upstream of its
// input pin.
#pragma once

#include "platform/CUnknown.h"
#include "platform/MediaInterfaces.h"

class CPosPassThru : public CUnknown, public IMediaSeeking, public IMediaPosition {
 public:
  // pin: the renderer's input pin (not referenced; it outlives this object).
  CPosPassThru(const char* name, IUnknown* outer, HRESULT* phr, IPin* pin, bool renderer);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // IMediaSeeking: each call goes to the upstream pin's IMediaSeeking;
  // VFW_E_NOT_CONNECTED while unconnected, E_NOTIMPL when it has none.
  HRESULT GetCapabilities(DWORD* capabilities) override;
  HRESULT CheckCapabilities(DWORD* capabilities) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                            const GUID* sourceFormat) override;
  HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                       DWORD stopFlags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;

  // IMediaPosition: the same, through the upstream pin's IMediaPosition.
  HRESULT get_Duration(double* length) override;
  HRESULT put_CurrentPosition(double time) override;
  HRESULT get_CurrentPosition(double* time) override;
  HRESULT get_StopTime(double* time) override;
  HRESULT put_StopTime(double time) override;
  HRESULT get_PrerollTime(double* time) override;
  HRESULT put_PrerollTime(double time) override;
  HRESULT put_Rate(double rate) override;
  HRESULT get_Rate(double* rate) override;
  HRESULT CanSeekForward(LONG* can) override;
  HRESULT CanSeekBackward(LONG* can) override;

  bool IsRenderer() const { return renderer_; }

 private:
  IPin* pin_;
  bool renderer_;
};

// Creates the pass-through object aggregated in outer for the input pin and
// gives its non-delegating IUnknown (referenced) in *out.
HRESULT CreatePosPassThru(IUnknown* outer, BOOL renderer, IPin* pin, IUnknown** out);
