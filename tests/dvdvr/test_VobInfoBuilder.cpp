// The VOB information of a recording: VOBU entries, time entries every 10
// seconds of video at 60 and 50 fields, and the attribute operations.
#include <gtest/gtest.h>

#include "dvdvr/VobInfoBuilder.h"

namespace {

// A VOB of n VOBUs of the given fields and 100 sectors each.
VobInfoBuilder VobOf(int n, uint64_t fields, uint8_t tvSystem) {
  VobInfoBuilder b;
  b.SetTvSystem(tvSystem);
  uint64_t tick = tvSystem ? 1800 : 1501;  // 90 kHz ticks per field, rounded up for 59.94
  b.BeginVob(16, 5000);
  for (int i = 0; i < n; ++i) {
    uint64_t t = 5000 + uint64_t(i) * fields * tick;
    b.AddVobu(16 + 100 * i, 16 + 100 * (i + 1), t, t + fields * tick, 20);
  }
  b.BuildTimeMap(16 + 100 * n, 5000 + n * fields * tick);
  return b;
}

TEST(VobInfoBuilder, TimeEntriesEveryTenSeconds) {
  struct Case {
    const char* name;
    uint8_t tvSystem;
    uint64_t fields;
    int vobus;
    std::vector<VrTimeEntry> expected;
  };
  const Case kCases[] = {
      {"three VOBUs", 0, 30, 3, {{1, 0, 0}}},
      {"VOBU 21 at 60 fields", 0, 30, 25, {{1, 0, 0}, {21, 0, 2000}}},
      {"VOBU 21 at 50 fields", 1, 24, 25, {{1, 0, 0}, {21, 20, 2000}}},
      {"the sum goes on from the rest", 1, 24, 42, {{1, 0, 0}, {21, 20, 2000}, {42, 16, 4100}}},
  };
  for (const Case& c : kCases) {
    VobInfoBuilder b = VobOf(c.vobus, c.fields, c.tvSystem);
    ASSERT_EQ(b.vobuEntries.size(), size_t(c.vobus)) << c.name;
    EXPECT_EQ(b.vobuEntries[0].Duration(), c.fields) << c.name;
    EXPECT_EQ(b.vobuEntries[0].Sectors(), 100u) << c.name;
    EXPECT_EQ(b.timeUnit, c.tvSystem ? 500u : 600u) << c.name;
    EXPECT_EQ(b.timeEntries, c.expected) << c.name;
  }
}

TEST(VobInfoBuilder, VobuEntriesKeepSixAndTenBits) {
  VobInfoBuilder b;
  b.BeginVob(0, 0);
  b.AddVobu(0, 1030, 0, 70 * 1501, 0);      // 70 fields, 1030 sectors, no reference
  b.AddVobu(1030, 1040, 70 * 1501, 71 * 1501, 50);  // reference beyond the VOBU
  b.AddVobu(1040, 1100, 71 * 1501, 72 * 1501, 9);
  b.BuildTimeMap(1090, 72 * 1501);  // the last VOBU is cut at the VOB's end
  ASSERT_EQ(b.vobuEntries.size(), 3u);
  EXPECT_EQ(b.vobuEntries[0].Duration(), 70u & 0x3F);
  EXPECT_EQ(b.vobuEntries[0].Sectors(), 1030u & 0x3FF);
  EXPECT_EQ(b.vobuEntries[0].reference, 0);
  EXPECT_EQ(b.vobuEntries[1].reference, 11) << "VOBU size + 1";
  EXPECT_EQ(b.vobuEntries[2].reference, 10);
  EXPECT_EQ(b.vobuEntries[2].Sectors(), 50u);
}

TEST(VobInfoBuilder, AttributeOperations) {
  VobInfoBuilder b;
  b.SetAc3Audio(11);
  EXPECT_EQ(b.audioAttribute, (std::array<uint8_t, 3>{0x00, 0xC1, 11}));
  b.SetMpegAudio(7);
  EXPECT_EQ(b.audioAttribute, (std::array<uint8_t, 3>{0x40, 0x01, 7}));
  b.SetLpcmAudio();
  EXPECT_EQ(b.audioAttribute, (std::array<uint8_t, 3>{0x80, 0x01, 14}));
  b.SetAudioAttributeCode(8);
  b.SetAudioAttributeCode(10);
  EXPECT_EQ(b.audioAttribute[1], 0x01);
  b.SetAudioAttributeCode(9);
  EXPECT_EQ(b.audioAttribute[1], 0x09);
  struct { uint32_t code, bits; } kResolutions[] = {{6, 0}, {7, 0}, {13, 5}, {2, 2}};
  for (auto r : kResolutions) {
    b.SetResolution(r.code);
    EXPECT_EQ((b.videoAttribute >> 3) & 7, r.bits) << r.code;
  }
  b.SetTvSystem(1);
  EXPECT_EQ(b.GetTvSystem(), 1);
  EXPECT_EQ(b.videoAttribute & 0xC000, 0x4000);
}

}  // namespace
