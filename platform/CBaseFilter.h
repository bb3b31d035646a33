// The filter frame: state machine, clock, pin enumeration and the events a
// filter posts into the graph it joined.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/CCritSec.h"
#include "platform/CUnknown.h"
#include "platform/MediaInterfaces.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter {
 public:
  // lock: the filter's state lock, owned by the caller and shared with its
  // pins. name may be null.
  CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid,
              HRESULT* phr = nullptr);
  ~CBaseFilter() override;

  DECLARE_IUNKNOWN
  // IBaseFilter, IMediaFilter, IPersist; then CUnknown's.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // IPersist
  HRESULT GetClassID(CLSID* clsid) override;

  // IMediaFilter. Each takes the filter lock.
  // Stop: every connected pin's Inactive, then Stopped.
  HRESULT Stop() override;
  // Pause: from Stopped, every connected pin's Active; then Paused.
  HRESULT Pause() override;
  // Run: from Stopped first the virtual Pause; then, from Paused, every
  // connected pin's Run(start); then Running.
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;

  // IBaseFilter
  HRESULT EnumPins(IEnumPins** out) override;
  // Finds a pin by its id (its name); VFW_E_NOT_FOUND.
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  // Keeps the graph (not referenced, as the graph owns its filters) and a
  // reference on its IMediaEventSink, if it has one. A null graph leaves.
  HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT QueryVendorInfo(LPWSTR* info) override;  // E_NOTIMPL

  // Posts an event into the graph's event sink (E_NOTIMPL outside a
  // graph). For EC_COMPLETE parameter 2 becomes this filter's IBaseFilter,
  // as the graph expects. Any thread may post; takes no filter lock.
  HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

  virtual int GetPinCount() = 0;
  virtual CBasePin* GetPin(int index) = 0;  // null outside 0 .. count - 1

  bool IsStopped() const { return m_State == State_Stopped; }
  bool IsActive() const { return m_State != State_Stopped; }
  CCritSec* StateLock() const { return m_pLock; }
  IFilterGraph* GetFilterGraph() const { return m_pGraph; }
  REFERENCE_TIME StartTime() const { return m_tStart; }

 protected:
  std::atomic<FILTER_STATE> m_State{State_Stopped};
  IReferenceClock* m_pClock = nullptr;  // referenced
  REFERENCE_TIME m_tStart = 0;
  CLSID m_clsid;
  CCritSec* m_pLock;
  std::u16string m_pName;  // the name given by JoinFilterGraph
  IFilterGraph* m_pGraph = nullptr;

 private:
  std::mutex sinkLock_;  // guards sink_ only, so that posting never waits for the filter lock
  IMediaEventSink* sink_ = nullptr;  // referenced
};
