// The graph a host builds around a filter: the filter joins it, and every
// event the filter posts lands in a thread-safe queue that the host reads.
// A post never runs host code, so a filter may post under its own locks and
// from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/MediaInterfaces.h"

struct GraphEvent {
  LONG code = 0;
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
};

class GraphEventSink : public IMediaEventSink, public IFilterGraph, public RefCounted {
 public:
  GraphEventSink();  // one reference for the caller

  HRESULT QueryInterface(REFIID iid, void** out) override;  // IMediaEventSink, IFilterGraph
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  // IMediaEventSink: queues the event and wakes a waiting reader.
  HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

  // IFilterGraph (the graph keeps no references on its filters; the host
  // owns them). AddFilter and RemoveFilter call the filter's
  // JoinFilterGraph; ConnectDirect is output->Connect(input, mt).
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
  HRESULT RemoveFilter(IBaseFilter* filter) override;
  HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* mt) override;
  HRESULT Disconnect(IPin* pin) override;

  // Takes the oldest event; waits up to timeoutMs (real time) for one.
  bool WaitForEvent(GraphEvent* event, uint32_t timeoutMs);
  // Takes events up to and including the first with this code, waiting up
  // to timeoutMs for it; the skipped events stay readable in History.
  bool WaitForCode(LONG code, uint32_t timeoutMs, GraphEvent* event = nullptr);

  // Inspection: events not yet taken, and every event ever posted.
  std::vector<GraphEvent> Pending() const;
  std::vector<GraphEvent> History() const;
  int CountOf(LONG code) const;  // in History
  void Clear();                   // forgets both

  // Called on the posting thread after each event is queued. Tests use it
  // to hold a poster at a chosen event; hosts leave it empty.
  void SetPostHook(std::function<void(const GraphEvent&)> hook);

 protected:
  ~GraphEventSink() override;

 private:
  mutable std::mutex lock_;
  std::condition_variable posted_;
  std::deque<GraphEvent> pending_;
  std::vector<GraphEvent> history_;
  std::function<void(const GraphEvent&)> hook_;
};
