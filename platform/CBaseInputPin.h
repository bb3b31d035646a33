// An input pin that takes samples through IMemInputPin.
#pragma once

#include <atomic>

#include "platform/CBasePin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                LPCWSTR pinName);
  ~CBaseInputPin() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;  // IMemInputPin, then IPin

  // IMemInputPin
  // The allocator the upstream pin announced, or a new CMemAllocator.
  HRESULT GetAllocator(IMemAllocator** allocator) override;
  HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;  // E_NOTIMPL
  // CheckStreaming's answer; derived pins do the work.
  HRESULT Receive(IMediaSample* sample) override;
  // Receive for each sample while it answers S_OK; processed counts them.
  HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
  HRESULT ReceiveCanBlock() override;  // S_OK

  // IPin
  HRESULT BeginFlush() override;  // refuses samples (S_FALSE) until EndFlush
  HRESULT EndFlush() override;

  // Releases the allocator.
  HRESULT BreakConnect() override;
  // Clears a run-time error and decommits the allocator.
  HRESULT Inactive() override;

  // VFW_E_WRONG_STATE while the filter is stopped, S_FALSE while flushing,
  // VFW_E_RUNTIME_ERROR after a run-time error; else S_OK.
  virtual HRESULT CheckStreaming();

  bool IsFlushing() const { return m_bFlushing; }
  bool IsReadOnly() const { return m_bReadOnly; }

 protected:
  IMemAllocator* m_pAllocator = nullptr;  // referenced
  BOOL m_bReadOnly = FALSE;
  std::atomic<bool> m_bFlushing{false};
};
