// A joinable thread handle: start a procedure, wait for it with a time
// limit, read its exit code. The handle never detaches: the destructor
// joins a thread still running.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/WinTypes.h"

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

class WinThread {
 public:
  using Procedure = uint32_t (*)(void* argument);

  WinThread() = default;
  WinThread(const WinThread&) = delete;
  WinThread& operator=(const WinThread&) = delete;
  ~WinThread();

  // Starts procedure(argument). False when a thread is still held (wait
  // for it first) or the system refuses a thread; nothing runs then.
  bool Start(Procedure procedure, void* argument);
  bool Start(std::function<uint32_t()> body);

  // Waits up to milliseconds (INFINITE: no limit) for the procedure's end
  // and then joins it: WAIT_OBJECT_0 (the handle is free again),
  // WAIT_TIMEOUT, or WAIT_FAILED when no thread is held or a thread waits
  // for itself.
  DWORD Wait(DWORD milliseconds = INFINITE);

  // A thread was started and not yet joined ("a worker exists").
  bool Joinable() const { return thread_.joinable(); }
  // The procedure has returned (it may still need a Wait to be joined).
  bool HasEnded() const;
  // The last joined procedure's answer.
  uint32_t ExitCode() const { return exitCode_; }

  // Tests: the next count starts fail as if the system refused a thread.
  static void InjectStartFailures(int count);

 private:
  // Shared with the running thread, so that a procedure that destroys its
  // own handle leaves the thread nothing freed to touch.
  struct Shared {
    std::mutex lock;
    std::condition_variable ended;
    bool hasEnded = false;
    uint32_t result = 0;
  };
  std::thread thread_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  uint32_t exitCode_ = 0;
};
