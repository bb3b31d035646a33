/*
 * Answers seeking and position calls by handing them to the pin connected to pin_. Each interface
 * method wraps its arguments in a lambda and sends it through Seeking or Position to Forward,
 * which has Upstream find the interface, makes the call and drops the reference. The lookup is
 * repeated for each call and nothing is cached, so a new connection is picked up by the next call.
 * CreatePosPassThru builds the object inside an outer one.
 */
#include "platform/CPosPassThru.h"

CPosPassThru::CPosPassThru(const char* name, IUnknown* outer, HRESULT* phr, IPin* pin,
                           bool renderer)
    : CUnknown(name, outer, phr), pin_(pin), renderer_(renderer) {}

// A reference to either interface is counted on the owner, because DECLARE_IUNKNOWN sends their
// AddRef there. IID_IUnknown falls through to the base class, which answers with the
// non-delegating IUnknown.
HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // The cast chooses one base: both interfaces bring their own IUnknown, so a plain this would be
  // ambiguous.
  if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), out);
  if (iid == IID_IMediaPosition) return GetInterface(static_cast<IMediaPosition*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

namespace {
// Finds interface T on the pin connected to pin. No pin at all gives E_UNEXPECTED, an unconnected
// one VFW_E_NOT_CONNECTED, and a peer without the interface E_NOTIMPL, whatever code its
// QueryInterface returned. On S_OK the caller owns one reference in *out.
template <class T>
HRESULT Upstream(IPin* pin, REFIID iid, T** out) {
  *out = nullptr;
  if (!pin) return E_UNEXPECTED;
  IPin* connected = nullptr;
  // Success with a null pin also counts as unconnected, so the lines below can use the pointer
  // unchecked.
  if (FAILED(pin->ConnectedTo(&connected)) || !connected) return VFW_E_NOT_CONNECTED;
  HRESULT hr = connected->QueryInterface(iid, reinterpret_cast<void**>(out));
  // ConnectedTo hands over a referenced pin. It can be released here because the interface just
  // obtained holds a reference of its own.
  connected->Release();
  return SUCCEEDED(hr) ? S_OK : E_NOTIMPL;
}

// call(up) on the upstream pin's interface T, or why there is none.
template <class T, class Call>
HRESULT Forward(IPin* pin, REFIID iid, Call call) {
  T* up = nullptr;
  HRESULT hr = Upstream(pin, iid, &up);
  if (FAILED(hr)) return hr;
  hr = call(up);
  // Released whether the call succeeded or failed. The result passes through unchanged, so a
  // success code such as S_FALSE still reaches the caller.
  up->Release();
  return hr;
}

// The call is finished before this returns and is not stored, so the lambdas below may capture
// their parameters by reference.
template <class Call>
HRESULT Seeking(IPin* pin, Call call) {
  return Forward<IMediaSeeking>(pin, IID_IMediaSeeking, call);
}

template <class Call>
HRESULT Position(IPin* pin, Call call) {
  return Forward<IMediaPosition>(pin, IID_IMediaPosition, call);
}
}  // namespace

HRESULT CPosPassThru::GetCapabilities(DWORD* capabilities) {
  // Pointer arguments go on as they are, null included; judging them is left to the upstream pin.
  return Seeking(pin_, [&](IMediaSeeking* up) { return up->GetCapabilities(capabilities); });
}

HRESULT CPosPassThru::CheckCapabilities(DWORD* capabilities) {
  return Seeking(pin_, [&](IMediaSeeking* up) { return up->CheckCapabilities(capabilities); });
}

HRESULT CPosPassThru::IsFormatSupported(const GUID* format) {
  return Seeking(pin_, [&](IMediaSeeking* up) { return up->IsFormatSupported(format); });
}

HRESULT CPosPassThru::QueryPreferredFormat(GUID* format) {
  return Seeking(pin_, [&](IMediaSeeking* up) { return up->QueryPreferredFormat(format); });
}

HRESULT CPosPassThru::GetTimeFormat(GUID* format) {
  return Seeking(pin_, [&](IMediaSeeking* up) { return up->GetTimeFormat(format); });
}

HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* format) {
  return Seeking(pin_, [&](IMediaSeeking* up) { return up->IsUsingTimeFormat(format); });
}

HRESULT CPosPassThru::SetTimeFormat(const GUID* format) {
  return Seeking(pin_, [&](IMediaSeeking* up) { return up->SetTimeFormat(format); });
}

HRESULT CPosPassThru::GetDuration(LONGLONG* duration) {
  return Seeking(pin_, [&](IMediaSeeking* up) { return up->GetDuration(duration); });
}

HRESULT CPosPassThru::GetStopPosition(LONGLONG* stop) {
  return Seeking(pin_, [&](IMediaSeeking* up) { return up->GetStopPosition(stop); });
}

HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* current) {
  return Seeking(pin_, [&](IMediaSeeking* up) { return up->GetCurrentPosition(current); });
}

HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat,
                                        LONGLONG source, const GUID* sourceFormat) {
  return Seeking(pin_, [&](IMediaSeeking* up) {
    return up->ConvertTimeFormat(target, targetFormat, source, sourceFormat);
  });
}

HRESULT CPosPassThru::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                   DWORD stopFlags) {
  // The upstream pin gets the caller's own pointers, so a position it writes back lands directly
  // in the caller's variables.
  return Seeking(pin_, [&](IMediaSeeking* up) {
    return up->SetPositions(current, currentFlags, stop, stopFlags);
  });
}

HRESULT CPosPassThru::GetPositions(LONGLONG* current, LONGLONG* stop) {
  return Seeking(pin_, [&](IMediaSeeking* up) { return up->GetPositions(current, stop); });
}

HRESULT CPosPassThru::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  return Seeking(pin_, [&](IMediaSeeking* up) { return up->GetAvailable(earliest, latest); });
}

HRESULT CPosPassThru::SetRate(double rate) {
  return Seeking(pin_, [&](IMediaSeeking* up) { return up->SetRate(rate); });
}

HRESULT CPosPassThru::GetRate(double* rate) {
  return Seeking(pin_, [&](IMediaSeeking* up) { return up->GetRate(rate); });
}

HRESULT CPosPassThru::GetPreroll(LONGLONG* preroll) {
  return Seeking(pin_, [&](IMediaSeeking* up) { return up->GetPreroll(preroll); });
}

// From here on the calls need IMediaPosition upstream. Nothing is converted between the two
// interfaces, so a pin that offers just IMediaSeeking makes these methods answer E_NOTIMPL.
HRESULT CPosPassThru::get_Duration(double* length) {
  return Position(pin_, [&](IMediaPosition* up) { return up->get_Duration(length); });
}

HRESULT CPosPassThru::put_CurrentPosition(double time) {
  return Position(pin_, [&](IMediaPosition* up) { return up->put_CurrentPosition(time); });
}

HRESULT CPosPassThru::get_CurrentPosition(double* time) {
  return Position(pin_, [&](IMediaPosition* up) { return up->get_CurrentPosition(time); });
}

HRESULT CPosPassThru::get_StopTime(double* time) {
  return Position(pin_, [&](IMediaPosition* up) { return up->get_StopTime(time); });
}

HRESULT CPosPassThru::put_StopTime(double time) {
  return Position(pin_, [&](IMediaPosition* up) { return up->put_StopTime(time); });
}

HRESULT CPosPassThru::get_PrerollTime(double* time) {
  return Position(pin_, [&](IMediaPosition* up) { return up->get_PrerollTime(time); });
}

HRESULT CPosPassThru::put_PrerollTime(double time) {
  return Position(pin_, [&](IMediaPosition* up) { return up->put_PrerollTime(time); });
}

HRESULT CPosPassThru::put_Rate(double rate) {
  return Position(pin_, [&](IMediaPosition* up) { return up->put_Rate(rate); });
}

HRESULT CPosPassThru::get_Rate(double* rate) {
  return Position(pin_, [&](IMediaPosition* up) { return up->get_Rate(rate); });
}

HRESULT CPosPassThru::CanSeekForward(LONG* can) {
  return Position(pin_, [&](IMediaPosition* up) { return up->CanSeekForward(can); });
}

HRESULT CPosPassThru::CanSeekBackward(LONG* can) {
  return Position(pin_, [&](IMediaPosition* up) { return up->CanSeekBackward(can); });
}

// The object is born with a count of 0, and GetInterface at the end raises it to 1, the reference
// the caller owns. This must go through the non-delegating IUnknown: the delegating one would
// count on outer and leave this object at 0.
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
