/*
 * Drives a filter through Stopped, Paused and Running, forwarding each change to the connected
 * pins that the derived class supplies through GetPinCount and GetPin. State changes, the clock
 * and the graph pointer are set under the lock passed in by the owner, while the event sink has a
 * mutex of its own. JoinFilterGraph fetches that sink and NotifyEvent posts into it.
 */
#include "platform/CBaseFilter.h"

#include <algorithm>
#include <cstring>

#include "platform/CAutoLock.h"
#include "platform/CBasePin.h"
#include "platform/CEnumPins.h"

CBaseFilter::CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid,
                         HRESULT* phr)
    : CUnknown(name, outer, phr), m_clsid(clsid), m_pLock(lock) {}

CBaseFilter::~CBaseFilter() {
  if (m_pClock) m_pClock->Release();
  if (sink_) sink_->Release();
}

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist)
    return GetInterface(static_cast<IBaseFilter*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = m_clsid;
  return S_OK;
}

HRESULT CBaseFilter::Stop() {
  CAutoLock hold(m_pLock);
  HRESULT hr = S_OK;
  if (m_State != State_Stopped) {
    // A failing pin does not end the loop: if the second of three fails, the third still gets
    // Inactive, the filter still becomes Stopped, and the second pin's code is returned.
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT pinHr = pin->Inactive();
        if (FAILED(pinHr) && SUCCEEDED(hr)) hr = pinHr;
      }
    }
  }
  m_State = State_Stopped;
  return hr;
}

HRESULT CBaseFilter::Pause() {
  CAutoLock hold(m_pLock);
  if (m_State == State_Stopped) {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Active();
        if (FAILED(hr)) return hr;
      }
    }
  }
  // Set only once the pins have answered, so a pin's Active still sees the filter as stopped.
  m_State = State_Paused;
  return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start) {
  // Held across the nested Pause, which can lock again because CCritSec is recursive.
  CAutoLock hold(m_pLock);
  if (m_State == State_Stopped) {
    // Through the virtual Pause, so that a filter's own pause work runs.
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  // Stored before the pins run, so that StartTime already gives the new value inside their Run. On
  // a filter that is already running, this is the only thing that changes.
  m_tStart = start;
  if (m_State == State_Paused) {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Run(start);
        if (FAILED(hr)) return hr;
      }
    }
  }
  m_State = State_Running;
  return S_OK;
}

HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = m_State;
  return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock) {
  CAutoLock hold(m_pLock);
  // Referenced before the old clock is released, so that setting the same clock again cannot
  // destroy it in between.
  if (clock) clock->AddRef();
  if (m_pClock) m_pClock->Release();
  m_pClock = clock;
  return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  CAutoLock hold(m_pLock);
  *clock = m_pClock;
  if (m_pClock) m_pClock->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** out) {
  if (!out) return E_POINTER;
  *out = new CEnumPins(this);
  return S_OK;
}

HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  CAutoLock hold(m_pLock);
  std::u16string wanted(id);
  for (int i = 0, n = GetPinCount(); i < n; ++i) {
    CBasePin* p = GetPin(i);
    if (p && p->Name() == wanted) {
      *pin = p;
      p->AddRef();
      return S_OK;
    }
  }
  *pin = nullptr;
  return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  CAutoLock hold(m_pLock);
  // Leaves room for the terminating zero; longer names are cut.
  size_t n = std::min(m_pName.size(), MAX_FILTER_NAME - 1);
  std::copy(m_pName.begin(), m_pName.begin() + ptrdiff_t(n), info->achName);
  info->achName[n] = 0;
  info->pGraph = m_pGraph;
  if (m_pGraph) m_pGraph->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  IMediaEventSink* sink = nullptr;
  // Asked before the lock is taken, so that this call into the graph does not run under it. The
  // reference QueryInterface gives passes to sink_.
  if (graph && FAILED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))))
    sink = nullptr;
  {
    CAutoLock hold(m_pLock);
    m_pGraph = graph;
    m_pName = graph && name ? std::u16string(name) : std::u16string();
  }
  IMediaEventSink* old;
  {
    std::lock_guard<std::mutex> hold(sinkLock_);
    old = sink_;
    sink_ = sink;
  }
  // Released outside the mutex, as a final Release may run the sink's own code.
  if (old) old->Release();
  return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

HRESULT CBaseFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
  IMediaEventSink* sink;
  {
    std::lock_guard<std::mutex> hold(sinkLock_);
    sink = sink_;
    // The extra reference keeps the sink alive if JoinFilterGraph replaces it while Notify runs
    // unlocked.
    if (sink) sink->AddRef();
  }
  if (!sink) return E_NOTIMPL;
  if (code == EC_COMPLETE) param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  HRESULT hr = sink->Notify(code, param1, param2);
  sink->Release();
  return hr;
}
