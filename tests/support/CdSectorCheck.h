// An independent check of 2352-byte CD-ROM Mode 2 sectors, written apart
// from the library's coder: a bit-by-bit EDC and the syndromes of the P and
// Q codewords, computed with a shift-and-add multiply in GF(2^8). A sector
// passes when its sync, address and sub-header copies are right, its EDC
// matches and (Form 1) every P column and Q diagonal has zero syndromes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cdcheck {

inline uint32_t EdcBitwise(const uint8_t* p, size_t n) {
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xD8018001u : crc >> 1;
  }
  return crc;
}

inline uint8_t Times2(uint8_t a) { return uint8_t(a << 1) ^ ((a & 0x80) ? 0x1D : 0); }

// Syndromes of a codeword v[0..n-1] of the code with check rows (1 ... 1)
// and (a^(n-1) ... a 1): s0 the plain sum, s1 by Horner's rule.
inline bool ZeroSyndromes(const std::vector<uint8_t>& v) {
  uint8_t s0 = 0, s1 = 0;
  for (uint8_t x : v) {
    s0 ^= x;
    s1 = Times2(s1) ^ x;
  }
  return s0 == 0 && s1 == 0;
}

inline uint32_t Bcd(uint8_t b) { return (b >> 4) * 10u + (b & 15u); }

// "" when sector `raw` (2352 bytes) is a sound Mode 2 sector at lba; else
// what is wrong. form, when given, receives 1 or 2.
inline std::string Check(const uint8_t* raw, uint32_t lba, int* form = nullptr) {
  char why[96];
  for (int i = 0; i < 12; ++i)
    if (raw[i] != ((i == 0 || i == 11) ? 0 : 0xFF)) return "bad sync";
  const uint32_t address = (Bcd(raw[12]) * 60 + Bcd(raw[13])) * 75 + Bcd(raw[14]);
  if (address != lba + 150) {
    std::snprintf(why, sizeof why, "address %u, expected %u", address, lba + 150);
    return why;
  }
  if (raw[15] != 2) return "not mode 2";
  for (int i = 0; i < 4; ++i)
    if (raw[16 + i] != raw[20 + i]) return "sub-header copies differ";
  const bool form2 = (raw[18] & 0x20) != 0;
  if (form) *form = form2 ? 2 : 1;
  const size_t edcAt = form2 ? 2348 : 2072;
  const uint32_t stored = uint32_t(raw[edcAt]) | uint32_t(raw[edcAt + 1]) << 8 |
                          uint32_t(raw[edcAt + 2]) << 16 | uint32_t(raw[edcAt + 3]) << 24;
  if (stored != EdcBitwise(raw + 16, edcAt - 16)) return form2 ? "Form 2 EDC" : "Form 1 EDC";
  if (form2) return "";
  // Words of the 2340 bytes from the header, the header taken as zero.
  std::vector<uint8_t> s(raw + 12, raw + 2352);
  for (int i = 0; i < 4; ++i) s[i] = 0;
  auto byteOf = [&](size_t word, int plane) { return s[2 * word + plane]; };
  for (int plane = 0; plane < 2; ++plane) {
    for (size_t col = 0; col < 43; ++col) {
      std::vector<uint8_t> v;
      for (size_t row = 0; row < 26; ++row) v.push_back(byteOf(43 * row + col, plane));
      if (!ZeroSyndromes(v)) {
        std::snprintf(why, sizeof why, "P column %zu plane %d", col, plane);
        return why;
      }
    }
    for (size_t diag = 0; diag < 26; ++diag) {
      std::vector<uint8_t> v;
      for (size_t k = 0; k < 43; ++k) v.push_back(byteOf((44 * k + 43 * diag) % 1118, plane));
      v.push_back(byteOf(1118 + diag, plane));
      v.push_back(byteOf(1144 + diag, plane));
      if (!ZeroSyndromes(v)) {
        std::snprintf(why, sizeof why, "Q diagonal %zu plane %d", diag, plane);
        return why;
      }
    }
  }
  return "";
}

}  // namespace cdcheck
