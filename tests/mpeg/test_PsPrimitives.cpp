/*
 * Checks the byte-level readers and writers of MPEG program stream fields: packet lengths, start
 * codes, 33-bit time stamps, clock references and the picture size in a sequence header. Most
 * tests walk a table of literal bytes. Writers are compared with those bytes first and their
 * output is then fed to the matching reader, so an error shared by both cannot cancel out. Tests
 * of bounded scans put their input through ExactCopy, which turns an overread into a sanitizer
 * report.
 */
#include "mpeg/PsPrimitives.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A heap copy of exactly n bytes, so that a read past the end trips ASan.
std::unique_ptr<uint8_t[]> ExactCopy(const Bytes& src, size_t n) {
  std::unique_ptr<uint8_t[]> p(new uint8_t[n ? n : 1]);
  // n must not exceed src.size(), because the copy takes its range from n alone.
  std::copy(src.begin(), src.begin() + long(n), p.get());
  return p;
}

// The result is the big-endian value of bytes 4 and 5 plus the six bytes up to and including that
// field: 0x000C is 12, giving 18. 0xFFFF gives 65541, so the result needs more than 16 bits. The
// AA BB CC DD case shows that the first four bytes are not validated.
TEST(PsPrimitives, PesPacketLengthReadsOnlyTheLengthField) {
  const Bytes zero = {0, 0, 1, 0xE0, 0x00, 0x00};
  EXPECT_EQ(PesPacketLength(zero.data()), 6u);
  const Bytes systemHeader = {0, 0, 1, 0xBB, 0x00, 0x0C};
  EXPECT_EQ(PesPacketLength(systemHeader.data()), 18u);
  const Bytes big = {0xAA, 0xBB, 0xCC, 0xDD, 0xFF, 0xFF};
  EXPECT_EQ(PesPacketLength(big.data()), 65541u);
}

// The length field ends with the sixth byte, so a shorter range, or a null at either end, answers
// 0. That cannot be confused with a length, since the smallest one is 6. For the full packet,
// 0x07EC is 2028, plus 6 makes 2034.
TEST(PsPrimitives, BoundedPesPacketLengthNeedsSixBytes) {
  const Bytes pkt = {0, 0, 1, 0xC0, 0x07, 0xEC};
  for (size_t n = 0; n < 6; ++n) {
    auto p = ExactCopy(pkt, n);
    EXPECT_EQ(PesPacketLength(p.get(), p.get() + n), 0u) << n;
  }
  auto p = ExactCopy(pkt, 6);
  EXPECT_EQ(PesPacketLength(p.get(), p.get() + 6), 2034u);
  EXPECT_EQ(PesPacketLength(nullptr, p.get() + 6), 0u);
  EXPECT_EQ(PesPacketLength(p.get(), nullptr), 0u);
}

// A hit needs the byte after 00 00 01 as well, so a bare {0, 0, 1} is a miss. In a longer run of
// zeros the match begins at the last two: {1, 1, 1, 0, 0, 0, 0, 1, 0xBD} gives offset 5, not 3.
TEST(PsPrimitives, FindStartCodeTable) {
  struct Case {
    Bytes data;
    long expected;  // offset, or -1 for not found
  };
  const std::vector<Case> cases = {
      {{}, -1},
      {{0, 0, 1}, -1},
      {{0, 0, 1, 0xB3}, 0},
      {{0, 0, 0, 1, 0xB3}, 1},
      {{0xFF, 0, 0, 1}, -1},           // code in the last three bytes only
      {{0xFF, 0xFF, 0, 0, 1}, -1},
      {{0xFF, 0, 0, 1, 0xBA}, 1},
      {{0, 1, 0, 0, 1, 0xE0}, 2},
      {{1, 1, 1, 0, 0, 0, 0, 1, 0xBD}, 5},
      {{0, 0, 2, 0, 0, 1, 0xB8}, 3},
      {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE}, -1},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Bytes& d = cases[i].data;
    auto p = ExactCopy(d, d.size());
    const uint8_t* r = FindStartCode(static_cast<const uint8_t*>(p.get()), p.get() + d.size());
    if (cases[i].expected < 0)
      EXPECT_EQ(r, nullptr) << "case " << i;
    else
      EXPECT_EQ(r, p.get() + cases[i].expected) << "case " << i;
  }
  EXPECT_EQ(FindStartCode(static_cast<const uint8_t*>(nullptr), nullptr), nullptr);
}

TEST(PsPrimitives, FindStartCodeAgreesWithNaiveScanOnNoise) {
  // A noisy buffer rich in zeros and ones: every hit and miss of the fast
  // skipping scan must match the plain one.
  Bytes d(4096);
  // A fixed seed gives the same noise in every run, so a failing offset can be reproduced.
  uint32_t x = 12345;
  for (auto& b : d) {
    x = x * 1103515245 + 12345;
    const uint32_t r = (x >> 16) & 7;
    // Of the eight values of r, four give 0 and two give 1, so full codes and near misses such as
    // 00 00 00 or 00 01 turn up often.
    b = r < 4 ? 0 : r < 6 ? 1 : uint8_t(x >> 24);
  }
  const uint8_t* p = d.data();
  const uint8_t* end = d.data() + d.size();
  // Starting at each offset in turn tests the skipping scan from every phase, down to a range of
  // just four bytes.
  for (const uint8_t* q = p; q + 4 <= end; ++q) {
    const uint8_t* naive = nullptr;
    for (const uint8_t* s = q; s + 4 <= end; ++s)
      if (s[0] == 0 && s[1] == 0 && s[2] == 1) {
        naive = s;
        break;
      }
    ASSERT_EQ(FindStartCode(q, end), naive) << (q - p);
  }
}

TEST(PsPrimitives, TimeStampTable) {
  struct Case {
    uint64_t value;
    std::array<uint8_t, 5> bytes;
  };
  // The 33 bits are split 3, 15 and 15, each group followed by a marker bit of 1. For 90000 the
  // middle group is 90000 >> 15 = 2, stored as 2 << 1 | 1 = 0x05. The remaining 24464 gives 24464
  // >> 7 = 0xBF, and the last 16 becomes 16 << 1 | 1 = 0x21.
  const Case cases[] = {
      {0, {0x01, 0x00, 0x01, 0x00, 0x01}},
      {(uint64_t(1) << 33) - 1, {0x0F, 0xFF, 0xFF, 0xFF, 0xFF}},
      {uint64_t(1) << 33, {0x01, 0x00, 0x01, 0x00, 0x01}},  // bits above 32 dropped
      {90000, {0x01, 0x00, 0x05, 0xBF, 0x21}},
      {0x123456789ull & ((uint64_t(1) << 33) - 1), {0x09, 0x8D, 0x15, 0xCF, 0x13}},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 5> out{};
    EXPECT_EQ(WriteTimeStamp(out.data(), c.value), 5);
    EXPECT_EQ(out, c.bytes) << c.value;
    // Starts nonzero so that the zero cases pass only if the reader really stores a result.
    uint64_t back = 1;
    ReadTimeStamp(out.data(), &back);
    EXPECT_EQ(back, c.value & ((uint64_t(1) << 33) - 1));
    // Prefix nibble and marker bits do not change the value read.
    out[0] |= 0x30;
    out[2] &= 0xFE;
    ReadPesTimeStamp(out.data(), &back);
    EXPECT_EQ(back, c.value & ((uint64_t(1) << 33) - 1));
  }
  const uint8_t ts[5] = {0x21, 0, 1, 0, 1};
  ReadTimeStamp(ts, nullptr);  // null result: nothing happens
}

TEST(PsPrimitives, ScrTable) {
  struct Case {
    uint64_t base, ext;
    bool pack;  // WritePackScr (bit 32 cleared) rather than WriteScr
    std::array<uint8_t, 6> bytes;
  };
  const uint64_t two32 = uint64_t(1) << 32;
  // The 9-bit extension straddles the last two bytes. For 299, the top two bits (299 >> 7 = 2) end
  // byte 4, and the low seven (43) make 43 << 1 | 1 = 0x57. Base bit 32 is 0x20 in the first byte,
  // which is why 0x44 turns into 0x64 for two32.
  const Case cases[] = {
      {0, 0, false, {0x44, 0x00, 0x04, 0x00, 0x04, 0x01}},
      {two32, 0, true, {0x44, 0x00, 0x04, 0x00, 0x04, 0x01}},
      {two32 - 1, 299, true, {0x5F, 0xFF, 0xFF, 0xFF, 0xFE, 0x57}},
      {two32, 0, false, {0x64, 0x00, 0x04, 0x00, 0x04, 0x01}},
      {(uint64_t(1) << 33) - 1, 511, false, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 6> out{};
    EXPECT_EQ(c.pack ? WritePackScr(out.data(), c.base, c.ext) : WriteScr(out.data(), c.base, c.ext), 6);
    EXPECT_EQ(out, c.bytes) << c.base << "/" << c.ext;
    uint64_t base = 0, ext = 0;
    DecodeScr(out.data(), &base, &ext);
    // With bit 32 cleared, two32 reads back as 0 while two32 - 1 is unchanged.
    EXPECT_EQ(base, c.pack ? c.base % two32 : c.base);
    EXPECT_EQ(ext, c.ext);
    // One base unit is 300 ticks, so base 1 with extension 5 would be 305.
    EXPECT_EQ(ReadScrTicks(out.data()), int64_t(base * 300 + ext));
  }
}

TEST(PsPrimitives, DecodeScrIgnoresPrefixAndMarkers) {
  const uint8_t withMarkers[6] = {0x64, 0x00, 0x04, 0x00, 0x04, 0x01};
  const uint8_t noMarkers[6] = {0x20, 0x00, 0x00, 0x00, 0x00, 0x00};
  for (const uint8_t* p : {withMarkers, noMarkers}) {
    // ext starts at 7 so that a reader which leaves it alone is caught.
    uint64_t base = 0, ext = 7;
    DecodeScr(p, &base, &ext);
    EXPECT_EQ(base, uint64_t(1) << 32);
    EXPECT_EQ(ext, 0u);
    ReadPackScr(p, &base, nullptr);
    EXPECT_EQ(base, uint64_t(1) << 32);
    ReadPackScr(p, nullptr, nullptr);
  }
}

// The first byte is 0010, the top three bits of the value, then a marker: 0x21 for zero and 0x2F
// when all three bits are set. ReadTimeStamp takes the value back because it ignores the prefix.
TEST(PsPrimitives, Mpeg1ScrHasPrefix0010) {
  uint8_t out[5] = {};
  EXPECT_EQ(WriteMpeg1Scr(out, 0), 5);
  EXPECT_EQ(Bytes(out, out + 5), (Bytes{0x21, 0x00, 0x01, 0x00, 0x01}));
  EXPECT_EQ(WriteMpeg1PackScr(out, (uint64_t(1) << 33) - 1), 5);
  EXPECT_EQ(Bytes(out, out + 5), (Bytes{0x2F, 0xFF, 0xFF, 0xFF, 0xFF}));
  uint64_t back = 0;
  ReadTimeStamp(out, &back);
  EXPECT_EQ(back, (uint64_t(1) << 33) - 1);
}

// Width and height are 12 bits each, packed into the three bytes after the B3 code: 2D 01 E0
// splits into 0x2D0 = 720 and 0x1E0 = 480.
TEST(PsPrimitives, FindSequenceHeaderSizeTable) {
  struct Case {
    Bytes data;
    int found, width, height;
  };
  const std::vector<Case> cases = {
      {{0, 0, 1, 0xB3, 0x2D, 0x01, 0xE0}, 1, 720, 480},
      {{0, 0, 1, 0xB3, 0x16, 0x00, 0xF0, 0x13}, 1, 352, 240},
      {{0, 0, 1, 0xB3, 0x2D, 0x02, 0x40}, 1, 720, 576},
      // a pack header and a PES header before it
      {{0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0, 1, 0xE0, 0, 0, 0x81, 0x80, 5, 0x21, 0, 1, 0, 1, 0, 0, 1, 0xB3,
        0x16, 0x01, 0x20},
       1, 352, 288},
      {{0, 0, 1, 0xB8, 0x2D, 0x01, 0xE0}, 0, -1, -1},
      {{0, 0, 1, 0xB3, 0x2D, 0x01}, 0, -1, -1},  // size bytes cut
      {{0, 0, 1, 0xE0}, 0, -1, -1},
      {{}, 0, -1, -1},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Bytes& d = cases[i].data;
    auto p = ExactCopy(d, d.size());
    // These must still be -1 after a miss, which proves the outputs are written only on success.
    int w = -1, h = -1;
    EXPECT_EQ(FindSequenceHeaderSize(p.get(), p.get() + d.size(), &w, &h), cases[i].found) << i;
    EXPECT_EQ(w, cases[i].width) << i;
    EXPECT_EQ(h, cases[i].height) << i;
    EXPECT_EQ(FindSequenceHeaderSize(p.get(), p.get() + d.size(), nullptr, nullptr), cases[i].found) << i;
  }
}

TEST(PsPrimitives, SequenceHeaderTruncatedAtEveryLengthStaysInBounds) {
  const Bytes full = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8, 0, 0, 1, 0xE0, 0x07, 0xEC,
                      0x81, 0x80, 0x05, 0x21, 0, 1, 0, 1, 0, 0, 1, 0xB3, 0x2D, 0x01, 0xE0, 0x24};
  for (size_t n = 0; n <= full.size(); ++n) {
    auto p = ExactCopy(full, n);
    int w = 0, h = 0;
    const int found = FindSequenceHeaderSize(p.get(), p.get() + n, &w, &h);
    // The B3 code occupies bytes 28 to 31 and the size bytes 32 to 34, so 35 bytes is the shortest
    // prefix that can succeed. The PES length of 0x07EC reaches far beyond the buffer and must not
    // prevent the hit.
    EXPECT_EQ(found, n >= 35 ? 1 : 0) << n;
    if (found) {
      EXPECT_EQ(w, 720);
      EXPECT_EQ(h, 480);
    }
  }
}

}  // namespace
