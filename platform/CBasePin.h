// A pin of the filter frame: connection handling and the media type of the
// connection. A pin lives inside its filter: its reference count is the
// filter's.
#pragma once

#include <atomic>
#include <string>

#include "platform/CCritSec.h"
#include "platform/CMediaType.h"
#include "platform/CUnknown.h"
#include "platform/MediaInterfaces.h"

class CBaseFilter;

class CBasePin : public CUnknown, public IPin {
 public:
  // lock: the filter's state lock. pinName is the pin's name and id.
  CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
           LPCWSTR pinName, PIN_DIRECTION dir);
  ~CBasePin() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;  // IPin
  ULONG NonDelegatingAddRef() override;   // the filter's
  ULONG NonDelegatingRelease() override;  // the filter's

  // IPin. Connect, ReceiveConnection and Disconnect take the lock and
  // answer VFW_E_NOT_STOPPED unless the filter is stopped.
  HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
  HRESULT Disconnect() override;  // S_FALSE when not connected
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
  HRESULT QueryPinInfo(PIN_INFO* info) override;
  HRESULT QueryDirection(PIN_DIRECTION* dir) override;
  HRESULT QueryId(LPWSTR* id) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) override;  // CheckMediaType, S_FALSE when refused
  HRESULT EnumMediaTypes(IEnumMediaTypes** out) override;
  HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;  // E_NOTIMPL
  HRESULT EndOfStream() override;  // S_OK
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // Connection steps, for derived pins.
  virtual HRESULT CheckMediaType(const CMediaType* mt) = 0;
  virtual HRESULT SetMediaType(const CMediaType* mt);  // stores m_mt
  // The other pin must have the other direction (VFW_E_INVALID_DIRECTION).
  virtual HRESULT CheckConnect(IPin* pin);
  virtual HRESULT BreakConnect();               // S_OK
  virtual HRESULT CompleteConnect(IPin* pin);   // S_OK
  // Offered types for EnumMediaTypes: VFW_S_NO_MORE_ITEMS past the last,
  // E_UNEXPECTED for a pin that offers none (this default).
  virtual HRESULT GetMediaType(int position, CMediaType* mt);

  // Streaming state changes, called by CBaseFilter on connected pins.
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }
  virtual HRESULT Run(REFERENCE_TIME start);

  bool IsConnected() const { return m_Connected != nullptr; }
  IPin* GetConnected() const { return m_Connected; }  // not referenced
  bool IsStopped() const;
  const std::u16string& Name() const { return m_pName; }
  const CMediaType& CurrentMediaType() const { return m_mt; }
  REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
  REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
  double CurrentRate() const { return m_dRate; }

 protected:
  std::u16string m_pName;
  IPin* m_Connected = nullptr;  // referenced
  PIN_DIRECTION m_dir;
  CCritSec* m_pLock;
  std::atomic<bool> m_bRunTimeError{false};
  CBaseFilter* m_pFilter;
  CMediaType m_mt;
  REFERENCE_TIME m_tStart = 0;
  REFERENCE_TIME m_tStop = INT64_MAX;
  double m_dRate = 1.0;

 private:
  HRESULT AttemptConnection(IPin* receivePin, const CMediaType* mt);
  HRESULT TryMediaTypes(IPin* receivePin, const CMediaType* partial, IEnumMediaTypes* types);
  void DisconnectInternal();
};
