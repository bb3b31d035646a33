// The time map table (VTS_TMAPTI) of an editable title set: one empty map per
// program chain, since its chains are rebuilt at every recording.
#pragma once

#include <cstddef>
#include <cstdint>

class VrmTimeMapTable {
 public:
  static constexpr uint32_t kMaxMaps = 98;  // 49 titles, listed twice

  // 8 + 8 n bytes; 0 for no maps or more than kMaxMaps.
  static size_t Size(uint32_t maps);
  // Header, offsets and n maps of 4 zero bytes (time unit 0, no entries);
  // the size, or 0 when refused or the buffer is missing or too small.
  static size_t Write(uint8_t* buffer, size_t capacity, uint32_t maps);
};
