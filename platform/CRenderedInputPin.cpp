#include "platform/CRenderedInputPin.h"

#include "platform/CAutoLock.h"
#include "platform/CBaseFilter.h"

CRenderedInputPin::CRenderedInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock,
                                     HRESULT* phr, LPCWSTR pinName)
    : CBaseInputPin(objectName, filter, lock, phr, pinName) {}

HRESULT CRenderedInputPin::EndOfStream() {
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  // Under the filter lock, so that a Run in progress either sees the mark
  // or has set Running before we look: EC_COMPLETE is posted exactly once.
  CAutoLock hold(m_pLock);
  m_bAtEndOfStream = true;
  FILTER_STATE state;
  m_pFilter->GetState(0, &state);
  if (state == State_Running) DoCompleteHandling();
  return S_OK;
}

HRESULT CRenderedInputPin::EndFlush() {
  CAutoLock hold(m_pLock);
  m_bAtEndOfStream = false;
  m_bCompleteNotified = false;
  return CBaseInputPin::EndFlush();
}

HRESULT CRenderedInputPin::Active() {
  m_bAtEndOfStream = false;
  m_bCompleteNotified = false;
  return CBaseInputPin::Active();
}

HRESULT CRenderedInputPin::Run(REFERENCE_TIME) {
  m_bCompleteNotified = false;
  if (m_bAtEndOfStream) DoCompleteHandling();
  return S_OK;
}

void CRenderedInputPin::DoCompleteHandling() {
  if (m_bCompleteNotified) return;
  m_bCompleteNotified = true;
  m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
}
