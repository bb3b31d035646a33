/*
 * Gives the local time from the system clock, or a fixed time once SetFixed was called. The mutex
 * guards the fixed time and its flag, which LocalTime reads together.
 */
#include "platform/Clock.h"

#include <chrono>
#include <ctime>

namespace {
// Day of the week (0 Sunday) of a Gregorian date.
WORD DayOfWeek(int y, int m, int d) {
  // The year is treated as starting in March, so a leap day falls at its end. For 1 March 2024 the
  // sum is 2024 + 506 - 20 + 5 + 2 + 1 = 2518, and 2518 % 7 = 5, a Friday.
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (m < 3) y -= 1;
  return WORD((y + y / 4 - y / 100 + y / 400 + offsets[(m - 1) % 12] + d) % 7);
}
}  // namespace

Clock& Clock::Instance() {
  static Clock clock;
  return clock;
}

SYSTEMTIME Clock::LocalTime() const {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (fixed_) return time_;
  }
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
            1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  SYSTEMTIME t{};
  t.wYear = WORD(local.tm_year + 1900);
  t.wMonth = WORD(local.tm_mon + 1);
  t.wDayOfWeek = WORD(local.tm_wday);
  t.wDay = WORD(local.tm_mday);
  t.wHour = WORD(local.tm_hour);
  t.wMinute = WORD(local.tm_min);
  t.wSecond = WORD(local.tm_sec);
  t.wMilliseconds = WORD(ms);
  return t;
}

void Clock::SetFixed(const SYSTEMTIME& time) {
  std::lock_guard<std::mutex> hold(lock_);
  time_ = time;
  // Month 0 is computed as January, since it would otherwise index the table at -1.
  time_.wDayOfWeek = DayOfWeek(time.wYear, time.wMonth ? time.wMonth : 1, time.wDay);
  fixed_ = true;
}

void Clock::SetFixed(int year, int month, int day, int hour, int minute, int second) {
  SYSTEMTIME t{};
  t.wYear = WORD(year);
  t.wMonth = WORD(month);
  t.wDay = WORD(day);
  t.wHour = WORD(hour);
  t.wMinute = WORD(minute);
  t.wSecond = WORD(second);
  // The other overload takes the lock; holding it here too would deadlock, as std::mutex is not
  // recursive.
  SetFixed(t);
}

void Clock::Reset() {
  std::lock_guard<std::mutex> hold(lock_);
  fixed_ = false;
}

void GetLocalTime(SYSTEMTIME* time) {
  if (time) *time = Clock::Instance().LocalTime();
}
