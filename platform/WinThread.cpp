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
    if (injectedStartFailures.fetch_sub(1) > 0) return false;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    hasEnded_ = false;
  }
  try {
    thread_ = std::thread([this, body = std::move(body)] {
      uint32_t result = body();
      std::lock_guard<std::mutex> hold(lock_);
      result_ = result;
      hasEnded_ = true;
      ended_.notify_all();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

DWORD WinThread::Wait(DWORD milliseconds) {
  if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return WAIT_FAILED;
  {
    std::unique_lock<std::mutex> hold(lock_);
    if (milliseconds == INFINITE) {
      ended_.wait(hold, [this] { return hasEnded_; });
    } else if (!ended_.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                [this] { return hasEnded_; })) {
      return WAIT_TIMEOUT;
    }
  }
  thread_.join();
  std::lock_guard<std::mutex> hold(lock_);
  exitCode_ = result_;
  return WAIT_OBJECT_0;
}

bool WinThread::HasEnded() const {
  std::lock_guard<std::mutex> hold(lock_);
  return hasEnded_;
}
