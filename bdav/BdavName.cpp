/*
 * Formats numbers as five-digit names and parses them back, leaving the output untouched on
 * failure.
 */
#include "bdav/BdavName.h"

#include <cstdio>
#include <cstring>

namespace bdavname {

std::string Make(uint32_t number, const char* suffix) {
  char buf[32];
  // The modulo keeps the number five digits wide for callers that copy fixed byte counts: 100042
  // gives "00042".
  std::snprintf(buf, sizeof buf, "%05u%s", unsigned(number % 100000), suffix ? suffix : "");
  return buf;
}

bool Parse(const char* name, size_t length, const char* suffix, uint32_t* number) {
  if (!name || !number || length < 5) return false;
  uint32_t v = 0;
  for (int i = 0; i < 5; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    v = v * 10 + uint32_t(name[i] - '0');
  }
  // Without a suffix, characters after the fifth are not looked at.
  if (suffix) {
    size_t n = std::strlen(suffix);
    if (length != 5 + n) return false;
    for (size_t i = 0; i < n; ++i) {
      char a = name[5 + i], b = suffix[i];
      if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
      if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
      if (a != b) return false;
    }
  }
  *number = v;
  return true;
}

}  // namespace bdavname
