/*
 * Computes the CRC a byte at a time from a 256-entry table built once.
 */
#include "bdav/Crc32Mpeg.h"

#include <array>

namespace {

std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    // Eight shifts move the byte out at the top; i = 1 gives 0x04C11DB7.
    for (int b = 0; b < 8; ++b) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    t[i] = c;
  }
  return t;
}

const std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t Crc32Mpeg(const uint8_t* data, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  if (!data) return crc;
  for (size_t i = 0; i < length; ++i) crc = (crc << 8) ^ kTable[(crc >> 24) ^ data[i]];
  return crc;
}
