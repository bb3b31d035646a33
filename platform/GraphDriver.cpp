/*
 * Plays the host for a single filter, so that it can be run without a full graph. Connect must
 * succeed before samples or stream writes can reach the filter; samples then travel through
 * output_, while WriteAt goes through the IStream of input_. Record strings the state changes and
 * deliveries into one complete run.
 */
#include "platform/GraphDriver.h"

bool GraphDriver::Result::Ok() const {
  if (pause != S_OK || run != S_OK || endOfStream != S_OK || stop != S_OK) return false;
  // An empty list passes, so a run without samples is judged by its state changes and end of
  // stream alone.
  for (HRESULT hr : receive)
    if (hr != S_OK) return false;
  return true;
}

GraphDriver::GraphDriver(IBaseFilter* filter, LPCWSTR name)
    : filter_(filter, true), sink_(new GraphEventSink()), output_(new OutputPin()) {
  if (filter_) sink_->AddFilter(filter_.Get(), name);
}

// The filter is stopped first because DirectShow pins refuse to disconnect while their filter is
// active. It leaves the graph last, so events it posts while stopping still reach the sink.
GraphDriver::~GraphDriver() {
  if (!filter_) return;
  if (State() != State_Stopped) filter_->Stop();
  Disconnect();
  sink_->RemoveFilter(filter_.Get());
}

HRESULT GraphDriver::Connect(LPCWSTR pinName, const AM_MEDIA_TYPE* mt) {
  if (!filter_) return E_POINTER;
  ComPtr<IPin> pin;
  HRESULT hr = filter_->FindPin(pinName, pin.Receive());
  if (FAILED(hr)) return hr;
  hr = sink_->ConnectDirect(output_.Get(), pin.Get(), mt);
  if (FAILED(hr)) return hr;
  // Set only once the connection stands, so InputPin and InputStream stay null after a failed
  // first attempt.
  input_ = pin;
  return S_OK;
}

HRESULT GraphDriver::Disconnect() {
  if (!output_->IsConnected()) return S_FALSE;
  HRESULT hr = output_->DisconnectBoth();
  if (SUCCEEDED(hr)) input_.Reset();
  return hr;
}

// These calls and State use filter_ unchecked, so they need a driver built with a filter.
HRESULT GraphDriver::Pause() { return filter_->Pause(); }
HRESULT GraphDriver::Run(REFERENCE_TIME start) { return filter_->Run(start); }
HRESULT GraphDriver::Stop() { return filter_->Stop(); }

FILTER_STATE GraphDriver::State() {
  FILTER_STATE state = State_Stopped;
  // A timeout of 0 asks for the state without waiting for a pending change to finish.
  filter_->GetState(0, &state);
  return state;
}

HRESULT GraphDriver::Deliver(const Sample& s) {
  // The sample wraps the caller's bytes: receivers only read them, and the
  // host side adds no copy to what a benchmark measures.
  ComPtr<MediaSample> sample(
      new MediaSample(static_cast<BYTE*>(const_cast<void*>(s.data)), s.length));
  sample->SetSyncPoint(s.sync ? TRUE : FALSE);
  // SetTime takes pointers to non-const values, so the times are copied out of the const sample.
  REFERENCE_TIME start = s.start, stop = s.stop;
  if (s.hasTimes) sample->SetTime(&start, &stop);
  return output_->Deliver(sample.Get());
}

HRESULT GraphDriver::Deliver(IMediaSample* sample) { return output_->Deliver(sample); }

HRESULT GraphDriver::EndOfStream() { return output_->DeliverEndOfStream(); }

HRESULT GraphDriver::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return output_->DeliverNewSegment(start, stop, rate);
}

GraphDriver::Result GraphDriver::Record(const std::vector<Sample>& samples, bool stopAtRefusal) {
  Result r;
  r.pause = Pause();
  r.run = Run(0);
  for (const Sample& s : samples) {
    HRESULT hr = Deliver(s);
    r.receive.push_back(hr);
    // Only the deliveries end here; EndOfStream and Stop still follow. If the third of five
    // samples is refused, receive holds three answers, the last being the refusal.
    if (stopAtRefusal && hr != S_OK) break;
  }
  r.endOfStream = EndOfStream();
  r.stop = Stop();
  return r;
}

ComPtr<IStream> GraphDriver::InputStream() {
  ComPtr<IStream> stream;
  if (input_) input_->QueryInterface(IID_IStream, stream.ReceiveVoid());
  return stream;
}

HRESULT GraphDriver::WriteAt(uint64_t position, const void* data, ULONG count, ULONG* written) {
  // Cleared first, so a missing stream or a failed Seek reports no bytes written.
  if (written) *written = 0;
  ComPtr<IStream> stream = InputStream();
  if (!stream) return E_NOINTERFACE;
  HRESULT hr = stream->Seek(int64_t(position), STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  return stream->Write(data, count, written);
}
