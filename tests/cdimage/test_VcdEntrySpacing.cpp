#include <gtest/gtest.h>

#include <vector>

#include "cdimage/VcdFinalizeJob.h"
#include "cdimage/VcdInfoBuilder.h"
#include "cdimage/VcdWriter.h"

namespace {

TEST(VcdEntrySpacing, EntriesOfATrack) {
  struct Case {
    uint32_t length;
    uint64_t spacing;
    uint32_t entries;
  } cases[] = {{100000, 45000, 3},  {90001, 45000, 3}, {90000, 45000, 2}, {45000, 45000, 1},
               {100000, VcdWriter::kOneEntryPerTrack, 1}, {100000, 0, 1},   {100000, 1, 100000}};
  for (const Case& c : cases) EXPECT_EQ(VcdFinalizeJob::EntriesOf(c.length, c.spacing), c.entries) << c.length;
}

// Too many entry points are thinned by a wider spacing that still reaches
// the end of every track: never more than the play lists can select, never
// fewer tracks' tails covered.
TEST(VcdEntrySpacing, WidenedToTheLimitWithoutDroppingTheTail) {
  const std::vector<uint32_t> one = {400000};  // 89 minutes at 1-minute entries
  const uint64_t s = VcdFinalizeJob::SpacingWithin(4500, one, VcdInfoBuilder::kMaxEntries);
  EXPECT_EQ(s, 4500u);  // 89 entries fit
  const uint64_t tight = VcdFinalizeJob::SpacingWithin(100, one, VcdInfoBuilder::kMaxEntries);
  EXPECT_LE(VcdFinalizeJob::EntriesOf(400000, tight), 255u);
  EXPECT_GT(VcdFinalizeJob::EntriesOf(400000, tight - 1), 255u);  // the narrowest that fits
  // The last entry lies in the last spacing of the track.
  const uint32_t n = VcdFinalizeJob::EntriesOf(400000, tight);
  EXPECT_GT((n - 1) * tight + tight, 400000u - 1);

  const std::vector<uint32_t> many(98, 30000);
  const uint64_t wide = VcdFinalizeJob::SpacingWithin(1000, many, VcdInfoBuilder::kMaxEntries);
  uint32_t total = 0;
  for (uint32_t l : many) total += VcdFinalizeJob::EntriesOf(l, wide);
  EXPECT_LE(total, 255u);
  EXPECT_GE(total, 98u);
  EXPECT_EQ(VcdFinalizeJob::SpacingWithin(VcdWriter::kOneEntryPerTrack, many, 255), VcdWriter::kOneEntryPerTrack);
}

}  // namespace
