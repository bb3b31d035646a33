// A trivial renderer for the frame's tests: one input pin "In" that keeps
// what it receives; Pause and the connection steps are counted.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/CAutoLock.h"
#include "platform/CBaseFilter.h"
#include "platform/CRenderedInputPin.h"

constexpr GUID kSinkFilterClsid = MakeGuid("{6A1E0C52-91D4-4C0B-8F3E-2B7D5A9C1E40}");

class SinkFilter;

class SinkPin : public CRenderedInputPin {
 public:
  struct Received {
    std::vector<BYTE> bytes;
    HRESULT timeResult;
    REFERENCE_TIME start, stop;
    bool sync;
  };

  SinkPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
      : CRenderedInputPin("sink pin", filter, lock, phr, u"In") {}

  // Byte streams only, so that refusals can be shown.
  HRESULT CheckMediaType(const CMediaType* mt) override {
    return *mt->Type() == MEDIATYPE_Stream ? S_OK : S_FALSE;
  }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = CMediaType(&MEDIATYPE_Stream);
    mt->SetFormatType(&FORMAT_None);
    return S_OK;
  }
  HRESULT CompleteConnect(IPin* pin) override {
    ++completeConnects;
    return CRenderedInputPin::CompleteConnect(pin);
  }
  HRESULT BreakConnect() override {
    ++breakConnects;
    return CRenderedInputPin::BreakConnect();
  }
  HRESULT Receive(IMediaSample* sample) override {
    HRESULT hr = CRenderedInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    BYTE* p = nullptr;
    hr = sample->GetPointer(&p);
    if (FAILED(hr)) return hr;
    Received r;
    r.bytes.assign(p, p + sample->GetActualDataLength());
    r.timeResult = sample->GetTime(&r.start, &r.stop);
    r.sync = sample->IsSyncPoint() == S_OK;
    std::lock_guard<std::mutex> hold(lock_);
    received.push_back(std::move(r));
    return S_OK;
  }

  std::vector<Received> Samples() {
    std::lock_guard<std::mutex> hold(lock_);
    return received;
  }

  std::atomic<int> completeConnects{0};
  std::atomic<int> breakConnects{0};

 private:
  std::mutex lock_;
  std::vector<Received> received;
};

class SinkFilter : public CBaseFilter {
 public:
  explicit SinkFilter(IUnknown* outer = nullptr)
      : CBaseFilter("sink", outer, &lock_, kSinkFilterClsid), pin_(this, &lock_, nullptr) {}
  ~SinkFilter() override {
    // Drop the connection before the pin goes (as a graph would).
    if (pin_.IsConnected()) pin_.Disconnect();
  }

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }

  HRESULT Pause() override {
    ++pauses;
    return CBaseFilter::Pause();
  }

  SinkPin& Pin() { return pin_; }
  std::atomic<int> pauses{0};

 private:
  CCritSec lock_;
  SinkPin pin_;
};

// A standalone SinkFilter with one reference.
inline ComPtr<IBaseFilter> MakeSinkFilter(SinkFilter** raw = nullptr) {
  auto* filter = new SinkFilter();
  filter->NonDelegatingAddRef();
  if (raw) *raw = filter;
  return ComPtr<IBaseFilter>(filter);
}
