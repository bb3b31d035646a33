/*
 * Runs a procedure on a std::thread and lets its owner wait with a time limit, which join alone
 * cannot do. The thread stores its result and hasEnded in a Shared block under its lock and
 * signals ended; Wait sleeps on that, then joins and copies the result to exitCode_. A joinable
 * thread_ marks the handle as in use, so Start refuses until Wait has joined.
 */
#include "platform/WinThread.h"

#include <chrono>
#include <system_error>

namespace {
std::atomic<int> injectedStartFailures{0};
}

void WinThread::InjectStartFailures(int count) { injectedStartFailures = count; }

WinThread::~WinThread() {
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();  // a thread ending its own handle: nothing to wait for
    else
      thread_.join();
  }
}

bool WinThread::Start(Procedure procedure, void* argument) {
  return Start([procedure, argument] { return procedure(argument); });
}

bool WinThread::Start(std::function<uint32_t()> body) {
  if (thread_.joinable()) return false;
  if (injectedStartFailures > 0) {
    // Checked again because another thread may have used up the last injected failure since the
    // test above.
    if (injectedStartFailures.fetch_sub(1) > 0) return false;
  }
  // A fresh block for each start, so that Wait does not see the previous run's hasEnded.
  shared_ = std::make_shared<Shared>();
  try {
    thread_ = std::thread([shared = shared_, body = std::move(body)] {
      uint32_t result = body();
      std::lock_guard<std::mutex> hold(shared->lock);
      shared->result = result;
      shared->hasEnded = true;
      shared->ended.notify_all();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

DWORD WinThread::Wait(DWORD milliseconds) {
  if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return WAIT_FAILED;
  Shared& s = *shared_;
  {
    std::unique_lock<std::mutex> hold(s.lock);
    if (milliseconds == INFINITE) {
      s.ended.wait(hold, [&s] { return s.hasEnded; });
    } else if (!s.ended.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                 [&s] { return s.hasEnded; })) {
      // The thread stays held, so the caller can wait again.
      return WAIT_TIMEOUT;
    }
  }
  thread_.join();
  std::lock_guard<std::mutex> hold(s.lock);
  exitCode_ = s.result;
  return WAIT_OBJECT_0;
}

bool WinThread::HasEnded() const {
  std::lock_guard<std::mutex> hold(shared_->lock);
  return shared_->hasEnded;
}
