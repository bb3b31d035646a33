/*
 * Walks the types of a pin by asking its GetMediaType for position_, position_ + 1 and so on until
 * the answer is not S_OK; no list is stored, so a pin whose offers change affects a running
 * enumeration.
 */
#include "platform/CEnumMediaTypes.h"

#include "platform/CBasePin.h"
#include "platform/CUnknown.h"

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin, ULONG position) : pin_(pin), position_(position) {
  pin_->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() { pin_->Release(); }

HRESULT CEnumMediaTypes::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IEnumMediaTypes)
    return GetInterface(static_cast<IEnumMediaTypes*>(this), out);
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
  if (!types) return E_POINTER;
  // Without fetched, a caller asking for several could not tell how many entries were filled.
  if (!fetched && count != 1) return E_INVALIDARG;
  ULONG n = 0;
  while (n < count) {
    CMediaType mt;
    HRESULT hr = pin_->GetMediaType(int(position_), &mt);
    if (hr != S_OK) break;
    AM_MEDIA_TYPE* copy = CreateMediaType(&mt);
    if (!copy) break;
    types[n++] = copy;
    // Moved only after a successful copy, so a type that could not be copied comes up again in the
    // next call.
    ++position_;
  }
  if (fetched) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}

HRESULT CEnumMediaTypes::Skip(ULONG count) {
  while (count--) {
    CMediaType mt;
    if (pin_->GetMediaType(int(position_), &mt) != S_OK) return S_FALSE;
    ++position_;
  }
  return S_OK;
}

HRESULT CEnumMediaTypes::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT CEnumMediaTypes::Clone(IEnumMediaTypes** out) {
  if (!out) return E_POINTER;
  *out = new CEnumMediaTypes(pin_, position_);
  return S_OK;
}
