// The audio bit-rate code that the DVD-VR audio attribute carries, from the
// first audio packet of a pack.
#include <gtest/gtest.h>

#include <vector>

#include "dvdvideo/writer/ProbePack.h"
#include "platform/ByteOrder.h"

namespace {

// An MPEG-2 pack whose first packet is stream `id` with `payload` after a
// PES header of 5 data bytes.
std::vector<uint8_t> Pack(uint8_t id, std::vector<uint8_t> payload) {
  std::vector<uint8_t> p(2048, 0);
  bytes::PutBe32(p.data(), 0x000001BA);
  p[4] = 0x44;
  p[13] = 0xF8;
  bytes::PutBe32(p.data() + 14, 0x00000100 | id);
  bytes::PutBe16(p.data() + 18, 2048 - 20);
  p[20] = 0x81;
  p[21] = 0x80;
  p[22] = 5;
  std::copy(payload.begin(), payload.end(), p.begin() + 28);
  return p;
}

TEST(AudioRateCode, FromTheFirstAudioFrame) {
  struct Case {
    const char* name;
    std::vector<uint8_t> pack;
    uint32_t code;
  };
  const Case kCases[] = {
      {"Layer II 192 kbit/s", Pack(0xC0, {0xFF, 0xFD, 0xA4, 0x00}), 7},
      {"Layer II free format", Pack(0xC0, {0xFF, 0xFD, 0x04, 0x00}), 15},
      {"Layer I 288 kbit/s", Pack(0xC0, {0xFF, 0xFF, 0x94, 0x00}), 15},
      {"no MPEG frame header", Pack(0xC0, {0x12, 0x34, 0x56, 0x00}), 0},
      {"AC-3 code 28, 384 kbit/s", Pack(0xBD, {0x80, 1, 0, 1, 0x0B, 0x77, 0, 0, 28}), 11},
      {"AC-3 code 4, 48 kbit/s", Pack(0xBD, {0x80, 1, 0, 1, 0x0B, 0x77, 0, 0, 4}), 15},
      {"AC-3 without its sync word", Pack(0xBD, {0x80, 1, 0, 1, 0x0B, 0x78, 0, 0, 28}), 0},
      {"LPCM", Pack(0xBD, {0xA0, 1, 0, 1, 0x0B, 0x77, 0, 0, 28}), 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(ProbeAudioRateCode(c.pack.data(), c.pack.size()), c.code) << c.name;
  // Cut packs are read only as far as they go.
  const std::vector<uint8_t> ac3 = Pack(0xBD, {0x80, 1, 0, 1, 0x0B, 0x77, 0, 0, 28});
  for (size_t n = 0; n < 37; ++n) {
    std::vector<uint8_t> cut(ac3.begin(), ac3.begin() + ptrdiff_t(n));
    EXPECT_EQ(ProbeAudioRateCode(cut.data(), cut.size()), 0u) << n;
  }
}

}  // namespace
