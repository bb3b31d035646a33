/*
 * Runs a writer's body on its own thread and steers it through one atomic state word. Request
 * leads to Stop, Resume or Start; the body sees a stop only when it reads the state, so Stop and
 * Shutdown last until it does. Joining is left to the host side.
 */
#include "filter/FinalizeWorker.h"

#include "platform/Sleeper.h"

FinalizeWorker::~FinalizeWorker() { Shutdown(); }

HRESULT FinalizeWorker::Request(uint32_t request, bool canStart, CBaseFilter* sink, Body body) {
  if (request == 1) return Stop();
  if (request != 0) return QTX_E_NOTPOSSIBLE;
  // Resuming comes first and uses neither canStart nor body: the waiting worker goes on with the
  // body it has.
  if (state_.load() == kWorkerWaitingForDisc && HasWorker()) return Resume();
  if (state_.load() != kWorkerIdle || !canStart) return QTX_E_NOTPOSSIBLE;
  // State 1 seen from the host: any thread left has ended or is ending (a
  // stop request is always waited for), so Start may join it.
  return Start(sink, std::move(body));
}

HRESULT FinalizeWorker::Start(CBaseFilter* sink, Body body) {
  if (HasWorker() && state_.load() != kWorkerIdle) return QTX_E_NOTPOSSIBLE;
  if (thread_.Joinable()) thread_.Wait();
  sink_ = sink;
  // Set before the thread starts; a body that still saw the idle state would take it for a stop
  // request.
  state_.store(kWorkerRunning);
  if (!thread_.Start([this, b = std::move(body)] {
        Run(b);
        return 0u;
      })) {
    state_.store(kWorkerIdle);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT FinalizeWorker::Resume() {
  if (!HasWorker()) return QTX_E_NOTPOSSIBLE;
  uint32_t expected = kWorkerWaitingForDisc;
  // The exchange succeeds only while the state is still 2, so a worker that has meanwhile gone
  // idle is not marked as running.
  return state_.compare_exchange_strong(expected, kWorkerRunning) ? S_OK : QTX_E_NOTPOSSIBLE;
}

HRESULT FinalizeWorker::Stop() {
  if (state_.load() != kWorkerIdle && thread_.Joinable()) {
    state_.exchange(kWorkerIdle);
    thread_.Wait();
    return S_OK;
  }
  // A worker that ended by itself is joined here, though there was nothing left to stop.
  if (thread_.Joinable() && thread_.HasEnded()) thread_.Wait();
  return QTX_E_NOTPOSSIBLE;
}

HRESULT FinalizeWorker::WaitForEnd() {
  if (!thread_.Joinable()) return QTX_E_NOTPOSSIBLE;
  thread_.Wait();
  return S_OK;
}

void FinalizeWorker::Shutdown() {
  if (!thread_.Joinable()) return;
  if (state_.load() != kWorkerIdle) state_.exchange(kWorkerIdle);
  thread_.Wait();
}

HRESULT FinalizeWorker::Post(ProgressStep step, LONG_PTR value) const {
  return PostProgress(sink_, step, value);
}

bool FinalizeWorker::WaitForNextDisc() {
  uint32_t expected = kWorkerRunning;
  // A plain store could overwrite a stop request with 2, and the worker would wait on while Stop
  // waits for it.
  if (!state_.compare_exchange_strong(expected, kWorkerWaitingForDisc)) return false;
  Post(kStepInsertNextDisc);
  while (state_.load() == kWorkerWaitingForDisc) Sleep(1000);
  return state_.load() == kWorkerRunning;
}

void FinalizeWorker::Sleep(uint32_t milliseconds) { Sleeper::Instance().Sleep(milliseconds); }

void FinalizeWorker::Run(const Body& body) {
  CoInitialize(nullptr);
  body(*this);
  CoUninitialize();
  // Idle before the thread counts as ended, so that the host never sees an
  // ended worker in another state.
  state_.store(kWorkerIdle);
}
