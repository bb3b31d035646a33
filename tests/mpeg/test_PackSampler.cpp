/*
 * Runs PackSampler over DVD and VCD fixtures and checks how it cuts a stream into samples and
 * which of them it marks as sync points. Samples point into the caller's buffer, so that buffer
 * has to outlive them. DVD samples sync at navigation packs and VCD samples at sequence headers.
 * Next hands out one sample at a time until it returns false, and All gathers them into a list.
 */
#include "support/PackSampler.h"

#include <gtest/gtest.h>

#include "FixtureFile.h"

namespace {

TEST(PackSampler, DvdStreamOnePackPerSampleSyncAtNavigationPacks) {
  const std::vector<uint8_t> file = ReadFixture("dvd_ntsc_ac3.mpg");
  ASSERT_EQ(file.size() % 2048, 0u);
  PackSampler sampler(file.data(), file.size(), PackSampler::kDvdPack);
  const auto samples = sampler.All();
  ASSERT_EQ(samples.size(), file.size() / 2048);
  size_t syncs = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(samples[i].size, 2048u);
    EXPECT_EQ(samples[i].data, file.data() + i * 2048);
    EXPECT_EQ(samples[i].sync, PackSampler::IsNavPack(samples[i].data, 2048)) << i;
    syncs += samples[i].sync;
  }
  EXPECT_EQ(syncs, 6u);  // the fixture's VOBUs
  EXPECT_TRUE(samples[0].sync);
}

TEST(PackSampler, GatheredPacksLeaveNavigationPacksAlone) {
  const std::vector<uint8_t> file = ReadFixture("dvd_pal_mp2.mpg");
  PackSampler sampler(file.data(), file.size(), PackSampler::kDvdPack, 8);
  // The running total doubles as the expected offset of the next sample, so a gap, an overlap or a
  // change of order fails at once.
  size_t total = 0, navs = 0;
  for (PackSampler::Sample s; sampler.Next(s);) {
    EXPECT_EQ(s.data, file.data() + total);
    EXPECT_LE(s.packCount, 8u);
    if (s.sync) {
      EXPECT_EQ(s.packCount, 1u);
      ++navs;
    }
    // Starts at 1 because the first pack of a sync sample is itself the navigation pack.
    for (size_t k = 1; k < s.packCount; ++k) EXPECT_FALSE(PackSampler::IsNavPack(s.data + k * 2048, 2048));
    total += s.size;
  }
  EXPECT_EQ(total, file.size());
  EXPECT_EQ(navs, 6u);
}

TEST(PackSampler, VcdPacksOf2324SyncAtSequenceHeaders) {
  const std::vector<uint8_t> file = ReadFixture("vcd_ntsc.mpg");
  ASSERT_EQ(file.size() % 2324, 0u);
  PackSampler sampler(file.data(), file.size(), PackSampler::kVcdPack);
  const auto samples = sampler.All();
  ASSERT_EQ(samples.size(), file.size() / 2324);
  size_t syncs = 0;
  for (const auto& s : samples) {
    EXPECT_EQ(s.size, 2324u);
    syncs += s.sync;
  }
  EXPECT_GT(syncs, 0u);
  EXPECT_FALSE(samples[0].sync);  // system header and padding only
  EXPECT_TRUE(samples[1].sync);   // the first sequence header
}

TEST(PackSampler, ShortTailAndEmptyInput) {
  // One whole pack of zeros and 100 bytes more: the tail comes out as a short sample and is not
  // dropped.
  std::vector<uint8_t> data(2048 + 100, 0);
  PackSampler sampler(data.data(), data.size(), PackSampler::kDvdPack);
  const auto samples = sampler.All();
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[1].size, 100u);
  EXPECT_FALSE(samples[1].sync);
  // A null buffer yields no samples, even with a nonzero size.
  PackSampler none(nullptr, 10, PackSampler::kDvdPack);
  PackSampler::Sample s;
  EXPECT_FALSE(none.Next(s));
}

}  // namespace
