// A trivial renderer for the frame's tests: one input pin "In" that keeps
// what it receives; Pause and the connection steps are counted.
#pragma once

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/CAutoLock.h"
#include "platform/CBaseFilter.h"
#include "platform/CRenderedInputPin.h"

// Shared by both filters below, so the class ID does not tell them apart.
constexpr GUID kSinkFilterClsid = MakeGuid("{6A1E0C52-91D4-4C0B-8F3E-2B7D5A9C1E40}");

class SinkFilter;

// Input pin that accepts byte streams and stores a copy of each delivered sample. Samples arrive
// through Receive, possibly on a streaming thread, and a test fetches them with Samples; lock_
// guards the list between the two.
class SinkPin : public CRenderedInputPin {
 public:
  struct Received {
    std::vector<BYTE> bytes;
    // Result of GetTime. start and stop have no initial value, so look at this before using them.
    HRESULT timeResult;
    REFERENCE_TIME start, stop;
    bool sync;
  };

  SinkPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
      : CRenderedInputPin("sink pin", filter, lock, phr, u"In") {}

  // Byte streams only, so that refusals can be shown.
  HRESULT CheckMediaType(const CMediaType* mt) override {
    // S_FALSE is the refusal, yet it passes SUCCEEDED, so callers have to compare with S_OK.
    return *mt->Type() == MEDIATYPE_Stream ? S_OK : S_FALSE;
  }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    // A success code that ends the enumeration after the single type at position 0.
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = CMediaType(&MEDIATYPE_Stream);
    mt->SetFormatType(&FORMAT_None);
    return S_OK;
  }
  HRESULT CompleteConnect(IPin* pin) override {
    // Counted before the base class runs, so an attempt that then fails is included.
    ++completeConnects;
    return CRenderedInputPin::CompleteConnect(pin);
  }
  HRESULT BreakConnect() override {
    ++breakConnects;
    return CRenderedInputPin::BreakConnect();
  }
  HRESULT Receive(IMediaSample* sample) override {
    HRESULT hr = CRenderedInputPin::Receive(sample);
    // Compares with S_OK rather than using FAILED, because a success code such as S_FALSE also
    // means the sample is not to be kept.
    if (hr != S_OK) return hr;
    BYTE* p = nullptr;
    hr = sample->GetPointer(&p);
    if (FAILED(hr)) return hr;
    Received r;
    // Copies the bytes, since the buffer belongs to the sample and may be reused after the call.
    // The actual data length is used because the buffer can be larger than its contents.
    r.bytes.assign(p, p + sample->GetActualDataLength());
    r.timeResult = sample->GetTime(&r.start, &r.stop);
    r.sync = sample->IsSyncPoint() == S_OK;
    // Taken only for the append, so no call into the sample is made while holding it.
    std::lock_guard<std::mutex> hold(lock_);
    received.push_back(std::move(r));
    return S_OK;
  }

  // Returns a copy, so the caller can walk it while further samples arrive.
  std::vector<Received> Samples() {
    std::lock_guard<std::mutex> hold(lock_);
    return received;
  }

  std::atomic<int> completeConnects{0};
  std::atomic<int> breakConnects{0};

 private:
  // Separate from the filter's CCritSec handed to the constructor; it protects only the list
  // below.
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
  // Declared before pin_, which receives its address: members are destroyed in reverse order, so
  // the lock outlives the pin.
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

// A pin that also takes positioned writes through IStream, as a file sink
// does; the bytes land in a growing buffer.
class StreamSinkPin : public SinkPin, public IStream {
 public:
  using SinkPin::SinkPin;
  // Both bases bring in IUnknown, so this class needs one set of its methods that overrides both.
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    // ISequentialStream is a base of IStream, so one pointer answers both. The cast selects the
    // IStream part of the object. A null out is left to the base class.
    if (out && (iid == IID_IStream || iid == IID_ISequentialStream))
      return GetInterface(static_cast<IStream*>(this), out);
    return SinkPin::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Write(const void* data, ULONG count, ULONG* written) override {
    auto* p = static_cast<const BYTE*>(data);
    // Grows the file only when the write passes its end: with 10 bytes and position 4, writing 8
    // makes it 12 long. A gap left by seeking beyond the end is filled with zeros.
    if (file.size() < position + count) file.resize(position + count);
    std::copy(p, p + count, file.begin() + ptrdiff_t(position));
    position += count;
    if (written) *written = count;
    return S_OK;
  }
  HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override {
    // Unsigned arithmetic wraps, so a negative relative move works: position 10 with a move of -4
    // becomes 6.
    position = origin == STREAM_SEEK_SET ? uint64_t(move) : position + uint64_t(move);
    if (newPosition) *newPosition = position;
    return S_OK;
  }
  HRESULT SetSize(uint64_t) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, uint64_t, uint64_t*, uint64_t*) override { return E_NOTIMPL; }
  HRESULT Commit(uint32_t) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(uint64_t, uint64_t, uint32_t) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(uint64_t, uint64_t, uint32_t) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, uint32_t) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

  std::vector<BYTE> file;
  uint64_t position = 0;
};

// The same one-pin shell as SinkFilter, but its pin also answers for IStream, so an upstream
// filter can seek back and overwrite earlier bytes.
class StreamSinkFilter : public CBaseFilter {
 public:
  StreamSinkFilter()
      : CBaseFilter("stream sink", nullptr, &lock_, kSinkFilterClsid), pin_(this, &lock_, nullptr) {}
  ~StreamSinkFilter() override {
    if (pin_.IsConnected()) pin_.Disconnect();
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  StreamSinkPin& Pin() { return pin_; }

 private:
  CCritSec lock_;
  StreamSinkPin pin_;
};
