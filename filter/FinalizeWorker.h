// The worker thread of a writer that finalises or burns discs, with the
// state word it shares with the host and the progress events it posts.
//
// The host side (the writer's Finalize and Close, on the host's thread) owns
// the thread: it starts it, asks it to stop or go on with the next disc, and
// joins it. The worker side (the body, on the worker thread) reads the state
// between its steps, posts progress and waits for the next disc.
//
// A writer embeds one:
//   HRESULT MyWriter::Finalize(uint32_t request) {
//     return worker.Request(request, /*canStart=*/haveWork && EventSink(), EventSink(),
//                           [this](FinalizeWorker& w) { Burn(w); });
//   }
//   HRESULT MyWriter::Close() { worker.Shutdown(); ... }
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "filter/ProgressEvent.h"
#include "platform/WinThread.h"

class CBaseFilter;

// The state word: 1 idle or stop requested, 0 running, 2 waiting for the
// next disc.
enum WorkerState : uint32_t {
  kWorkerRunning = 0,
  kWorkerIdle = 1,
  kWorkerWaitingForDisc = 2,
};

class FinalizeWorker {
 public:
  using Body = std::function<void(FinalizeWorker&)>;

  FinalizeWorker() = default;
  FinalizeWorker(const FinalizeWorker&) = delete;
  FinalizeWorker& operator=(const FinalizeWorker&) = delete;
  // Stops and joins a worker that still runs.
  ~FinalizeWorker();

  // --- host side ---
  // A writer's Finalize(request): 0 resumes a worker that waits for the next
  // disc, or starts body when the state is idle, no worker lives and
  // canStart; 1 is Stop; anything else, and 0 in any other state, answers
  // QTX_E_NOTPOSSIBLE.
  HRESULT Request(uint32_t request, bool canStart, CBaseFilter* sink, Body body);
  // Starts body on a new thread with the state 0; an ended worker is joined
  // first. A failed start leaves the state 1. QTX_E_NOTPOSSIBLE while a
  // worker lives.
  HRESULT Start(CBaseFilter* sink, Body body);
  // State 2 with a live worker: 0 (go on); else QTX_E_NOTPOSSIBLE.
  HRESULT Resume();
  // State not 1 with a live worker: 1, then waits for the worker's end
  // without a time limit; else QTX_E_NOTPOSSIBLE.
  HRESULT Stop();
  // Waits for the end of a worker that takes no stop request; S_OK when
  // there was one, else QTX_E_NOTPOSSIBLE.
  HRESULT WaitForEnd();
  // For a writer's Close and destructor: asks a live worker to stop and
  // joins any thread, so that no worker outlives its writer.
  void Shutdown();
  // A worker thread that has not ended.
  bool HasWorker() const { return thread_.Joinable() && !thread_.HasEnded(); }

  uint32_t State() const { return state_.load(); }

  // --- worker side ---
  bool StopRequested() const { return state_.load() == kWorkerIdle; }
  // Posts a progress event on the sink given at the start.
  HRESULT Post(ProgressStep step, LONG_PTR value = 0) const;
  // Asks the host for the next disc: sets the state to 2 (before telling the
  // host, so that an answer cannot be lost), posts InsertNextDisc, and polls
  // every second while it stays 2. True: go on with the next disc; false:
  // cancelled (also when a stop came before the request).
  bool WaitForNextDisc();
  // Sleeps through the process's sleeper.
  static void Sleep(uint32_t milliseconds);
  CBaseFilter* Sink() const { return sink_; }

 private:
  void Run(const Body& body);

  std::atomic<uint32_t> state_{kWorkerIdle};
  WinThread thread_;
  CBaseFilter* sink_ = nullptr;
};
