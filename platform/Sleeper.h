// The process's sleeper: every poll and wait of the writers sleeps through
// it, so that tests can make a 1000 ms poll cost nothing and count polls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/WinTypes.h"

class Sleeper {
 public:
  static Sleeper& Instance();

  // Sleeps milliseconds: really, or (virtual) for a token 50 us whatever
  // was asked, or calls the hook instead. Counts every call.
  void Sleep(DWORD milliseconds);

  // Virtual sleeping: a poll of 1000 ms costs 50 us.
  void SetVirtual(bool on);
  // Called instead of sleeping, on the sleeping thread. Empty: no hook.
  void SetHook(std::function<void(DWORD)> hook);
  uint64_t CallCount() const { return calls_; }
  uint64_t TotalMilliseconds() const { return total_; }
  // Real sleeping, no hook, counters 0.
  void Reset();

 private:
  Sleeper() = default;
  std::atomic<bool> virtual_{false};
  std::atomic<uint64_t> calls_{0};
  std::atomic<uint64_t> total_{0};
  std::mutex lock_;
  std::function<void(DWORD)> hook_;
};

// Sleeper::Instance().Sleep(milliseconds).
void Sleep(DWORD milliseconds);
