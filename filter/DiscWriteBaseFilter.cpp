/*
 * Ties the graph's state changes to the owner's recording, holding the filter lock across both
 * steps: the owner is told before the base class pauses and after it has stopped.
 */
#include "filter/DiscWriteBaseFilter.h"

#include "filter/DiscWriteFilter.h"
#include "filter/DiscWriteInputPin.h"
#include "platform/CAutoLock.h"

DiscWriteBaseFilter::DiscWriteBaseFilter(DiscWriteFilter* owner, IUnknown* outer, CCritSec* lock)
    : CBaseFilter(nullptr, outer, lock, CLSID_DiscWriteFilter), owner_(owner) {}

CBasePin* DiscWriteBaseFilter::GetPin(int index) {
  return index == 0 ? owner_->InputPin() : nullptr;
}

HRESULT DiscWriteBaseFilter::Pause() {
  CAutoLock lock(m_pLock);
  // A Pause coming from Run finds the recording under way and leaves it alone.
  owner_->BeginRecordingIfIdle();
  return CBaseFilter::Pause();
}

HRESULT DiscWriteBaseFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(m_pLock);
  return CBaseFilter::Run(start);
}

HRESULT DiscWriteBaseFilter::Stop() {
  CAutoLock lock(m_pLock);
  HRESULT hr = CBaseFilter::Stop();
  owner_->EndRecordingAtStop();
  return hr;
}
