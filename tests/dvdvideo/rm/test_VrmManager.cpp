// The recording manager's records: the default image and its save date, the
// placing of new titles over older ones, the chapter entries, and the files
// read back from a disc (short, inconsistent and corrupted ones refused).
#include <gtest/gtest.h>

#include <utility>

#include <cstring>
#include <string>
#include <vector>

#include "dvdvideo/rm/VrmManager.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"

namespace {

struct Range {
  uint32_t first, last;
};

class VrmManagerTest : public ::testing::Test {
 protected:
  // Sunday 27 December 2026, 21:05:09.
  void SetUp() override { Clock::Instance().SetFixed(2026, 12, 27, 21, 5, 9); }
  void TearDown() override { Clock::Instance().Reset(); }

  static std::vector<uint8_t> Image(VrmManager& m) {
    std::vector<uint8_t> b(VrmManager::kImageSize);
    EXPECT_EQ(m.Serialize(b.data(), b.size()), VrmManager::kImageSize);
    return b;
  }
  static std::string Name(const VrmManager& m, uint32_t t) {
    char buf[256] = {};
    if (!m.GetTitleName(t, buf, sizeof buf)) return "<none>";
    return std::string(buf, strnlen(buf, sizeof buf));
  }
  static std::vector<Range> Ranges(const VrmManager& m) {
    std::vector<Range> out;
    for (uint32_t t = 1; t < m.GetRecordCount(); ++t) {
      const uint8_t* r = m.GetTitleRecord(t);
      out.push_back({bytes::GetBe32(r + 56), bytes::GetBe32(r + 28)});
    }
    return out;
  }
  // A title of one chapter whose entry lies at its first sector.
  static void Record(VrmManager& m, uint32_t first, uint32_t last, uint32_t reservedLast, uint8_t cellId = 1) {
    ASSERT_TRUE(m.AddChapterEntry(cellId, 7, first, 10));
    ASSERT_TRUE(m.AddTitle(first, last, reservedLast, 1, 1));
  }
};

TEST_F(VrmManagerTest, DefaultImageAndSaveDate) {
  VrmManager m;
  std::vector<uint8_t> b = Image(m);
  std::vector<uint8_t> want(VrmManager::kImageSize, 0);
  std::memcpy(&want[0], "DVDVRMANAGER", 12);
  want[31] = 16;
  want[33] = 0x10;
  want[64] = 0xC0;
  // 2026, Sunday with month 12, day 27, 21:05:09
  const uint8_t date[] = {0x20, 0x26, 0x12, 0x27, 0x00, 0x21, 0x05, 0x09};
  std::memcpy(&want[71], date, sizeof date);
  want[124] = 0x11;
  want[126] = 0x12;
  std::memcpy(&want[256], "QUILLOTREX", 10);
  std::memcpy(&want[288], "IN_PLACE_EDITING", 16);
  std::memcpy(&want[304], "VERSION 1.0", 11);
  want[1024] = 1;
  EXPECT_EQ(b, want);
  EXPECT_EQ(m.GetVideoStandard(), 3);
  EXPECT_EQ(m.GetTitleSetCount(), 1u);
  EXPECT_EQ(m.GetTitleCount(), 2u);  // the free record, listed twice
  EXPECT_EQ(m.Serialize(b.data(), b.size() - 1), 0u);
  EXPECT_EQ(m.Serialize(nullptr, b.size()), 0u);
}

TEST_F(VrmManagerTest, FirstRecordingOnBlankDiscGoldenRecord) {
  VrmManager m;
  ASSERT_TRUE(m.SetVideoStandard(0));
  Record(m, 0, 999, 1007);
  m.SetTitleSetOfTitle(1, 1);
  ASSERT_TRUE(m.SetTitlePlaybackTime(1, 90000ull * 3723 + 3003 * 12));  // 01:02:03 and 12 frames
  EXPECT_EQ(m.GetRecordCount(), 2u);
  std::vector<uint8_t> want(512, 0);
  const uint8_t head[] = {1, 0x00, 0xD0, 0x60, 0, 0, 0, 0x20, 0x26, 0x12, 0x27, 0, 0x21, 0x05, 0x09, 0,
                          0x01, 0x02, 0x03, 0xD2};
  std::memcpy(&want[0], head, sizeof head);
  bytes::PutBe32(&want[28], 999);
  want[32] = 1;
  want[53] = 1;
  bytes::PutBe32(&want[56], 0);
  want[60] = 0x11;
  want[61] = 11;
  want[62] = 0x12;
  std::memcpy(&want[64], "R01 09:05PM", 11);
  want[193] = 1;
  std::memset(&want[195], 0xFF, 98);
  const uint8_t* r = m.GetTitleRecord(1);
  EXPECT_EQ(std::vector<uint8_t>(r, r + 512), want);
  const uint8_t* free = m.GetTitleRecord(2);
  EXPECT_EQ(std::vector<uint8_t>(free, free + 512), std::vector<uint8_t>(512, 0));
  // the chapter entry: cell 1, 1, kind 7 with the VOBU size 10, sector 0
  const uint8_t* e = m.Image() + VrmManager::kChapterEntriesAt;
  const uint8_t entry[] = {1, 1, 0xE0, 10, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(e, e + 8), std::vector<uint8_t>(entry, entry + 8));
  EXPECT_EQ(m.Image()[2048], 1);

  EXPECT_EQ(m.GetNextFreeSector(), 1000u);
  uint32_t first = 7, last = 7;
  ASSERT_TRUE(m.GetTitleSectorRange(2, &first, &last));
  EXPECT_EQ(first, 1000u);
  EXPECT_EQ(last, 0xFFFFFFFFu);
  uint8_t t4[4];
  EXPECT_FALSE(m.GetTitlePlaybackTime(2, t4));  // the free record has none
  EXPECT_TRUE(m.GetTitlePlaybackTime(1, t4));
  EXPECT_TRUE(m.IsTitleEmpty(2));
  EXPECT_FALSE(m.IsTitleEmpty(3));  // title N + 1 is record 1
  EXPECT_EQ(Name(m, 2), "Empty Title");
  EXPECT_EQ(m.GetTitleCount(), 4u);
  EXPECT_EQ(m.GetTitleNumberInSet(3), 3u);
  EXPECT_EQ(m.GetTitleOfTitleSet(1, 3), 3u);
  EXPECT_EQ(m.GetTitleType(1), 0x15);
  EXPECT_EQ(m.GetTitleType(2), 0x17);
}

TEST_F(VrmManagerTest, PlaybackTimeRates) {
  VrmManager m;
  Record(m, 0, 99, 111);
  uint8_t t[4];
  ASSERT_TRUE(m.SetVideoStandard(1));
  m.SetTitlePlaybackTime(1, 90000ull * (10 * 3600 + 59 * 60 + 58) + 3600 * 24);
  m.GetTitlePlaybackTime(1, t);
  EXPECT_EQ(std::vector<uint8_t>(t, t + 4), (std::vector<uint8_t>{0x10, 0x59, 0x58, 0x64}));
  EXPECT_FALSE(m.SetTitlePlaybackTime(2, 1));
}

// Where a new recording lands among the older titles. Sectors of the older
// titles, the new one's (first, last, reservedLast), and the ranges after.
struct PlaceCase {
  const char* name;
  std::vector<Range> before;
  uint32_t first, last, reservedLast;
  std::vector<Range> after;
  std::vector<std::string> names;
};

TEST_F(VrmManagerTest, AddTitlePlacesByItsSectors) {
  const std::vector<PlaceCase> cases = {
      {"blank disc", {}, 0, 999, 1007, {{0, 999}}, {"R01 09:05PM"}},
      {"append", {{0, 999}}, 1000, 1999, 2015, {{0, 999}, {1000, 1999}}, {"R01 09:05PM", "R02 09:05PM"}},
      {"head", {{0, 999}, {1000, 1999}}, 0, 499, 511, {{0, 499}, {512, 999}, {1000, 1999}},
       {"R01 09:05PM", "R01 09:05PM", "R02 09:05PM"}},
      {"inside", {{0, 999}}, 300, 599, 607, {{0, 299}, {300, 599}, {608, 999}},
       {"---R01 09:05PM", "R02 09:05PM", "R01 09:05PM"}},
      {"tail", {{0, 999}}, 500, 1499, 1503, {{0, 499}, {500, 1499}}, {"---R01 09:05PM", "R02 09:05PM"}},
      {"over two", {{0, 999}, {1000, 1999}}, 0, 1499, 1503, {{0, 1499}, {1504, 1999}},
       {"R01 09:05PM", "R02 09:05PM"}},
      {"inside from sector 1", {{0, 999}}, 1, 599, 607, {{1, 599}, {608, 999}},
       {"R01 09:05PM", "R01 09:05PM"}},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    VrmManager m;
    for (size_t i = 0; i < c.before.size(); ++i)
      Record(m, c.before[i].first, c.before[i].last, c.before[i].last, uint8_t(i + 1));
    Record(m, c.first, c.last, c.reservedLast, 9);
    std::vector<Range> got = Ranges(m);
    ASSERT_EQ(got.size(), c.after.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, c.after[i].first) << i;
      EXPECT_EQ(got[i].last, c.after[i].last) << i;
      EXPECT_EQ(Name(m, uint32_t(i + 1)), c.names[i]) << i;
    }
    EXPECT_EQ(m.GetRecordCount(), c.after.size() + 1);
    // Every record's chapter count matches the entries left in its range,
    // so the entry of each title's first chapter is found by summing.
    uint32_t sum = 0;
    for (uint32_t t = 1; t < m.GetRecordCount(); ++t) {
      const uint8_t* r = m.GetTitleRecord(t);
      uint32_t inRange = 0;
      for (uint32_t i = 0; i < m.GetChapterEntryCount(); ++i) {
        const uint32_t s = m.GetChapterEntrySector(i);
        if (s >= got[t - 1].first && s <= got[t - 1].last) ++inRange;
      }
      EXPECT_EQ(r[32], inRange) << t;
      sum += r[32];
    }
    EXPECT_EQ(sum, m.GetChapterEntryCount());
    // What was placed reads back.
    std::vector<uint8_t> image = Image(m);
    EXPECT_TRUE(VrmManager().Parse(image.data(), image.size()));
  }
}

// A tail cut out of an older title begins after the claimed range, also
// when the older title began before the new one.
TEST_F(VrmManagerTest, TailOfEnclosingTitleStartsAfterClaim) {
  VrmManager m;
  Record(m, 0, 999, 999);
  Record(m, 300, 599, 607, 2);
  ASSERT_EQ(m.GetRecordCount(), 4u);
  EXPECT_EQ(bytes::GetBe32(m.GetTitleRecord(3) + 56), 608u);
  // A later recording into the gap before that tail cuts no head off it.
  Record(m, 604, 606, 607, 3);
  std::vector<Range> got = Ranges(m);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2].first, 604u);
  EXPECT_EQ(got[2].last, 606u);
  EXPECT_EQ(got[3].first, 608u);
  EXPECT_EQ(got[3].last, 999u);
  for (const Range& r : got) EXPECT_LE(r.first, r.last);
}

// A claim that ends before the title does is taken up to the title's end,
// so no older title is left ending inside the new one; a backward range is
// refused.
TEST_F(VrmManagerTest, ClaimCoversTheNewTitle) {
  VrmManager m;
  Record(m, 0, 99, 99);
  Record(m, 100, 199, 199, 2);
  EXPECT_FALSE(m.AddTitle(60, 50, 70, 1, 1));
  Record(m, 50, 150, 60, 3);
  std::vector<Range> got = Ranges(m);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].first, 50u);
  EXPECT_EQ(got[1].last, 150u);
  EXPECT_EQ(got[2].first, 151u);
  EXPECT_EQ(got[2].last, 199u);
  std::vector<uint8_t> b = Image(m);
  EXPECT_TRUE(VrmManager().Parse(b.data(), b.size()));
}

// Entries of the overwritten chapters go; those of this recording stay.
TEST_F(VrmManagerTest, OverwrittenChapterEntriesRemovedAndCountsRetaken) {
  VrmManager m;
  ASSERT_TRUE(m.AddChapterEntry(1, 7, 0, 10));
  ASSERT_TRUE(m.AddChapterEntry(2, 3, 500, 10));
  ASSERT_TRUE(m.AddTitle(0, 999, 999, 2, 1));
  ASSERT_TRUE(m.AddChapterEntry(3, 7, 300, 10));
  ASSERT_TRUE(m.AddTitle(300, 599, 607, 1, 1));
  ASSERT_EQ(m.GetChapterEntryCount(), 2u);
  EXPECT_EQ(m.GetChapterEntryCellId(0), 1);
  EXPECT_EQ(m.GetChapterEntryCellId(1), 3);
  EXPECT_EQ(m.GetTitleRecord(1)[32], 1);  // head 0..299
  EXPECT_EQ(m.GetTitleRecord(2)[32], 1);  // the new title
  EXPECT_EQ(m.GetTitleRecord(3)[32], 0);  // tail 608..999 lost its chapter
}

TEST_F(VrmManagerTest, ChapterTableStopsAt253AndCountFollowsIt) {
  VrmManager m;
  for (uint32_t i = 0; i < 253; ++i) ASSERT_TRUE(m.AddChapterEntry(uint8_t(i % 254 + 1), 3, 10 * i, 10));
  EXPECT_FALSE(m.AddChapterEntry(1, 3, 5, 10));
  EXPECT_EQ(m.GetChapterEntryCount(), 253u);
  ASSERT_TRUE(m.AddTitle(0, 9999, 9999, 255, 1));
  EXPECT_EQ(m.GetTitleRecord(1)[32], 253);
  EXPECT_EQ(m.GetPartCount(1), 253u);
  EXPECT_EQ(m.GetChapterEntryCellId(253), 0);
  EXPECT_EQ(m.GetChapterEntrySector(253), 0u);
}

TEST_F(VrmManagerTest, EqualSectorsKeepArrivalOrder) {
  VrmManager m;
  m.AddChapterEntry(1, 3, 50, 1);
  m.AddChapterEntry(2, 3, 20, 1);
  m.AddChapterEntry(3, 3, 50, 1);
  EXPECT_EQ(m.GetChapterEntryCellId(0), 2);
  EXPECT_EQ(m.GetChapterEntryCellId(1), 1);
  EXPECT_EQ(m.GetChapterEntryCellId(2), 3);
}

TEST_F(VrmManagerTest, RecordTableHoldsAt49) {
  VrmManager m;
  for (uint32_t i = 0; i < 48; ++i) Record(m, 100 * i, 100 * i + 99, 100 * i + 99, uint8_t(i + 1));
  EXPECT_EQ(m.GetRecordCount(), 49u);
  Record(m, 4800, 4899, 4899, 49);  // the 49th title takes the free record's place
  EXPECT_EQ(m.GetRecordCount(), 49u);
  EXPECT_FALSE(m.AddTitle(4900, 4999, 4999, 0, 1));  // a 50th is not written
  EXPECT_EQ(m.GetRecordCount(), 49u);
  EXPECT_EQ(bytes::GetBe32(m.GetTitleRecord(49) + 28), 4899u);
  EXPECT_EQ(m.GetNextFreeSector(), 4900u);
}

TEST_F(VrmManagerTest, TitleSetsAndDoubleListing) {
  VrmManager m;
  Record(m, 0, 99, 99);
  ASSERT_TRUE(m.AddChapterEntry(2, 7, 100, 10));
  ASSERT_TRUE(m.AddTitle(100, 199, 199, 1, 2));
  Record(m, 200, 299, 299, 3);
  EXPECT_EQ(m.GetTitleSetCount(), 2u);
  EXPECT_EQ(m.GetTitleSetOfTitle(2), 2u);
  EXPECT_EQ(m.GetTitleCountOfSet(1), 6u);  // records 1, 3 and the free one, twice
  EXPECT_EQ(m.GetTitleCountOfSet(2), 2u);
  uint8_t flag = 9;
  EXPECT_EQ(m.FindTitleOfSet(1, 2, &flag), 3u);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(m.FindTitleOfSet(1, 4, &flag), 1u);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(m.FindTitleOfSet(2, 3, &flag), 255u);
  EXPECT_EQ(m.GetTitleOfTitleSet(1, 4), 5u);  // record 1 in the second listing
  EXPECT_EQ(m.GetTitleNumberInSet(3), 2u);
  EXPECT_EQ(m.GetTitleNumberInSet(4 + 3), 5u);
  m.SetDoubleTitles(0);
  EXPECT_EQ(m.GetTitleCount(), 4u);
  EXPECT_EQ(m.GetTitleCountOfSet(1), 3u);
  m.SetTitleSetCount(7);
  EXPECT_EQ(m.GetTitleSetCount(), 3u);
  m.SetTitleSetCount(0);
  EXPECT_EQ(m.GetTitleSetCount(), 1u);
  EXPECT_FALSE(m.SetTitleSetOfTitle(50, 1));
  EXPECT_FALSE(m.SetTitleSetOfTitle(1, 4));
  EXPECT_EQ(m.GetTitleSetStartSector(2), 0x2100u);
  EXPECT_EQ(m.GetTitleVobsStart(3), 0x200u);
  EXPECT_EQ(m.GetTitleSetLastSector(1), 299u + 2048);
}

TEST_F(VrmManagerTest, AttributesAndAudio) {
  VrmManager m;
  Record(m, 0, 99, 99);
  m.SetVideoStandard(0);
  m.SetPictureSizeCode(2, 3);
  uint8_t a[768];
  m.GetTitleSetAttributes(2, a);
  EXPECT_EQ(a[0x100], 0x43);
  // The resolution field, bits 3-2, as players read it.
  EXPECT_EQ(a[0x101], 0xC0 | 3 << 2);
  // Read back from either place: bits 3-2, or bits 5-3 as discs of earlier
  // versions of the writer hold it (bit 4 set).
  const std::pair<uint8_t, uint32_t> bytes1[] = {{0xC0, 0}, {0x08, 2}, {0xCC, 3}, {0x10, 2}, {0xD8, 3}};
  for (const auto& b : bytes1) EXPECT_EQ(VrmManager::PictureSizeOf(b.first), b.second) << int(b.first);
  EXPECT_EQ(bytes::GetBe16(a + 0x102), 3);
  EXPECT_EQ(a[0x10C], 0x42);
  EXPECT_EQ(a[0x114], 0x82);
  EXPECT_EQ(bytes::GetBe16(a + 0x154), 1);
  EXPECT_TRUE(m.SetTitleAudioType(1, 4));
  EXPECT_EQ(m.GetTitleAudioStream(1), 2u);
  EXPECT_EQ(m.GetTitleAudioStream(3), 2u);
  EXPECT_FALSE(m.SetTitleAudioType(2, 2));
  std::vector<uint8_t> s(VrmManager::kScratchFileSize);
  ASSERT_EQ(m.SaveScratch(s.data(), s.size()), VrmManager::kScratchFileSize);
  EXPECT_EQ(std::string(s.begin(), s.begin() + 16), "QUILLOTREXSCRACH");
  EXPECT_EQ(bytes::GetLe32(&s[16 + 256]), 4u);
  EXPECT_EQ(m.SaveScratch(s.data(), s.size() - 1), 0u);
  VrmManager back;
  ASSERT_TRUE(back.LoadScratch(s.data(), s.size()));
  EXPECT_TRUE(back.IsScratchLoaded());
  EXPECT_EQ(std::vector<uint8_t>(back.Scratch(), back.Scratch() + VrmManager::kScratchSize),
            std::vector<uint8_t>(m.Scratch(), m.Scratch() + VrmManager::kScratchSize));
}

TEST_F(VrmManagerTest, ParseRoundTripAndLowerCaseTag) {
  VrmManager m;
  Record(m, 0, 999, 1007);
  Record(m, 1008, 1999, 2015, 2);
  m.SetMenuValue(0x1234);
  std::vector<uint8_t> b = Image(m);
  EXPECT_EQ(b[320], 0x34);
  EXPECT_EQ(b[321], 0x12);
  std::memcpy(&b[0], "dvdvrmanager", 12);
  VrmManager back;
  ASSERT_TRUE(back.Parse(b.data(), b.size()));
  EXPECT_EQ(back.GetRecordCount(), 3u);
  EXPECT_EQ(back.GetMenuValue(), 0x1234);
  std::vector<uint8_t> again = Image(back);
  EXPECT_EQ(std::vector<uint8_t>(again.begin() + 12, again.end()), std::vector<uint8_t>(b.begin() + 12, b.end()));
}

// Files read back from a disc: short, inconsistent and corrupted ones are
// refused and leave the model as it was.
TEST_F(VrmManagerTest, ParseRefusesInconsistentFiles) {
  VrmManager m;
  Record(m, 0, 999, 1007);
  Record(m, 1008, 1999, 2015, 2);
  const std::vector<uint8_t> good = Image(m);
  struct Case {
    const char* name;
    size_t length;
    void (*edit)(std::vector<uint8_t>&);
  };
  const Case cases[] = {
      {"one byte short", VrmManager::kImageSize - 1, [](std::vector<uint8_t>&) {}},
      {"one sector", 2048, [](std::vector<uint8_t>&) {}},
      {"wrong tag", VrmManager::kImageSize, [](std::vector<uint8_t>& b) { b[3] = 'X'; }},
      {"no records", VrmManager::kImageSize, [](std::vector<uint8_t>& b) { b[1024] = 0; }},
      {"50 records", VrmManager::kImageSize, [](std::vector<uint8_t>& b) { b[1024] = 50; }},
      {"254 chapter entries", VrmManager::kImageSize, [](std::vector<uint8_t>& b) { b[2048] = 254; }},
      {"titles out of order", VrmManager::kImageSize,
       [](std::vector<uint8_t>& b) { bytes::PutBe32(&b[6144 + 512 + 28], 500); }},
      {"title ends before it begins", VrmManager::kImageSize,
       [](std::vector<uint8_t>& b) { bytes::PutBe32(&b[6144 + 56], 1000); }},
      {"title ends at sector 0", VrmManager::kImageSize,
       [](std::vector<uint8_t>& b) { bytes::PutBe32(&b[6144 + 512 + 28], 0); }},
      {"title begins inside the previous", VrmManager::kImageSize,
       [](std::vector<uint8_t>& b) { bytes::PutBe32(&b[6144 + 512 + 56], 999); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b(good.begin(), good.begin() + std::min(c.length, good.size()));
    c.edit(b);
    VrmManager other;
    Record(other, 0, 49, 49);
    EXPECT_FALSE(other.Parse(b.data(), b.size()));
    EXPECT_EQ(other.GetRecordCount(), 2u);
    EXPECT_EQ(other.GetNextFreeSector(), 50u);
  }
  VrmManager other;
  EXPECT_FALSE(other.Parse(nullptr, VrmManager::kImageSize));
  EXPECT_TRUE(other.Parse(good.data(), good.size()));
}

// Every length short of the whole file, each in a buffer of exactly that
// size, so that a read past it is caught by the address checker.
TEST_F(VrmManagerTest, TruncatedFilesRefusedInExactBuffers) {
  VrmManager m;
  Record(m, 0, 999, 1007);
  const std::vector<uint8_t> image = Image(m);
  std::vector<uint8_t> scratch(VrmManager::kScratchFileSize);
  m.SaveScratch(scratch.data(), scratch.size());
  for (size_t n = 0; n < image.size(); n += (n < 64 ? 1 : 509)) {
    std::vector<uint8_t> b(image.begin(), image.begin() + n);
    VrmManager v;
    EXPECT_FALSE(v.Parse(b.data(), b.size())) << n;
  }
  {
    std::vector<uint8_t> b(image.begin(), image.end() - 1);
    VrmManager v;
    EXPECT_FALSE(v.Parse(b.data(), b.size()));
  }
  for (size_t n = 0; n < scratch.size(); ++n) {
    std::vector<uint8_t> b(scratch.begin(), scratch.begin() + n);
    VrmManager v;
    EXPECT_FALSE(v.LoadScratch(b.data(), b.size())) << n;
    EXPECT_FALSE(v.IsScratchLoaded());
  }
  VrmManager v;
  scratch[0] = 'q';
  EXPECT_TRUE(v.LoadScratch(scratch.data(), scratch.size()));
  scratch[1] = '?';
  EXPECT_FALSE(VrmManager().LoadScratch(scratch.data(), scratch.size()));
}

// A name length byte past the 64-byte field is read as 64: the name is never
// copied from the bytes beyond it, and its "---" form stays in the field.
TEST_F(VrmManagerTest, LongNameLengthClampedToField) {
  VrmManager m;
  Record(m, 0, 999, 999);
  std::vector<uint8_t> b = Image(m);
  b[6144 + 61] = 200;
  std::memset(&b[6144 + 64], 'A', 64);
  std::memset(&b[6144 + 128], 'B', 128);
  VrmManager v;
  ASSERT_TRUE(v.Parse(b.data(), b.size()));
  char name[256];
  std::memset(name, 0x7E, sizeof name);
  ASSERT_TRUE(v.GetTitleName(1, name, sizeof name));
  EXPECT_EQ(std::string(name, 64), std::string(64, 'A'));
  EXPECT_EQ(name[64], 0x7E);
  Record(v, 300, 599, 607, 2);
  EXPECT_EQ(v.GetTitleRecord(1)[61], 64);
  EXPECT_EQ(Name(v, 1), "---" + std::string(61, 'A'));
  EXPECT_EQ(v.GetTitleRecord(1)[128], 'B');  // the field after it is untouched
  char small[5] = {};
  ASSERT_TRUE(v.GetTitleName(2, small, 4));
  EXPECT_EQ(std::string(small), "R02 ");
}

}  // namespace
