/*
 * Stands in for the filter graph and collects the events a filter posts. Notify adds each event to
 * both pending_ and history_; the Wait methods consume the first, while the second keeps its
 * events until Clear. One mutex, lock_, guards both lists and the hook, and posted_ wakes the
 * readers that wait on it.
 */
#include "platform/GraphEventSink.h"

#include <chrono>

#include "platform/CUnknown.h"

GraphEventSink::GraphEventSink() = default;
GraphEventSink::~GraphEventSink() = default;

HRESULT GraphEventSink::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // Both base interfaces derive from IUnknown, so one of them is chosen for it: COM requires the
  // same IUnknown pointer on each request.
  if (iid == IID_IUnknown || iid == IID_IMediaEventSink)
    return GetInterface(static_cast<IMediaEventSink*>(this), out);
  if (iid == IID_IFilterGraph) return GetInterface(static_cast<IFilterGraph*>(this), out);
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT GraphEventSink::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
  GraphEvent event{code, param1, param2};
  std::function<void(const GraphEvent&)> hook;
  {
    std::lock_guard<std::mutex> hold(lock_);
    pending_.push_back(event);
    history_.push_back(event);
    // Copied under the lock but called after its release, so the hook may itself use the sink
    // without deadlock. A hook replaced in the meantime can still run for this event.
    hook = hook_;
  }
  posted_.notify_all();
  if (hook) hook(event);
  return S_OK;
}

HRESULT GraphEventSink::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  if (!filter) return E_POINTER;
  return filter->JoinFilterGraph(this, name);
}

HRESULT GraphEventSink::RemoveFilter(IBaseFilter* filter) {
  if (!filter) return E_POINTER;
  return filter->JoinFilterGraph(nullptr, nullptr);
}

HRESULT GraphEventSink::ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* mt) {
  if (!output || !input) return E_POINTER;
  return output->Connect(input, mt);
}

HRESULT GraphEventSink::Disconnect(IPin* pin) {
  if (!pin) return E_POINTER;
  return pin->Disconnect();
}

bool GraphEventSink::WaitForEvent(GraphEvent* event, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  // The condition is tested before waiting and after each wake-up, so a queued event is taken even
  // with a timeout of 0, and a wake-up whose event another reader took does not count.
  if (!posted_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                        [this] { return !pending_.empty(); }))
    return false;
  if (event) *event = pending_.front();
  pending_.pop_front();
  return true;
}

bool GraphEventSink::WaitForCode(LONG code, uint32_t timeoutMs, GraphEvent* event) {
  // Fixed once, so a stream of other events cannot extend the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // With codes 5, 1, 7 pending and 1 wanted, 5 and 1 are removed and 7 stays for the next
    // reader.
    while (!pending_.empty()) {
      GraphEvent next = pending_.front();
      pending_.pop_front();
      if (next.code == code) {
        if (event) *event = next;
        return true;
      }
    }
    // An event that arrives just as the time runs out is still examined: false is returned only
    // when the queue is empty too.
    if (posted_.wait_until(hold, deadline) == std::cv_status::timeout && pending_.empty())
      return false;
  }
}

std::vector<GraphEvent> GraphEventSink::Pending() const {
  std::lock_guard<std::mutex> hold(lock_);
  return {pending_.begin(), pending_.end()};
}

std::vector<GraphEvent> GraphEventSink::History() const {
  std::lock_guard<std::mutex> hold(lock_);
  return history_;
}

int GraphEventSink::CountOf(LONG code) const {
  std::lock_guard<std::mutex> hold(lock_);
  int n = 0;
  for (const auto& e : history_) n += e.code == code;
  return n;
}

void GraphEventSink::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  pending_.clear();
  history_.clear();
}

void GraphEventSink::SetPostHook(std::function<void(const GraphEvent&)> hook) {
  std::lock_guard<std::mutex> hold(lock_);
  hook_ = std::move(hook);
}
