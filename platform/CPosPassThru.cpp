#include "platform/CPosPassThru.h"

CPosPassThru::CPosPassThru(const char* name, IUnknown* outer, HRESULT* phr, IPin* pin,
                           bool renderer)
    : CUnknown(name, outer, phr), pin_(pin), renderer_(renderer) {}

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), out);
  if (iid == IID_IMediaPosition) return GetInterface(static_cast<IMediaPosition*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

namespace {
template <class T>
HRESULT Upstream(IPin* pin, REFIID iid, T** out) {
  *out = nullptr;
  if (!pin) return E_UNEXPECTED;
  IPin* connected = nullptr;
  if (FAILED(pin->ConnectedTo(&connected)) || !connected) return VFW_E_NOT_CONNECTED;
  HRESULT hr = connected->QueryInterface(iid, reinterpret_cast<void**>(out));
  connected->Release();
  return SUCCEEDED(hr) ? S_OK : E_NOTIMPL;
}
}  // namespace

HRESULT CPosPassThru::UpstreamSeeking(IMediaSeeking** out) {
  return Upstream(pin_, IID_IMediaSeeking, out);
}

HRESULT CPosPassThru::UpstreamPosition(IMediaPosition** out) {
  return Upstream(pin_, IID_IMediaPosition, out);
}

HRESULT CPosPassThru::GetCapabilities(DWORD* capabilities) {
  IMediaSeeking* up;
  HRESULT hr = UpstreamSeeking(&up);
  if (FAILED(hr)) return hr;
  hr = up->GetCapabilities(capabilities);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::CheckCapabilities(DWORD* capabilities) {
  IMediaSeeking* up;
  HRESULT hr = UpstreamSeeking(&up);
  if (FAILED(hr)) return hr;
  hr = up->CheckCapabilities(capabilities);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::IsFormatSupported(const GUID* format) {
  IMediaSeeking* up;
  HRESULT hr = UpstreamSeeking(&up);
  if (FAILED(hr)) return hr;
  hr = up->IsFormatSupported(format);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::QueryPreferredFormat(GUID* format) {
  IMediaSeeking* up;
  HRESULT hr = UpstreamSeeking(&up);
  if (FAILED(hr)) return hr;
  hr = up->QueryPreferredFormat(format);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::GetTimeFormat(GUID* format) {
  IMediaSeeking* up;
  HRESULT hr = UpstreamSeeking(&up);
  if (FAILED(hr)) return hr;
  hr = up->GetTimeFormat(format);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* format) {
  IMediaSeeking* up;
  HRESULT hr = UpstreamSeeking(&up);
  if (FAILED(hr)) return hr;
  hr = up->IsUsingTimeFormat(format);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::SetTimeFormat(const GUID* format) {
  IMediaSeeking* up;
  HRESULT hr = UpstreamSeeking(&up);
  if (FAILED(hr)) return hr;
  hr = up->SetTimeFormat(format);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::GetDuration(LONGLONG* duration) {
  IMediaSeeking* up;
  HRESULT hr = UpstreamSeeking(&up);
  if (FAILED(hr)) return hr;
  hr = up->GetDuration(duration);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::GetStopPosition(LONGLONG* stop) {
  IMediaSeeking* up;
  HRESULT hr = UpstreamSeeking(&up);
  if (FAILED(hr)) return hr;
  hr = up->GetStopPosition(stop);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* current) {
  IMediaSeeking* up;
  HRESULT hr = UpstreamSeeking(&up);
  if (FAILED(hr)) return hr;
  hr = up->GetCurrentPosition(current);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source, const GUID* sourceFormat) {
  IMediaSeeking* up;
  HRESULT hr = UpstreamSeeking(&up);
  if (FAILED(hr)) return hr;
  hr = up->ConvertTimeFormat(target, targetFormat, source, sourceFormat);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  IMediaSeeking* up;
  HRESULT hr = UpstreamSeeking(&up);
  if (FAILED(hr)) return hr;
  hr = up->SetPositions(current, currentFlags, stop, stopFlags);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::GetPositions(LONGLONG* current, LONGLONG* stop) {
  IMediaSeeking* up;
  HRESULT hr = UpstreamSeeking(&up);
  if (FAILED(hr)) return hr;
  hr = up->GetPositions(current, stop);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  IMediaSeeking* up;
  HRESULT hr = UpstreamSeeking(&up);
  if (FAILED(hr)) return hr;
  hr = up->GetAvailable(earliest, latest);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::SetRate(double rate) {
  IMediaSeeking* up;
  HRESULT hr = UpstreamSeeking(&up);
  if (FAILED(hr)) return hr;
  hr = up->SetRate(rate);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::GetRate(double* rate) {
  IMediaSeeking* up;
  HRESULT hr = UpstreamSeeking(&up);
  if (FAILED(hr)) return hr;
  hr = up->GetRate(rate);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::GetPreroll(LONGLONG* preroll) {
  IMediaSeeking* up;
  HRESULT hr = UpstreamSeeking(&up);
  if (FAILED(hr)) return hr;
  hr = up->GetPreroll(preroll);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::get_Duration(double* length) {
  IMediaPosition* up;
  HRESULT hr = UpstreamPosition(&up);
  if (FAILED(hr)) return hr;
  hr = up->get_Duration(length);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::put_CurrentPosition(double time) {
  IMediaPosition* up;
  HRESULT hr = UpstreamPosition(&up);
  if (FAILED(hr)) return hr;
  hr = up->put_CurrentPosition(time);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::get_CurrentPosition(double* time) {
  IMediaPosition* up;
  HRESULT hr = UpstreamPosition(&up);
  if (FAILED(hr)) return hr;
  hr = up->get_CurrentPosition(time);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::get_StopTime(double* time) {
  IMediaPosition* up;
  HRESULT hr = UpstreamPosition(&up);
  if (FAILED(hr)) return hr;
  hr = up->get_StopTime(time);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::put_StopTime(double time) {
  IMediaPosition* up;
  HRESULT hr = UpstreamPosition(&up);
  if (FAILED(hr)) return hr;
  hr = up->put_StopTime(time);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::get_PrerollTime(double* time) {
  IMediaPosition* up;
  HRESULT hr = UpstreamPosition(&up);
  if (FAILED(hr)) return hr;
  hr = up->get_PrerollTime(time);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::put_PrerollTime(double time) {
  IMediaPosition* up;
  HRESULT hr = UpstreamPosition(&up);
  if (FAILED(hr)) return hr;
  hr = up->put_PrerollTime(time);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::put_Rate(double rate) {
  IMediaPosition* up;
  HRESULT hr = UpstreamPosition(&up);
  if (FAILED(hr)) return hr;
  hr = up->put_Rate(rate);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::get_Rate(double* rate) {
  IMediaPosition* up;
  HRESULT hr = UpstreamPosition(&up);
  if (FAILED(hr)) return hr;
  hr = up->get_Rate(rate);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::CanSeekForward(LONG* can) {
  IMediaPosition* up;
  HRESULT hr = UpstreamPosition(&up);
  if (FAILED(hr)) return hr;
  hr = up->CanSeekForward(can);
  up->Release();
  return hr;
}

HRESULT CPosPassThru::CanSeekBackward(LONG* can) {
  IMediaPosition* up;
  HRESULT hr = UpstreamPosition(&up);
  if (FAILED(hr)) return hr;
  hr = up->CanSeekBackward(can);
  up->Release();
  return hr;
}

HRESULT CreatePosPassThru(IUnknown* outer, BOOL renderer, IPin* pin, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  HRESULT hr = S_OK;
  auto* passThru = new CPosPassThru("Seeking pass-through", outer, &hr, pin, renderer != FALSE);
  if (FAILED(hr)) {
    delete passThru;
    return hr;
  }
  return GetInterface(passThru->NonDelegatingUnknown(), reinterpret_cast<void**>(out));
}
