// Enumerates a filter's pins through CBaseFilter::GetPinCount and GetPin.
#pragma once

#include "platform/MediaInterfaces.h"

class CBaseFilter;

class CEnumPins : public IEnumPins, public RefCounted {
 public:
  // Holds a reference on filter. Starts with one reference for the caller.
  explicit CEnumPins(CBaseFilter* filter, int position = 0);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumPins** out) override;

 protected:
  ~CEnumPins() override;

 private:
  CBaseFilter* filter_;
  int position_;
};
