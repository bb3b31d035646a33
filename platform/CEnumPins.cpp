/*
 * Hands out a filter's pins by index, reading the count and the pins from the filter as it goes
 * and keeping just a position and a reference on the filter.
 */
#include "platform/CEnumPins.h"
#include "platform/CUnknown.h"

#include "platform/CBaseFilter.h"
#include "platform/CBasePin.h"

CEnumPins::CEnumPins(CBaseFilter* filter, int position) : filter_(filter), position_(position) {
  filter_->AddRef();
}

CEnumPins::~CEnumPins() { filter_->Release(); }

HRESULT CEnumPins::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IEnumPins) return GetInterface(static_cast<IEnumPins*>(this), out);
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT CEnumPins::Next(ULONG count, IPin** pins, ULONG* fetched) {
  if (!pins) return E_POINTER;
  if (!fetched && count != 1) return E_INVALIDARG;
  ULONG n = 0;
  while (n < count && position_ < filter_->GetPinCount()) {
    CBasePin* pin = filter_->GetPin(position_++);
    // The position has already moved on, so a null pin is passed over without being counted.
    if (!pin) continue;
    pin->AddRef();
    pins[n++] = pin;
  }
  if (fetched) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}

HRESULT CEnumPins::Skip(ULONG count) {
  int left = filter_->GetPinCount() - position_;
  // Compared as 64 bits, so a huge count cannot wrap negative. With 3 pins and position 1, 2 are
  // left: skipping 5 moves to 3 and answers S_FALSE.
  if (int64_t(count) > left) {
    position_ = filter_->GetPinCount();
    return S_FALSE;
  }
  position_ += int(count);
  return S_OK;
}

HRESULT CEnumPins::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT CEnumPins::Clone(IEnumPins** out) {
  if (!out) return E_POINTER;
  *out = new CEnumPins(filter_, position_);
  return S_OK;
}
