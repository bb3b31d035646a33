/*
 * Exercises TempVmgi, the directory of title sets kept while a disc is being recorded. Titles are
 * added in disc order with their sector ranges, and the getters derive IFO, VOB and BUP positions
 * from them. Serialise turns the directory into an image and Parse takes one back, also from an
 * older layout or with records at other offsets. Chapters are counted before the title they belong
 * to is added, and the clock is replaced so that names and images are repeatable.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dvdvideo/ifo/TempVmgi.h"
#include "platform/ByteOrder.h"

namespace {

std::tm At(int hour, int minute) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so 11 is December.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 27;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = 5;
  return t;
}

TEST(TempVmgi, TitleNamesFromTheClock) {
  struct Case {
    int hour, minute;
    const char* name;
  } cases[] = {{0, 15, "R01 00:15AM"}, {12, 40, "R01 00:40PM"}, {23, 59, "R01 11:59PM"}, {11, 0, "R01 11:00AM"}};
  // The hour is written modulo 12, so both midnight and noon appear as 00 and AM or PM tells them
  // apart.
  for (const Case& c : cases) {
    TempVmgi v;
    v.SetClock([&] { return At(c.hour, c.minute); });
    ASSERT_EQ(v.AddTitle(12288 + 256, 20000, 20010, 0, 256), 1u);
    char name[128];
    ASSERT_TRUE(v.GetTitleName(1, name));
    EXPECT_STREQ(name, c.name);
  }
}

TEST(TempVmgi, EmptyDirectory) {
  TempVmgi v;
  EXPECT_EQ(v.GetNextFreeSector(), 12288u);
  EXPECT_EQ(v.GetVideoStandard(), 2u);
  uint32_t first = 0, last = 0;
  ASSERT_TRUE(v.GetTitleSetExtent(1, &first, &last));
  EXPECT_EQ(first, 12288u);
  // With no title yet, set 1 stands for the open space from the first free sector on, with no
  // known end.
  EXPECT_EQ(last, 0xFFFFFFFFu);
  EXPECT_FALSE(v.GetTitleSetExtent(2, &first, &last));
  EXPECT_EQ(v.GetTitleSetCount(), 0u);
  EXPECT_EQ(v.GetPartCount(1), 0u);
  uint32_t mode;
  EXPECT_FALSE(v.GetMode(&mode));
  char label[128];
  v.GetDiscLabel(label);
  EXPECT_STREQ(label, "QTX_DVD");
  std::vector<uint8_t> b(v.Size());
  // The header alone; with no titles there are no records after it.
  ASSERT_EQ(v.Serialise(b.data(), b.size(), 0), 512u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 12), "DVDV-TMPVMGI");
  EXPECT_EQ(b[33], 0x20);
  EXPECT_EQ(bytes::GetBe32(&b[12]), 511u);
  EXPECT_EQ(bytes::GetBe32(&b[56]), 12288u);
}

TEST(TempVmgi, TwoTitleSetsRoundTrip) {
  TempVmgi v;
  v.SetClock([] { return At(9, 30); });
  // These three count towards the title added next. AddTitle takes them over, which is why set 2
  // below falls back to one part.
  v.AddChapter();
  v.AddChapter();
  v.AddChapter();
  // Disc layout: base 256 (IFO area before the VOB, BUP area after it).
  ASSERT_EQ(v.AddTitle(12544, 13543, 13543, 0x00013000u | 0xC0, 256), 1u);
  uint8_t area[768] = {};
  area[0x100] = 0x53;  // PAL video
  bytes::PutBe16(area + 0x102, 1);
  area[0x104] = 0x02;
  v.SetTitleSetAttributes(1, area);
  v.SetIfoSectors(1, 3);
  ASSERT_EQ(v.AddTitle(14056, 15055, 15099, 0, 256), 2u);
  v.SetMode(2);

  EXPECT_EQ(v.GetIfoStart(1), 12288u);
  EXPECT_EQ(v.GetBupStart(1), 13544u);
  EXPECT_EQ(v.GetVobSize(1), 1000u);
  EXPECT_EQ(v.GetTitleSetLastSector(1), 512u + 1000 - 1);
  EXPECT_EQ(v.GetTitleVobsStart(1), 256u);
  EXPECT_EQ(v.GetTitleSetStartSector(1), 12288u - 2304);
  // Set 2 reserves up to 15099, not just to its last VOB sector 15055: 15099 - 14056 + 1 = 1044
  // sectors, plus 256 on either side.
  EXPECT_EQ(v.GetNextFreeSector(), 12288u + 1512 + 512 + 1044);  // after set 2
  EXPECT_EQ(v.GetPartCount(1), 3u);
  EXPECT_EQ(v.GetPartCount(2), 1u);  // no chapter counted: 1
  EXPECT_EQ(v.GetIfoSectors(1), 3u);

  std::vector<uint8_t> b(v.Size());
  // 512 header bytes and 128 + 192 bytes of records for each of the two: 512 + 2 * 320 = 1152.
  ASSERT_EQ(b.size(), 1152u);
  ASSERT_EQ(v.Serialise(b.data(), b.size(), 0x1234), 1152u);
  EXPECT_EQ(bytes::GetBe32(&b[12]), 1151u);
  // The 192-byte records follow the two 128-byte ones: 512 + 2 * 128 = 768.
  EXPECT_EQ(bytes::GetBe32(&b[100]), 768u);
  EXPECT_EQ(bytes::GetBe32(&b[72]), 0x700u);
  // The bitmap length is stored least-significant byte first.
  EXPECT_EQ(b[76], 0x34);
  EXPECT_EQ(b[77], 0x12);
  // A buffer one byte short is refused, and the image already in it must survive, because it is
  // parsed next.
  EXPECT_EQ(v.Serialise(b.data(), b.size() - 1, 0), 0u);

  TempVmgi back;
  ASSERT_TRUE(back.Parse(b.data(), b.size()));
  EXPECT_EQ(back.GetTitleSetCount(), 2u);
  EXPECT_EQ(back.GetTitleCount(), 2u);
  EXPECT_EQ(back.GetChapterCount(1), 3u);
  EXPECT_EQ(back.GetVobStart(2), 14056u);
  EXPECT_EQ(back.GetVideoStandard(), 0u);  // the last set's attributes were never set
  uint8_t out[768];
  back.GetTitleSetAttributes(1, out);
  // The image has far less room than 768 bytes for each area, so the compare also shows that what
  // was zero comes back as zero.
  EXPECT_EQ(std::memcmp(out, area, 768), 0);
  uint32_t mode = 0;
  ASSERT_TRUE(back.GetMode(&mode));
  EXPECT_EQ(mode, 2u);
  std::vector<uint8_t> again(back.Size());
  // The same clock as for the first image, so that a difference in time cannot upset the byte
  // compare.
  back.SetClock([] { return At(9, 30); });
  ASSERT_EQ(back.Serialise(again.data(), again.size(), 0x1234), b.size());
  EXPECT_EQ(again, b);
}

TEST(TempVmgi, OlderLayoutParsesWithoutTitleSets) {
  // A 256-byte header and two records of 256 bytes, matching the count of 2 put at byte 34.
  std::vector<uint8_t> old(256 + 2 * 256, 0);
  std::memcpy(old.data(), "dvdv-tmpvmgi", 12);  // any case
  old[32] = 0x10;
  old[33] = 0x01;
  old[34] = 2;
  TempVmgi v;
  ASSERT_TRUE(v.Parse(old.data(), old.size()));
  // Bytes 0x10 and 0x01 read as version 17; with 0x00 in the second byte the version is 16.
  EXPECT_EQ(v.GetVersion(), 17u);
  EXPECT_EQ(v.GetTitleSetCount(), 0u);
  old[33] = 0x00;
  ASSERT_TRUE(v.Parse(old.data(), old.size()));
  EXPECT_EQ(v.GetVersion(), 16u);
  EXPECT_FALSE(v.Parse(old.data(), old.size() - 1));  // records past the image
  old[32] = 0x20;
  EXPECT_FALSE(v.Parse(old.data(), old.size()));
}

TEST(TempVmgi, RefusesInconsistentImages) {
  TempVmgi v;
  v.AddTitle(0, 99, 99, 0, 0);
  std::vector<uint8_t> good(v.Size());
  v.Serialise(good.data(), good.size(), 0);
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    size_t length;
  } cases[] = {
      {"tag", 3, 'X', good.size()},
      {"short header", 0, 0, 300},
      {"title records cut", 0, 0, good.size() - 1},
      {"more than 99 title sets", 36, 100, good.size()},
      {"more than 99 titles", 37, 255, good.size()},
      {"set records past the end", 98, 0x10, good.size()},
      {"sets without an offset", 99, 0, good.size()},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> x = good;
    // Byte 99 of the stored offset 512 (0x00000200) is zero already, so the whole word is cleared
    // instead.
    if (c.at == 99) bytes::PutBe32(&x[96], 0);
    else if (c.at) x[c.at] = c.value;
    TempVmgi t;
    EXPECT_FALSE(t.Parse(x.data(), c.length)) << c.what;
    // A refused image must not leave half-read sets behind.
    EXPECT_EQ(t.GetTitleSetCount(), 0u) << c.what;
  }
  EXPECT_FALSE(v.Parse(nullptr, 1000));
}

TEST(TempVmgi, LimitsOfTitleSetsAndChapters) {
  TempVmgi v;
  // Far more calls than a title can have chapters: the count stays at 99 rather than wrapping or
  // failing.
  for (int i = 0; i < 120; ++i) v.AddChapter();
  EXPECT_EQ(v.AddChapter(), 99u);
  for (uint32_t i = 1; i <= 99; ++i) ASSERT_EQ(v.AddTitle(100 * i, 100 * i + 50, 100 * i + 60, 0, 0), i);
  // The hundredth title is refused with 0, and from then on there is no title for a chapter to
  // belong to.
  EXPECT_EQ(v.AddTitle(20000, 20050, 20060, 0, 0), 0u);
  EXPECT_EQ(v.AddChapter(), 0u);
  EXPECT_EQ(v.GetTitleSetCount(), 99u);
  EXPECT_EQ(v.GetPartCount(1), 99u);
  std::vector<uint8_t> b(v.Size());
  ASSERT_EQ(v.Serialise(b.data(), b.size(), 0), 512u + 99 * 320);
  TempVmgi back;
  EXPECT_TRUE(back.Parse(b.data(), b.size()));
}

}  // namespace

namespace {

// An image whose records lie elsewhere than this layout puts them (offsets
// at 96 and 100 are the file's word) is read, and written back in the
// layout, within its own length.
TEST(TempVmgi, RecordsAtOtherOffsetsAreWrittenBackInPlace) {
  TempVmgi v;
  v.AddTitle(0, 99, 99, 0, 0);
  std::vector<uint8_t> b(v.Size());
  v.Serialise(b.data(), b.size(), 0);
  std::vector<uint8_t> moved(4096, 0);
  std::memcpy(moved.data(), b.data(), 512);
  std::memcpy(moved.data() + 1024, b.data() + 512, 128);
  // Both record groups are moved, with gaps between them, so Parse finds them just through the two
  // offsets set below.
  std::memcpy(moved.data() + 3000, b.data() + 640, 192);
  bytes::PutBe32(&moved[96], 1024);
  bytes::PutBe32(&moved[100], 3000);
  TempVmgi read;
  ASSERT_TRUE(read.Parse(moved.data(), moved.size()));
  std::vector<uint8_t> out(read.Size());
  // 512 + 128 + 192: the gaps of the 4096-byte image are not carried over.
  ASSERT_EQ(out.size(), 832u);
  ASSERT_EQ(read.Serialise(out.data(), out.size(), 0), out.size());
  EXPECT_EQ(bytes::GetBe32(&out[96]), 512u);
  EXPECT_EQ(bytes::GetBe32(&out[100]), 640u);
  EXPECT_EQ(std::memcmp(out.data() + 512, b.data() + 512, 320), 0);
}

}  // namespace
