// Enumerates the media types a pin offers through CBasePin::GetMediaType.
#pragma once

#include "platform/MediaInterfaces.h"

class CBasePin;

class CEnumMediaTypes : public IEnumMediaTypes, public RefCounted {
 public:
  // Holds a reference on pin. Starts with one reference for the caller.
  explicit CEnumMediaTypes(CBasePin* pin, ULONG position = 0);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumMediaTypes** out) override;

 protected:
  ~CEnumMediaTypes() override;

 private:
  CBasePin* pin_;
  ULONG position_;
};
