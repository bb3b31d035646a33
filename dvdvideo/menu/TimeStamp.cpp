/*
 * Holds a time value cut to its bit width and rescales it to 90 kHz in integer arithmetic.
 */
#include "dvdvideo/menu/TimeStamp.h"

#include "filter/Gcd.h"

namespace {

constexpr uint32_t k90kHz = 90000;

uint64_t LowBits(uint64_t value, uint8_t width) {
  return width >= 64 ? value : value & ((uint64_t(1) << width) - 1);
}

}  // namespace

TimeStamp::TimeStamp() = default;

TimeStamp::TimeStamp(uint64_t value, uint32_t rate, uint8_t bitWidth, uint8_t flags)
    : rate_(rate), bitWidth_(bitWidth == 0 ? 64 : bitWidth), flags_(flags) {
  value_ = LowBits(value, bitWidth_);
}

uint64_t TimeStamp::To90kHz() const {
  if (rate_ == 0 || rate_ == k90kHz) return value_;
  // Reducing the fraction keeps the product small: for rate 10,000,000 the divisor is 10,000,
  // leaving 9 / 1,000, so 10,000,000 becomes 90,000.
  const uint32_t g = Gcd(k90kHz, rate_);
  const uint64_t num = k90kHz / g;
  const uint64_t den = rate_ / g;
  if (flags_ & kSigned) {
    int64_t v = int64_t(value_);
    if (bitWidth_ < 64 && (value_ >> (bitWidth_ - 1)) & 1) v = int64_t(value_ | ~((uint64_t(1) << bitWidth_) - 1));
    return uint64_t(v * int64_t(num) / int64_t(den));
  }
  return value_ * num / den;
}
