// The five-digit names of the BDAV tree ("00042.rpls", "00042.clpi").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bdavname {

constexpr uint32_t kMaxNumber = 99999;

// "%05d" + suffix; suffix includes its dot.
std::string Make(uint32_t number, const char* suffix);

// The number of a name of exactly five decimal digits and the suffix (when
// suffix is not null, compared without regard to case); false otherwise.
bool Parse(const char* name, size_t length, const char* suffix, uint32_t* number);

}  // namespace bdavname
