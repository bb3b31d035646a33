// A time value with its clock rate, in which the sub-picture packetiser
// receives a presentation time.
#pragma once

#include <cstdint>

class TimeStamp {
 public:
  // Flag bit 1: the value is a signed number of bitWidth bits.
  static constexpr uint8_t kSigned = 0x02;

  // Value 0, rate 0, 64 bits, flags 1.
  TimeStamp();
  // Keeps the value's low bitWidth bits (0 means 64).
  TimeStamp(uint64_t value, uint32_t rate, uint8_t bitWidth, uint8_t flags);

  uint64_t value() const { return value_; }
  uint32_t rate() const { return rate_; }
  uint8_t bitWidth() const { return bitWidth_; }
  uint8_t flags() const { return flags_; }

  // The value in 90 kHz ticks, truncated; rate 0 or 90,000 gives it unchanged.
  uint64_t To90kHz() const;

 private:
  uint64_t value_ = 0;
  uint32_t rate_ = 0;
  uint8_t bitWidth_ = 64;
  uint8_t flags_ = 1;
};
