#include "cdimage/CdSectorCoder.h"

#include <array>
#include <cstring>

#include "platform/ByteOrder.h"

namespace {

constexpr uint32_t kEdcPolynomial = 0xD8018001u;  // 0x8001801B bit-reversed
constexpr unsigned kFieldPolynomial = 0x11D;      // x^8 + x^4 + x^3 + x^2 + 1

// P: 43 columns of 24 data words and 2 parity words, a word being two bytes
// coded as two independent planes. Q: 26 diagonals of 43 data words and 2
// parity words over the P block and its parity.
constexpr size_t kPColumns = 43;
constexpr size_t kPRows = 24;
constexpr size_t kPBlockSize = 2064;
constexpr size_t kQDiagonals = 26;
constexpr size_t kQWords = 43;
constexpr size_t kQBlockSize = 2236;

struct Tables {
  std::array<uint32_t, 256> edc{};
  std::array<uint8_t, 512> alog{};  // doubled, so that a sum of two logs needs no reduction
  std::array<uint8_t, 256> log{};
  // Logarithms of the coefficients that make a column (n = 24) or a
  // diagonal (n = 43) with its two parity words a codeword: word i of n is
  // weighted (a^(n+1-i) + 1) / (a + 1) for the first parity word and
  // (a^(n+1-i) + a) / (a + 1) for the second, a = 2.
  std::array<uint8_t, kPRows> p0{}, p1{};
  std::array<uint8_t, kQWords> q0{}, q1{};
};

constexpr uint8_t LogOfQuotient(const Tables& t, uint8_t a, uint8_t b) {
  return uint8_t((t.log[a] + 255 - t.log[b]) % 255);
}

constexpr Tables MakeTables() {
  Tables t;
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = c >> 1 ^ (c & 1 ? kEdcPolynomial : 0);
    t.edc[n] = c;
  }
  unsigned x = 1;
  for (unsigned i = 0; i < 255; ++i) {
    t.alog[i] = t.alog[i + 255] = uint8_t(x);
    t.log[x] = uint8_t(i);
    x <<= 1;
    if (x & 0x100) x ^= kFieldPolynomial;
  }
  auto coefficients = [&t](size_t n, uint8_t* first, uint8_t* second) {
    for (size_t i = 0; i < n; ++i) {
      const uint8_t power = t.alog[(n + 1 - i) % 255];
      first[i] = LogOfQuotient(t, power ^ 1, 3);
      second[i] = LogOfQuotient(t, power ^ 2, 3);
    }
  };
  coefficients(kPRows, t.p0.data(), t.p1.data());
  coefficients(kQWords, t.q0.data(), t.q1.data());
  return t;
}

constexpr Tables kTables = MakeTables();

// Two parity bytes of one plane: data byte i at block[offsetOf(i)].
template <size_t N, class Offset>
void EncodeVector(const uint8_t* block, Offset offsetOf, const std::array<uint8_t, N>& c0,
                  const std::array<uint8_t, N>& c1, uint8_t* parity0, uint8_t* parity1) {
  uint8_t a = 0, b = 0;
  for (size_t i = 0; i < N; ++i) {
    const uint8_t d = block[offsetOf(i)];
    if (!d) continue;
    const unsigned l = kTables.log[d];
    a ^= kTables.alog[l + c0[i]];
    b ^= kTables.alog[l + c1[i]];
  }
  *parity0 = a;
  *parity1 = b;
}

}  // namespace

uint32_t CdSectorCoder::Edc(const uint8_t* data, size_t size) {
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) crc = crc >> 8 ^ kTables.edc[(crc ^ data[i]) & 0xFF];
  return crc;
}

void CdSectorCoder::EncodeParity(uint8_t* block) {
  uint8_t* p = block + kPBlockSize;
  for (size_t c = 0; c < kPColumns; ++c)
    for (size_t b = 0; b < 2; ++b)
      EncodeVector(block, [&](size_t r) { return 2 * (kPColumns * r + c) + b; }, kTables.p0, kTables.p1,
                   p + 2 * c + b, p + 2 * kPColumns + 2 * c + b);
  uint8_t* q = block + kQBlockSize;
  for (size_t d = 0; d < kQDiagonals; ++d)
    for (size_t b = 0; b < 2; ++b)
      EncodeVector(block, [&](size_t k) { return (2 * kPColumns * d + 2 * (kPColumns + 1) * k) % kQBlockSize + b; },
                   kTables.q0, kTables.q1, q + 2 * d + b, q + 2 * kQDiagonals + 2 * d + b);
}

bool CdSectorCoder::EncodeForm1(uint8_t* raw, size_t size) {
  if (!raw || size < kRawSectorSize) return false;
  bytes::PutLe32(raw + kForm1EdcOffset, Edc(raw + kSubHeaderOffset, kForm1EdcOffset - kSubHeaderOffset));
  uint8_t header[kHeaderSize];
  std::memcpy(header, raw + kHeaderOffset, kHeaderSize);
  std::memset(raw + kHeaderOffset, 0, kHeaderSize);
  EncodeParity(raw + kHeaderOffset);
  std::memcpy(raw + kHeaderOffset, header, kHeaderSize);
  return true;
}

bool CdSectorCoder::EncodeForm2(uint8_t* raw, size_t size) {
  if (!raw || size < kRawSectorSize) return false;
  bytes::PutLe32(raw + kForm2EdcOffset, Edc(raw + kSubHeaderOffset, kForm2EdcOffset - kSubHeaderOffset));
  return true;
}
