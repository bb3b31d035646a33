/*
 * Pins the byte layout of the BDAV navigation files, working on buffers in memory rather than on a
 * disc tree. The layout tests typically build an object, compare its bytes at fixed offsets, parse
 * them back and expect the same bytes again, with a truncation sweep for damaged input. Other
 * tests patch good buffers to reach forms the builders do not produce. The last two cover the
 * layer above: a recording table that turns clip records into files, and a disc index that derives
 * the next free numbers from files already there.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "BdavModels.h"
#include "bdav/BdavClipInfoDvsd.h"
#include "bdav/BdavClipInfoM2ts.h"
#include "bdav/BdavDiscIndex.h"
#include "bdav/BdavInfoFile.h"
#include "bdav/BdavPlayListFile.h"
#include "bdav/BdavRecordingTable.h"
#include "bdav/BdavThumbnailIndex.h"
#include "platform/Clock.h"

using namespace bdavtest;

namespace {

// Just the frame count varies. The 160 and 800 are there to be found again in the clip file's
// bytes, as A0 and 03 20.
BdavClipRecord DvClip(uint32_t frames) {
  BdavClipRecord c;
  c.kind = BdavClipRecord::kDv;
  c.dvFrames = frames;
  c.dvBytesBeforeHeader = 160;
  c.dvIncompleteFrameBytes = 800;
  return c;
}

// Stops at the end of the data, so a short buffer yields a shorter string and a failed comparison
// instead of a read out of bounds. The four-byte buffer holds two digits, a space and the
// terminator.
std::string Hex(const std::vector<uint8_t>& d, size_t from, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = from; i < from + n && i < d.size(); ++i) {
    std::snprintf(b, sizeof b, "%02X ", d[i]);
    s += b;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

}  // namespace

TEST(BdavInfoFile, GoldenAndRoundTrip) {
  std::vector<uint8_t> d = Bytes(BdavInfoFile({1, 2, 3}, 0x10));
  // 1060 = 1024 + 4 + 2 + 3 * 10: the table's start, its length field, its count and three
  // ten-byte names. The stored length 0x20 leaves out its own four bytes.
  ASSERT_EQ(d.size(), 1060u);
  EXPECT_EQ(std::string(d.begin(), d.begin() + 8), "BDAV0100");
  EXPECT_EQ(Hex(d, 8, 4), "00 00 04 00");
  // 0x114 = 276 bytes follow this field, so the block ends at 44 + 276 = 320, the shortest length
  // the next test accepts.
  EXPECT_EQ(Hex(d, 40, 4), "00 00 01 14");
  EXPECT_EQ(d[46], 0x10);
  EXPECT_EQ(std::string(d.begin() + 48, d.begin() + 52), "0000");
  EXPECT_EQ(Hex(d, 62, 2), "FF FF");
  EXPECT_EQ(Hex(d, 1024, 6), "00 00 00 20 00 03");
  EXPECT_EQ(std::string(d.begin() + 1030, d.end()), "00001.rpls00002.rpls00003.rpls");
  EXPECT_EQ(Bytes(BdavInfoFile({}, 0x10)).size(), 328u);

  BdavInfoFile back;
  ASSERT_TRUE(Parse(back, d, d.size()));
  ASSERT_EQ(back.PlayListCount(), 3u);
  uint32_t n;
  ASSERT_TRUE(back.PlayListNumber(2, &n));
  EXPECT_EQ(n, 3u);
  EXPECT_FALSE(back.PlayListNumber(3, &n));
  EXPECT_EQ(Bytes(back), d);
  SweepTruncations<BdavInfoFile>(d, [] { return BdavInfoFile(); });
}

TEST(BdavInfoFile, HeaderOnlyAndBadTables) {
  std::vector<uint8_t> d = Bytes(BdavInfoFile({}, 0x10));
  BdavInfoFile f;
  // The header's 320 bytes are enough for a valid file without playlists; one byte less is
  // refused.
  EXPECT_FALSE(Parse(f, d, 319));
  ASSERT_TRUE(Parse(f, d, 320));
  EXPECT_EQ(f.PlayListCount(), 0u);
  // a maker-private block behind the header is carried as it stands
  std::vector<uint8_t> makers = d;
  makers[14] = 0x01;  // at 328 (0x148)
  makers[15] = 0x48;
  // A big-endian length of 4, then four bytes of content, so the block ends at 336, exactly the
  // end of the file.
  makers.insert(makers.end(), {0, 0, 0, 4, 0xDE, 0xAD, 0xBE, 0xEF});
  ASSERT_TRUE(Parse(f, makers, makers.size()));
  EXPECT_EQ(Bytes(f), makers);
  makers[331] = 5;  // one byte longer than the file
  EXPECT_FALSE(Parse(f, makers, makers.size()));
  d[10] = 0x04;  // table start 0x400, beyond the 328 bytes
  EXPECT_FALSE(Parse(f, d, d.size()));
}

// The count is 16 bits: a 256th recording keeps the 255 before it.
TEST(BdavInfoFile, MoreThan255PlayLists) {
  std::vector<uint16_t> numbers;
  for (uint16_t i = 1; i <= 300; ++i) numbers.push_back(i);
  std::vector<uint8_t> d = Bytes(BdavInfoFile(numbers, 0x10));
  BdavDiscIndex index;
  ASSERT_TRUE(index.LoadInfo(d.data(), d.size()));
  // 300 is 0x12C; a count cut to its low byte would read 44.
  EXPECT_EQ(index.PlayListCount(), 300u);
  EXPECT_EQ(index.NextPlayListNumber(), 301u);
  EXPECT_EQ(index.PlayListNumbers(), numbers);
}

// Only "%05d.rpls" names give a playlist number (they become paths).
TEST(BdavInfoFile, OnlyFiveDigitRplsNames) {
  std::vector<uint8_t> d = Bytes(BdavInfoFile({1, 2, 3, 4}, 0x10));
  // Names start at 1030 and take ten bytes, so + 10 overwrites the second one.
  std::memcpy(d.data() + 1030 + 10, "../x1.rpls", 10);
  std::memcpy(d.data() + 1030 + 20, "00003.mpls", 10);
  // The \0 is a single byte, which keeps this name at ten bytes. Text handling that stops at the
  // null would see just "0000".
  std::memcpy(d.data() + 1030 + 30, "0000\0.rpls", 10);
  BdavInfoFile f;
  // A bad name does not spoil the file: parsing succeeds and the refusal comes when that entry's
  // number is asked for, so good entries stay usable.
  ASSERT_TRUE(Parse(f, d, d.size()));
  uint32_t n;
  EXPECT_TRUE(f.PlayListNumber(0, &n));
  EXPECT_FALSE(f.PlayListNumber(1, &n));
  EXPECT_FALSE(f.PlayListNumber(2, &n));
  EXPECT_FALSE(f.PlayListNumber(3, &n));
}

TEST(BdavThumbnailIndex, GoldenEmptyAndRefusals) {
  BdavThumbnailRecord t1{1, 1, 9000, 240, 180}, t2{2, 2, 9000, 240, 180};
  std::vector<uint8_t> d = Bytes(BdavThumbnailIndex({t1, t2}, {}, 16));
  // 96 = 72 + 2 * 12. The length at 40 is 0x34 = 52, the bytes after that field, and the last 00
  // 10 checked there is the 16 passed in.
  ASSERT_EQ(d.size(), 96u);
  EXPECT_EQ(Hex(d, 40, 14), "00 00 00 34 00 02 00 02 00 00 00 00 00 10");
  // Both numbers are 1, then come the size 0x2328 = 9000, the width 0xF0 = 240 and the height 0xB4
  // = 180.
  EXPECT_EQ(Hex(d, 72, 12), "00 01 00 01 00 00 23 28 00 F0 00 B4");
  BdavThumbnailIndex back;
  ASSERT_TRUE(Parse(back, d, d.size()));
  EXPECT_EQ(Bytes(back), d);
  SweepTruncations<BdavThumbnailIndex>(d, [] { return BdavThumbnailIndex(); });

  std::vector<uint8_t> empty = Bytes(BdavThumbnailIndex({}, {}, 16));
  ASSERT_EQ(empty.size(), 44u);
  EXPECT_EQ(Hex(empty, 40, 4), "00 00 00 00");
  // The short form is written but not accepted as an index when read.
  EXPECT_FALSE(Parse(back, empty, empty.size()));
  // Padding to the full 72 bytes shows that the zero length causes the refusal too, not merely the
  // missing bytes.
  empty.resize(72, 0);
  EXPECT_FALSE(Parse(back, empty, empty.size()));
}

TEST(BdavPlayListFile, TransportStreamClip) {
  // The playlist takes its time in the constructor: the clock is released before Build, yet the
  // fixed date appears in the bytes. The clock is shared by the whole process, so it is reset at
  // once for the tests that follow.
  Clock::Instance().SetFixed(2026, 12, 27, 20, 15, 42);
  BdavPlayListFile p(7);
  Clock::Instance().Reset();
  ASSERT_TRUE(p.Build(4, TsClip({{900000, 0}, {945045, 100}, {990090, 200}}), 1, BdavPlayListFile::kNoThumbnail));
  std::vector<uint8_t> d = Bytes(p);
  // 4404 = 0x1134: the marks start at 0x1100, with a four-byte length and 0x30 bytes after it.
  ASSERT_EQ(d.size(), 4404u);
  EXPECT_EQ(std::string(d.begin(), d.begin() + 8), "PLST0100");
  EXPECT_EQ(Hex(d, 8, 8), "00 00 10 00 00 00 11 00");
  EXPECT_EQ(Hex(d, 40, 4), "00 00 05 DE");
  // From offset 50 come the date and time as decimal digits, then the duration, rounded up: 990090
  // - 900000 ticks of 90 kHz is 1.001 s and reads 00 00 02.
  EXPECT_EQ(Hex(d, 46, 14), "10 00 10 00 20 26 12 27 20 15 42 00 00 02");
  // PlayList: one play item of clip 00004, IN 450000, OUT 495045 (45 kHz)
  EXPECT_EQ(Hex(d, 0x1000, 10), "00 00 00 1C 00 01 00 01 00 00");
  EXPECT_EQ(std::string(d.begin() + 0x100C, d.begin() + 0x1015), "00004M2TS");
  EXPECT_EQ(Hex(d, 0x100A, 2), "00 14");
  EXPECT_EQ(Hex(d, 0x1016, 10), "01 00 00 06 DD D0 00 07 8D C5");
  // one mark of type 5 at the first entry point
  EXPECT_EQ(Hex(d, 0x1100, 6), "00 00 00 30 00 01");
  EXPECT_EQ(Hex(d, 0x1106, 14), "05 00 00 00 00 00 00 06 DD D0 FF FF FF FF");

  BdavPlayListFile back;
  ASSERT_TRUE(Parse(back, d, d.size()));
  EXPECT_EQ(Bytes(back), d);
  SweepTruncations<BdavPlayListFile>(d, [] { return BdavPlayListFile(); });

  // With a menu thumbnail the mark shows it.
  ASSERT_TRUE(p.Build(4, TsClip({{900000, 0}}), 1, 3));
  d = Bytes(p);
  EXPECT_EQ(Hex(d, 0x1106, 14), "02 00 00 00 00 00 00 00 00 00 00 00 00 03");
}

TEST(BdavPlayListFile, DvClipAndClipWithoutEntryPoints) {
  BdavPlayListFile p(1);
  // The third argument selects the DV system. System 1 counts 3003 ticks a frame, so 300 frames
  // give 900900 ticks, or 10.01 s, and the duration rounds up to 11.
  ASSERT_TRUE(p.Build(1, DvClip(300), 1, BdavPlayListFile::kNoThumbnail));
  std::vector<uint8_t> d = Bytes(p);
  EXPECT_EQ(std::string(d.begin() + 0x100C, d.begin() + 0x1015), "00001DVSD");
  EXPECT_EQ(Hex(d, 0x1016, 10), "01 00 00 00 00 00 00 06 DF 92");  // 900900 / 2
  EXPECT_EQ(Hex(d, 57, 3), "00 00 11");
  // System 2 counts 3600 ticks a frame, so the same 300 frames now end at 540000 on the 45 kHz
  // clock.
  ASSERT_TRUE(p.Build(1, DvClip(300), 2, BdavPlayListFile::kNoThumbnail));
  EXPECT_EQ(p.Items()[0].outTime, 300u * 3600 / 2);

  // An H.264 clip or an empty recording has no entry point; its playlist
  // still names its clip, so that the clip number is not taken again.
  ASSERT_TRUE(p.Build(9, TsClip({}), 1, BdavPlayListFile::kNoThumbnail));
  d = Bytes(p);
  BdavPlayListFile back;
  ASSERT_TRUE(Parse(back, d, d.size()));
  ASSERT_EQ(back.Items().size(), 1u);
  EXPECT_EQ(back.Items()[0].clipNumber, 9u);
}

TEST(BdavPlayListFile, ParsesConnectionCondition3AndBareHeader) {
  BdavPlayListFile p(1);
  ASSERT_TRUE(p.Build(1, TsClip({{900000, 0}}), 1, BdavPlayListFile::kNoThumbnail));
  std::vector<uint8_t> d = Bytes(p);
  // two items, the first with connection condition 3 (32 bytes)
  uint8_t item3[32] = {0, 30, '0', '0', '0', '0', '5', 'M', '2', 'T', 'S', 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 2,
                       '0', '0', '0', '0', '5', 'M', '2', 'T', 'S', 0};
  uint8_t item1[22] = {0, 20, '0', '0', '0', '0', '6', 'D', 'V', 'S', 'D', 0, 1, 0, 0, 0, 0, 3, 0, 0, 0, 4};
  std::memcpy(d.data() + 0x100A, item3, 32);
  std::memcpy(d.data() + 0x102A, item1, 22);
  // Patches the low bytes of the table's length and item count. 6 + 32 + 22 = 60 bytes end at
  // 0x1040, well before the marks at 0x1100, so the other offsets stay right.
  d[0x1003] = 6 + 32 + 22;
  d[0x1007] = 2;
  BdavPlayListFile back;
  ASSERT_TRUE(Parse(back, d, d.size()));
  ASSERT_EQ(back.Items().size(), 2u);
  EXPECT_EQ(back.Items()[0].clipNumber, 5u);
  EXPECT_EQ(back.Items()[1].clipNumber, 6u);
  EXPECT_EQ(std::memcmp(back.Items()[1].codecId, "DVSD", 4), 0);
  EXPECT_EQ(back.Items()[1].outTime, 4u);

  // Zero table addresses mean the tables are absent, so a complete header alone parses as a
  // playlist without items.
  std::vector<uint8_t> bare(BdavPlayListFile::kHeaderSize, 0);
  std::memcpy(bare.data(), "PLST0100", 8);
  EXPECT_FALSE(Parse(back, bare, bare.size() - 1));
  ASSERT_TRUE(Parse(back, bare, bare.size()));
  EXPECT_TRUE(back.Items().empty());
}

TEST(BdavClipInfoM2ts, SizeTimesAndRoundTrip) {
  // 2^32 needs 33 bits at 90 kHz, but halved to 45 kHz it is 0x80000000 and fits the 32-bit time
  // fields. The second entry lies 90000 ticks later, which is 45000 = 0xAFC8 after halving.
  const uint64_t kPts = 0x100000000ull;
  BdavClipInfoM2ts c(1, TsClip({{kPts, 0}, {kPts + 0x15F90, 300}}));
  std::vector<uint8_t> d = Bytes(c);
  ASSERT_EQ(d.size(), 40u + 180 + 26 + 26 + (6 + 2 + 12 + 4 + 8 + 4 * 2) + 4);
  EXPECT_EQ(std::string(d.begin(), d.begin() + 8), "M2TS0100");
  // 0xDC = 220 = 40 + 180, where the block after ClipInfo begins.
  EXPECT_EQ(Hex(d, 8, 4), "00 00 00 DC");
  EXPECT_EQ(Hex(d, 40 + 12, 8), "00 33 7F 99 00 00 13 88");  // rate 3375001, 5000 packets
  EXPECT_EQ(std::string(d.begin() + 40 + 164, d.begin() + 40 + 180), "Quillotrex BDAV ");
  ASSERT_EQ(c.Sequences().size(), 1u);
  ASSERT_EQ(c.Sequences()[0].stc.size(), 1u);
  EXPECT_EQ(c.Sequences()[0].stc[0].startTime, 0x80000000u);
  EXPECT_EQ(c.Sequences()[0].stc[0].endTime, 0x8000AFC8u);
  ASSERT_EQ(c.EpMap()[0].coarse.size(), 1u);
  // The coarse field holds the PTS from bit 19 up: 2^32 >> 19 = 0x2000.
  EXPECT_EQ(c.EpMap()[0].coarse[0].pts, 0x2000);

  BdavClipInfoM2ts back(1);
  ASSERT_TRUE(Parse(back, d, d.size()));
  EXPECT_EQ(back.PacketCount(), 5000u);
  EXPECT_EQ(Bytes(back), d);
  SweepTruncations<BdavClipInfoM2ts>(d, [] { return BdavClipInfoM2ts(1); });

  // ClipInfo of another clip stream type is 208 bytes.
  std::vector<uint8_t> other = d;
  other[40 + 6] = 2;
  // 204 is the length without its own four bytes, 28 more than the 176 of the ordinary block.
  other[40 + 3] = 204;
  other.insert(other.begin() + 220, 28, 0);
  // The 28 inserted bytes push back every later block, so the four stored start addresses must
  // move with them or the parser would look in the old places.
  for (int a : {8, 12, 16, 20}) {
    uint32_t v = bytes::GetBe32(other.data() + a) + 28;
    bytes::PutBe32(other.data() + a, v);
  }
  ASSERT_TRUE(Parse(back, other, other.size()));
  EXPECT_EQ(back.PacketCount(), 5000u);
  EXPECT_EQ(Bytes(back), other);
}

// A coarse entry is opened whenever the PTS above bit 19 or the packet
// number above bit 17 changes, not only when a fine field decreases.
TEST(BdavClipInfoM2ts, CoarseEntriesFollowTheHighBits) {
  // The fine PTS keeps bits 9 to 19. In the second case it goes from 1 to 2 although the times are
  // over 2^20 ticks apart; in the third the low 17 packet bits go from 10 to 15. A test for
  // falling fine values would miss both. In the last case the packets are 32 apart but straddle
  // 0x20000.
  struct Case {
    const char* name;
    std::vector<std::pair<uint64_t, uint32_t>> entries;
    size_t coarse;
  } cases[] = {
      {.name = "one group", .entries = {{90000, 0}, {135045, 500}, {180090, 1000}}, .coarse = 1},
      {.name = "PTS 2^20 apart, fine rising", .entries = {{1000, 10}, {1000 + (1 << 20) + 512, 20}}, .coarse = 2},
      {.name = "SPN 2^17 apart, fine rising", .entries = {{1000, 10}, {2000, 10 + (1 << 17) + 5}}, .coarse = 2},
      {.name = "packet numbers cross 0x20000", .entries = {{1000, 0x1FFF0}, {2000, 0x20010}}, .coarse = 2},
  };
  for (const Case& c : cases) {
    BdavClipInfoM2ts info(1, TsClip(c.entries));
    const BdavClipInfoM2ts::EpStream& ep = info.EpMap()[0];
    EXPECT_EQ(ep.coarse.size(), c.coarse) << c.name;
    // every entry point composes back from its coarse and fine entries
    for (size_t i = 0, k = 0; i < ep.fine.size(); ++i) {
      while (k + 1 < ep.coarse.size() && ep.coarse[k + 1].fineRef <= i) ++k;
      // Here k is the last coarse entry whose fineRef is not past i. Coarse bit 0 and the top fine
      // bit both stand for PTS bit 19, so the coarse one is cleared to avoid adding it twice.
      uint64_t pts = (uint64_t(ep.coarse[k].pts & ~1u) << 19) + (uint64_t(ep.fine[i].pts) << 9);
      uint32_t spn = (ep.coarse[k].spn & ~0x1FFFFu) + ep.fine[i].spn;
      // The lowest nine PTS bits are not stored: 90000 comes back as 89600. Packet numbers come
      // back exactly.
      EXPECT_EQ(pts, c.entries[i].first & ~0x1FFull) << c.name << " " << i;
      EXPECT_EQ(spn, c.entries[i].second) << c.name << " " << i;
    }
  }
}

TEST(BdavClipInfoM2ts, ClipWithoutEntryPoints) {
  // Without entry points there is no start or end time, so the sequence has no STC entry, yet the
  // file must still parse.
  BdavClipInfoM2ts c(1, TsClip({}));
  EXPECT_TRUE(c.Sequences()[0].stc.empty());
  EXPECT_TRUE(c.EpMap()[0].fine.empty());
  std::vector<uint8_t> d = Bytes(c);
  BdavClipInfoM2ts back(1);
  EXPECT_TRUE(Parse(back, d, d.size()));
}

TEST(BdavClipInfoDvsd, GoldenAndRoundTrip) {
  BdavClipInfoDvsd c(1, DvClip(300), 2);
  std::vector<uint8_t> d = Bytes(c);
  // 74 = 48 + 22 + 4: the time map starts at 0x30, takes a length field and 0x12 bytes, and the
  // last block of four bytes starts at 0x46.
  ASSERT_EQ(d.size(), 74u);
  EXPECT_EQ(std::string(d.begin(), d.begin() + 8), "DVSD0100");
  EXPECT_EQ(Hex(d, 8, 8), "00 00 00 30 00 00 00 46");
  EXPECT_EQ(Hex(d, 40, 8), "00 00 00 04 00 00 01 02");
  // After the length and a count of one come 0x12C = 300 frames, then 160 and 800 from DvClip.
  EXPECT_EQ(Hex(d, 48, 22), "00 00 00 12 00 01 00 00 00 00 00 00 01 2C 00 00 00 A0 00 00 03 20");
  BdavClipInfoDvsd back(1);
  ASSERT_TRUE(Parse(back, d, d.size()));
  EXPECT_EQ(Bytes(back), d);
  SweepTruncations<BdavClipInfoDvsd>(d, [] { return BdavClipInfoDvsd(1); });
  EXPECT_EQ(BdavClipInfoDvsd(1, DvClip(1), 1).SystemFlags(), 0x01);
}

TEST(BdavRecordingTable, EntriesAndFiles) {
  BdavRecordingTable t;
  // Starts at 9 so that the expected 0 proves AddEntry stored the index.
  uint32_t index = 9;
  ASSERT_TRUE(t.AddEntry(1, 1, 0x10, &index));
  EXPECT_EQ(index, 0u);
  std::vector<uint8_t> out;
  // One entry exists, at index 0, so index 1 is refused by both builders.
  EXPECT_FALSE(t.BuildPlaylist(1, &out));
  EXPECT_FALSE(t.BuildClipInfo(1, &out));
  ASSERT_TRUE(t.BuildMarkIndex(&out));
  EXPECT_EQ(out.size(), 44u);

  // a DV clip of a 625-line stream
  *t.Clip(0) = DvClip(10);
  t.SetDvSystem(2);
  ASSERT_TRUE(t.BuildPlaylist(0, &out));
  BdavPlayListFile p;
  ASSERT_TRUE(Parse(p, out, out.size()));
  EXPECT_EQ(uint64_t(p.Items()[0].outTime) * 2, 10u * 3600);
  ASSERT_TRUE(t.BuildClipInfo(0, &out));
  BdavClipInfoDvsd c(1);
  ASSERT_TRUE(Parse(c, out, out.size()));
  EXPECT_EQ(c.SystemFlags(), 0x02);
}

TEST(BdavDiscIndex, NumbersTheNextRecording) {
  std::vector<uint8_t> info = Bytes(BdavInfoFile({3, 7}, 0x10));
  BdavDiscIndex index;
  EXPECT_EQ(index.PlayListCount(), 0u);
  // With nothing loaded, both next numbers are 1.
  EXPECT_EQ(index.NextPlayListNumber(), 1u);
  EXPECT_EQ(index.NextClipNumber(), 1u);
  EXPECT_FALSE(index.LoadInfo(info.data(), 100));  // a short INFO.BDAV lists nothing
  EXPECT_EQ(index.PlayListCount(), 0u);
  ASSERT_TRUE(index.LoadInfo(info.data(), info.size()));
  ASSERT_EQ(index.PlayListCount(), 2u);
  // Clip numbers differ from the playlist numbers 3 and 7, so the two maxima cannot be mixed up: 7
  // leads to playlist 8, and 9 to clip 10.
  uint32_t clips[2] = {4, 9};
  for (size_t i = 0; i < 2; ++i) {
    BdavPlayListFile p(0);
    p.Build(clips[i], TsClip({{900000, 0}}), 1, BdavPlayListFile::kNoThumbnail);
    std::vector<uint8_t> d = Bytes(p);
    ASSERT_TRUE(index.AddPlayList(i, d.data(), d.size()));
    std::vector<uint8_t> clip = Bytes(BdavClipInfoM2ts(clips[i], TsClip({{900000, 0}})));
    // The type named must match the clip's data: "DVSD" is refused for an M2TS clip, while "m2ts"
    // passes in lower case.
    EXPECT_FALSE(index.AddClip(clips[i], "MPEG", clip.data(), clip.size()));
    EXPECT_FALSE(index.AddClip(clips[i], "DVSD", clip.data(), clip.size()));
    ASSERT_TRUE(index.AddClip(clips[i], "m2ts", clip.data(), clip.size()));
  }
  // The playlist was built with number 0, so the 7 comes from its position in the info file's
  // list.
  EXPECT_EQ(index.PlayList(1)->PlayListNumber(), 7u);
  EXPECT_EQ(index.NextPlayListNumber(), 8u);
  EXPECT_EQ(index.NextClipNumber(), 10u);

  std::vector<uint8_t> empty = Bytes(BdavThumbnailIndex({}, {}, 16));
  // The 44-byte form lists nothing, so loading fails and the index behaves as if the disc had
  // none.
  EXPECT_FALSE(index.LoadThumbnailIndex(empty.data(), empty.size()));
  EXPECT_EQ(index.ThumbnailIndex(), nullptr);
}
