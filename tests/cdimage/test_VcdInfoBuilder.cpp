/*
 * Checks the binary files that VcdInfoBuilder makes for Video CDs and Super Video CDs, comparing
 * single fields and whole byte runs at fixed offsets. Each test describes the tracks with Track(),
 * hands them to a builder through AddTrack, and mostly lets Files produce every output at once.
 * SetKind, where a test uses it, comes before the tracks. Sector numbers in the records start at
 * the first builder track, which is CD track 2, while the files hold disc addresses 150 sectors
 * higher.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cdimage/VcdInfoBuilder.h"

namespace {

// Copies the entry sectors without a bound check, so the list has to fit the record's fixed array.
// An empty list leaves entryCount at 0, which a test then sets by hand.
VcdTrackRecord Track(std::vector<uint32_t> entries, uint32_t length, uint32_t kind = 2) {
  VcdTrackRecord r;
  for (size_t i = 0; i < entries.size(); ++i) r.entries[i] = entries[i];
  r.entryCount = uint32_t(entries.size());
  r.length = length;
  r.videoKind = kind;
  return r;
}

// Reads n bytes with the most significant first. The result has 32 bits, so with n above 4 the
// leading bytes would be shifted out; at + n must lie inside the buffer.
uint32_t bytes_of(const std::vector<uint8_t>& b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | b[at + i];
  return v;
}

uint16_t Be16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

// Holds one complete set of outputs, built in the constructor, so a track added to the builder
// afterwards does not show here. The play list buffer is given exactly PsdSize() bytes, and each
// build must report the full size it filled.
struct Files {
  std::vector<uint8_t> info = std::vector<uint8_t>(2048), entries = std::vector<uint8_t>(2048),
                       tracks = std::vector<uint8_t>(2048), lot = std::vector<uint8_t>(65536), psd;
  explicit Files(const VcdInfoBuilder& b) : psd(b.PsdSize()) {
    EXPECT_EQ(b.BuildInfo(info.data(), info.size()), 2048u);
    EXPECT_EQ(b.BuildEntries(entries.data(), entries.size()), 2048u);
    EXPECT_EQ(b.BuildTracks(tracks.data(), tracks.size()), 2048u);
    EXPECT_EQ(b.BuildLot(lot.data(), lot.size()), 65536u);
    EXPECT_EQ(b.BuildPsd(psd.data(), psd.size()), psd.size());
  }
};

// Even without tracks there is an 8-byte end list. It takes list number 1 at offset 0, and the
// list table marks the following slot as unused with 0xFFFF.
TEST(VcdInfoBuilder, NoTracks) {
  VcdInfoBuilder b(false);
  Files f(b);
  const std::vector<uint8_t> head = {'V', 'I', 'D', 'E', 'O', '_', 'C', 'D', 2, 0};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), f.info.begin()));
  EXPECT_EQ(std::string(f.info.begin() + 10, f.info.begin() + 26), std::string(16, ' '));
  EXPECT_EQ(Be16(f.info, 26), 1);
  EXPECT_EQ(Be16(f.info, 28), 1);
  EXPECT_EQ(bytes_of(f.info, 44, 4), 8u);
  EXPECT_EQ(f.info[51], 8);
  EXPECT_EQ(Be16(f.info, 52), 1);  // only the end list
  EXPECT_EQ(std::string(f.entries.begin(), f.entries.begin() + 8), "ENTRYVCD");
  EXPECT_EQ(f.entries[8], 2);
  EXPECT_EQ(Be16(f.entries, 10), 0);
  ASSERT_EQ(f.psd.size(), 8u);
  EXPECT_EQ(f.psd, (std::vector<uint8_t>{0x1F, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Be16(f.lot, 0), 0);
  EXPECT_EQ(Be16(f.lot, 2), 0);
  EXPECT_EQ(Be16(f.lot, 4), 0xFFFF);
}

TEST(VcdInfoBuilder, OneTrackOfOneEntry) {
  VcdInfoBuilder b(false);
  ASSERT_TRUE(b.AddTrack(Track({0}, 300)));
  EXPECT_EQ(b.ListSize(), 24u);
  Files f(b);
  ASSERT_EQ(f.psd.size(), 32u);
  // The play list has 20 bytes before its selections and 2 for each of them: 22 for one entry,
  // rounded up to 24. Offsets are stored in units of 8 bytes, so the 3 in it points to byte 24,
  // where the end list starts.
  const std::vector<uint8_t> list = {0x18, 0, 1, 1, 0, 1, 0xFF, 0xFF, 0, 3, 0, 0,
                                     0xFF, 0xFF, 0, 3, 0, 1, 0, 100, 0, 0, 0, 0,
                                     0x1F, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(f.psd, list);
  EXPECT_EQ(Be16(f.lot, 0), 0);
  EXPECT_EQ(Be16(f.lot, 2), 0);
  EXPECT_EQ(Be16(f.lot, 4), 3);
  EXPECT_EQ(Be16(f.lot, 6), 0xFFFF);
  EXPECT_EQ(bytes_of(f.info, 44, 4), 32u);
  EXPECT_EQ(Be16(f.info, 52), 2);
  // Sector 0 of the first builder track: CD track 2 at 00:02:00.
  EXPECT_EQ(Be16(f.entries, 10), 1);
  // Track number, minute, second and frame take one BCD byte each; entry sector 0 becomes address
  // 150, which is 2 seconds of 75 frames.
  EXPECT_EQ(bytes_of(f.entries, 12, 4), 0x02000200u);
}

TEST(VcdInfoBuilder, MaxListIdFollowsTheEntryCount) {
  VcdInfoBuilder b(false);
  ASSERT_TRUE(b.AddTrack(Track({0, 1000, 2000}, 3000)));
  ASSERT_TRUE(b.AddTrack(Track({3152}, 500)));
  Files f(b);
  EXPECT_EQ(Be16(f.info, 52), 5);  // four play lists and the end list
  // Four entries need 20 + 4 * 2 = 28 bytes, rounded up to 32; every list has this size because
  // each selects among all entries.
  EXPECT_EQ(b.ListSize(), 32u);
  // Entries track by track; the second track is CD track 3.
  EXPECT_EQ(bytes_of(f.entries, 12 + 4 * 2, 4), 0x02002850u);  // 2150 = 00:28:50
  EXPECT_EQ(bytes_of(f.entries, 12 + 4 * 3, 4), 0x03004402u);  // 3302 = 00:44:02
  // Each list selects every entry; the last one's next is the end list.
  EXPECT_EQ(f.psd[3 * 32 + 2], 4);
  // The end list follows four lists of 32 bytes: 128 / 8 = 16.
  EXPECT_EQ(Be16(f.psd, 3 * 32 + 8), 16);
  EXPECT_EQ(f.psd[4 * 32], 0x1F);
}

TEST(VcdInfoBuilder, TrackAndEntryLimits) {
  VcdInfoBuilder b(true);
  // Starts stay far below the address limit and the entries below 255, so the refusal after the
  // loop comes from the track count alone.
  for (int i = 0; i < 99; ++i) ASSERT_TRUE(b.AddTrack(Track({uint32_t(i * 1000)}, 500))) << i;
  EXPECT_FALSE(b.AddTrack(Track({200000}, 500)));
  EXPECT_EQ(b.TrackCount(), 99u);

  VcdInfoBuilder e(false);
  VcdTrackRecord many = Track({}, 100000);
  // Only the count matters for this limit, so the entry sectors are not filled in.
  many.entryCount = 200;
  EXPECT_TRUE(e.AddTrack(many));
  EXPECT_FALSE(e.AddTrack(many));  // 400 selections do not fit one byte
  many.entryCount = 55;
  // 200 + 55 = 255 just fits, which also shows that the refused record added nothing to the total.
  EXPECT_TRUE(e.AddTrack(many));
  EXPECT_EQ(e.EntryCount(), 255u);
  many.entryCount = 0;
  // A count of 0 would not exceed the limit, so this refusal is for the missing entry itself.
  EXPECT_FALSE(e.AddTrack(many));
  VcdInfoBuilder late(false);
  EXPECT_FALSE(late.AddTrack(Track({450000 - 150}, 10)));  // past 99:59:74
  // 449849 + 150 = 449999, the last address that two BCD digits of minutes can express.
  EXPECT_TRUE(late.AddTrack(Track({450000 - 151}, 10)));
}

// Each buffer size is one byte short of what the build needs; for the play lists that is 24 + 8 =
// 32. The 0xAA fill shows that a refused build leaves the first byte alone.
TEST(VcdInfoBuilder, ShortBuffersAreRefused) {
  VcdInfoBuilder b(false);
  ASSERT_TRUE(b.AddTrack(Track({0}, 300)));
  std::vector<uint8_t> buf(65536, 0xAA);
  EXPECT_EQ(b.BuildInfo(buf.data(), 2047), 0u);
  EXPECT_EQ(b.BuildEntries(buf.data(), 2047), 0u);
  EXPECT_EQ(b.BuildTracks(buf.data(), 2047), 0u);
  EXPECT_EQ(b.BuildLot(buf.data(), 65535), 0u);
  EXPECT_EQ(b.BuildPsd(buf.data(), 31), 0u);
  EXPECT_EQ(buf[0], 0xAA);
}

// The Super Video CD files in the layout that readers take: INFO version 1,
// TRACKS content bytes packed from bit 0 (one audio stream, NTSC or PAL).
TEST(VcdInfoBuilder, SuperVcdInfoAndTracks) {
  VcdInfoBuilder b(true);
  b.SetKind(true, 2, 0);
  ASSERT_TRUE(b.AddTrack(Track({0}, 300, 2)));
  ASSERT_TRUE(b.AddTrack(Track({452}, 300, 1)));
  Files f(b);
  EXPECT_EQ(std::string(f.info.begin(), f.info.begin() + 8), "SUPERVCD");
  EXPECT_EQ(f.info[8], 1);
  EXPECT_EQ(f.info[9], 0);
  // One bit per builder track from bit 0, so the second track sets 1 << 1.
  EXPECT_EQ(f.info[30], 0x02);  // track 2 of the builder is PAL
  EXPECT_EQ(f.entries[8], 1);
  const std::vector<uint8_t> tracks = {'T', 'R', 'A', 'C', 'K', 'S', 'V', 'D', 1, 0, 2,
                                       0, 0, 0, 0, 0, 0, 0x0D, 0x1D, 0};
  EXPECT_TRUE(std::equal(tracks.begin(), tracks.end(), f.tracks.begin()));
}

TEST(VcdInfoBuilder, VersionOneVideoCdLeavesTheListFieldsEmpty) {
  VcdInfoBuilder b(false);
  b.SetKind(false, 1, 1);
  ASSERT_TRUE(b.AddTrack(Track({0}, 300, 1)));
  Files f(b);
  EXPECT_EQ(f.info[8], 1);
  EXPECT_EQ(f.info[9], 1);
  // This range covers the play list size at 44 and the list count at 52, and byte 30, where the
  // Super Video CD test sees a bit for a track of kind 1.
  for (size_t i = 30; i < 54; ++i) EXPECT_EQ(f.info[i], 0) << i;
  EXPECT_EQ(f.entries[8], 1);
}

// Msf takes the disc address with the 150 sectors already added and writes BCD: 449999 is 99 *
// 4500 + 59 * 75 + 74, giving 0x99, 0x59, 0x74.
TEST(VcdInfoBuilder, Msf) {
  struct Case {
    uint32_t sector;
    uint8_t m, s, f;
  } cases[] = {{150, 0, 2, 0}, {4500, 1, 0, 0}, {449999, 0x99, 0x59, 0x74}, {74, 0, 0, 0x74}};
  for (const Case& c : cases) {
    uint8_t msf[3];
    VcdInfoBuilder::Msf(c.sector, msf);
    EXPECT_EQ(msf[0], c.m) << c.sector;
    EXPECT_EQ(msf[1], c.s) << c.sector;
    EXPECT_EQ(msf[2], c.f) << c.sector;
  }
}

}  // namespace
