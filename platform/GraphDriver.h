// A small host-side graph: one filter, our own output pin connected to the
// filter's input pin, and an event sink. Drives the state changes, delivers
// samples and writes through the input pin's IStream.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/GraphEventSink.h"
#include "platform/MediaSample.h"
#include "platform/OutputPin.h"

class GraphDriver {
 public:
  // One sample of a recording. Times are optional.
  struct Sample {
    const void* data = nullptr;
    size_t length = 0;
    bool sync = false;
    bool hasTimes = false;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
  };
  // The answers of one Record run.
  struct Result {
    HRESULT pause = E_FAIL, run = E_FAIL, endOfStream = E_FAIL, stop = E_FAIL;
    std::vector<HRESULT> receive;  // one per sample delivered
    bool Ok() const;               // every step succeeded (S_FALSE counts as refusal)
  };

  // Holds a reference on filter; the filter joins the event sink's graph
  // under name.
  explicit GraphDriver(IBaseFilter* filter, LPCWSTR name = u"Disc Writer");
  GraphDriver(const GraphDriver&) = delete;
  GraphDriver& operator=(const GraphDriver&) = delete;
  // Stops a running filter, disconnects and leaves the graph.
  ~GraphDriver();

  GraphEventSink& Events() { return *sink_.Get(); }
  OutputPin& Output() { return *output_.Get(); }
  IBaseFilter* Filter() const { return filter_.Get(); }
  IPin* InputPin() const { return input_.Get(); }  // after Connect

  // Finds the filter's pin by name and connects our output pin to it.
  HRESULT Connect(LPCWSTR pinName = u"Input", const AM_MEDIA_TYPE* mt = nullptr);
  HRESULT Disconnect();

  HRESULT Pause();
  HRESULT Run(REFERENCE_TIME start = 0);
  HRESULT Stop();
  FILTER_STATE State();

  // Delivers one sample through IMemInputPin::Receive; the sample wraps
  // the caller's bytes without copying them.
  HRESULT Deliver(const Sample& sample);
  HRESULT Deliver(IMediaSample* sample);
  HRESULT EndOfStream();
  HRESULT NewSegment(REFERENCE_TIME start = 0, REFERENCE_TIME stop = INT64_MAX,
                     double rate = 1.0);

  // Pause, Run, every sample in order (stopping at the first that is not
  // S_OK when stopAtRefusal), EndOfStream, Stop.
  Result Record(const std::vector<Sample>& samples, bool stopAtRefusal = false);

  // The input pin's IStream (null when it has none, or before Connect).
  ComPtr<IStream> InputStream();
  // Through the input pin's IStream: Seek(position, STREAM_SEEK_SET), then
  // Write. E_NOINTERFACE without an IStream; else the first failure, or
  // Write's answer. *written (may be null) receives Write's count.
  HRESULT WriteAt(uint64_t position, const void* data, ULONG count, ULONG* written = nullptr);

 private:
  ComPtr<IBaseFilter> filter_;
  ComPtr<GraphEventSink> sink_;
  ComPtr<OutputPin> output_;
  ComPtr<IPin> input_;
};
