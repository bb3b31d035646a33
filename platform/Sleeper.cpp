#include "platform/Sleeper.h"

#include <chrono>
#include <thread>

Sleeper& Sleeper::Instance() {
  static Sleeper sleeper;
  return sleeper;
}

void Sleeper::Sleep(DWORD milliseconds) {
  ++calls_;
  total_ += milliseconds;
  std::function<void(DWORD)> hook;
  {
    std::lock_guard<std::mutex> hold(lock_);
    hook = hook_;
  }
  if (hook) {
    hook(milliseconds);
  } else if (virtual_) {
    // A polling loop in virtual time must still let the thread it waits
    // for run, also on one core and under a race detector.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

void Sleeper::SetVirtual(bool on) { virtual_ = on; }

void Sleeper::SetHook(std::function<void(DWORD)> hook) {
  std::lock_guard<std::mutex> hold(lock_);
  hook_ = std::move(hook);
}

void Sleeper::Reset() {
  virtual_ = false;
  calls_ = 0;
  total_ = 0;
  std::lock_guard<std::mutex> hold(lock_);
  hook_ = nullptr;
}

void Sleep(DWORD milliseconds) { Sleeper::Instance().Sleep(milliseconds); }
