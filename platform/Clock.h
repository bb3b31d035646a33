// The process's local-time source, for recording dates. Tests fix the time.
#pragma once

#include <mutex>

#include "platform/WinTypes.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;      // 1-12
  WORD wDayOfWeek;  // 0 Sunday
  WORD wDay;        // 1-31
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

class Clock {
 public:
  static Clock& Instance();

  // The local time now, or the fixed time.
  SYSTEMTIME LocalTime() const;
  // From now on LocalTime answers time (the day of the week is computed).
  void SetFixed(const SYSTEMTIME& time);
  void SetFixed(int year, int month, int day, int hour, int minute, int second);
  // Back to the system's local time.
  void Reset();

 private:
  Clock() = default;
  mutable std::mutex lock_;
  bool fixed_ = false;
  SYSTEMTIME time_{};
};

// Clock::Instance().LocalTime().
void GetLocalTime(SYSTEMTIME* time);
