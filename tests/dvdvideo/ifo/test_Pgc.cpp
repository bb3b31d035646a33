/*
 * Checks how one program chain and the tables that hold such chains are written to bytes and read
 * back. A test sets the counts and times in FakeDomain, WriteChain pulls them through Pgc::Write,
 * and the test then looks at fixed offsets in the result. The table tests run the same domain
 * through PgcTable and PgcUnitTable, which wrap the chain in search pointers and a unit header.
 * For reading, a second FakeDomain serves as the sink that collects the cell times and audio
 * streams reported to it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dvdvideo/ifo/Pgc.h"
#include "dvdvideo/ifo/PgcTable.h"
#include "dvdvideo/ifo/PgcUnitTable.h"
#include "platform/ByteOrder.h"

namespace {

// A domain whose answers the test sets; it records the chain numbers asked.
class FakeDomain : public IfoDomain {
 public:
  uint32_t pal = 0, chains = 1, programs = 3, cells = 5, pgcTime = 100, ops = 0x11223344, pre = 0, post = 0;
  uint32_t ticks = 0, cellTime = 7;
  std::vector<uint32_t> asked;
  std::vector<std::pair<uint32_t, uint32_t>> reportedTimes, reportedAudio;

  uint32_t GetVideoStandard() override { return pal; }
  uint32_t GetPgcCount(uint8_t) override { return chains; }
  uint8_t GetMenuType(uint32_t) override { return 3; }
  uint32_t GetPgcPlaybackTime(uint32_t pgc) override {
    // Recorded in this getter alone, so asked gains one entry per query of a chain's time, in the
    // order of the queries.
    asked.push_back(pgc);
    return pgcTime;
  }
  uint32_t GetProgramCount(uint32_t) override { return programs; }
  uint32_t GetCellCount(uint32_t) override { return cells; }
  uint32_t GetProhibitedOps(uint32_t) override { return ops; }
  // Byte 4 opens the third two-byte control word, which makes it stream 2 when counted from 0; the
  // read test relies on that.
  void FillAudioStreamControl(uint32_t, uint8_t* a) override { a[4] = 0x81; }
  void FillSubpictureStreamControl(uint32_t, uint8_t*) override {}
  void FillColourTable(uint32_t, uint8_t* a) override { a[1] = 0x7F; }
  uint32_t GetProgramEntryCell(uint32_t, uint32_t p) override { return p; }
  uint32_t GetPreCommands(uint32_t, uint8_t* b, uint32_t max) override { return Fill(b, pre, max, 0xA0); }
  uint32_t GetPostCommands(uint32_t, uint8_t* b, uint32_t max) override { return Fill(b, post, max, 0xB0); }
  uint32_t IsSeamless(uint32_t, uint32_t c) override { return c > 1; }
  uint32_t HasStcDiscontinuity(uint32_t, uint32_t c) override { return c < 2; }
  uint32_t GetCellFirstSector(uint32_t, uint32_t c) override { return c * 100; }
  uint32_t GetCellLastVobuStart(uint32_t, uint32_t c) override { return c * 100 + 50; }
  uint32_t GetCellLastSector(uint32_t, uint32_t c) override { return c * 100 + 99; }
  uint32_t GetCellPlaybackTime(uint32_t, uint32_t) override { return cellTime; }
  uint32_t GetCellId(uint32_t, uint32_t c) override { return c; }
  uint32_t GetCellVobId(uint32_t, uint32_t) override { return 1; }
  void SetCellPlaybackTime(uint32_t id, uint32_t t) override { reportedTimes.push_back({id, t}); }
  void SetCellAudioStream(uint32_t id, uint32_t s) override { reportedAudio.push_back({id, s}); }
  uint32_t IsTimeInTicks() override { return ticks; }

 private:
  // Answers as many commands as asked for, whatever room it is given: the
  // chain must cut them at its limit.
  static uint32_t Fill(uint8_t* b, uint32_t n, uint32_t max, uint8_t tag) {
    uint32_t k = n < max ? n : max;
    for (uint32_t i = 0; i < k; ++i) std::memset(b + 8 * i, tag, 8);
    return n;
  }
};

std::vector<uint8_t> WriteChain(FakeDomain& d, uint8_t menu = 0, uint32_t pgc = 1) {
  // The 0xEE fill makes a byte the writer skipped show up as non-zero. A refused chain returns 0,
  // so the caller gets an empty vector.
  std::vector<uint8_t> buf(16384, 0xEE);
  size_t n = Pgc().Write(buf.data(), buf.size(), &d, menu, pgc);
  buf.resize(n);
  return buf;
}

TEST(Pgc, LayoutOfThreeProgramsFiveCells) {
  FakeDomain d;
  std::vector<uint8_t> c = WriteChain(d);
  // 0xEC header bytes, 4 for the program map (3 entries and a filler), 5 * 24 for cell playback
  // and 5 * 4 for cell positions: 236 + 4 + 120 + 20 = 380 = 0x17C.
  ASSERT_EQ(c.size(), 0x17Cu);
  EXPECT_EQ(c[2], 3);
  EXPECT_EQ(c[3], 5);
  EXPECT_EQ(bytes::GetBe16(&c[0xE4]), 0);  // no commands
  EXPECT_EQ(bytes::GetBe16(&c[0xE6]), 0xEC);
  EXPECT_EQ(bytes::GetBe16(&c[0xE8]), 0xF0);
  EXPECT_EQ(bytes::GetBe16(&c[0xEA]), 0x168);
  EXPECT_EQ(c[0xEC], 1);
  EXPECT_EQ(c[0xEE], 3);
  EXPECT_EQ(c[0xEF], 0);  // filler after an odd count
  // Prohibited operations: the one little-endian field.
  EXPECT_EQ(c[8], 0x44);
  EXPECT_EQ(c[11], 0x11);
  // Cell 1: STC discontinuity, not seamless; cell 2 the other way round.
  EXPECT_EQ(c[0xF0], 0x02);
  EXPECT_EQ(c[0xF0 + 24], 0x08);
  EXPECT_EQ(bytes::GetBe32(&c[0xF0 + 8]), 100u);
  EXPECT_EQ(bytes::GetBe32(&c[0xF0 + 16]), 150u);
  EXPECT_EQ(bytes::GetBe32(&c[0xF0 + 20]), 199u);
  EXPECT_EQ(c[0x168 + 4 * 4 + 3], 5);  // cell ID of cell 5
  // Size must agree with what Write produces, since callers allocate by it.
  EXPECT_EQ(Pgc::Size(d, 0, 1), c.size());
}

TEST(Pgc, TimeBytes) {
  // The wanted bytes are hours, minutes, seconds and frames in BCD; the top two bits of the frame
  // byte carry the rate, 0xC0 for 30 fps and 0x40 for 25 fps.
  struct Case {
    uint32_t pal, ticks, programs, t;
    uint8_t want[4];
  } cases[] = {
      {0, 0, 1, 3723, {0x01, 0x02, 0x03, 0xC0}},        // 1:02:03 in seconds, NTSC
      {1, 1, 1, 8406000, {0x00, 0x01, 0x33, 0x50}},     // PAL, 93 s and 10 frames in ticks
      {0, 0, 3, 0xFFFFFFFF, {0x00, 0x00, 0x01, 0xC6}},  // unknown: 12 frames a program, 36 frames at 30 fps
      {1, 0, 1, 0xFFFFFFFF, {0x00, 0x00, 0x00, 0x52}},  // 12 frames at 25 fps
  };
  // Second case traced: 8406000 / 90000 = 93.4 s, so 1 min 33 s and 0.4 * 25 = 10 frames, stored
  // as 0x40 | 0x10 = 0x50.
  for (const Case& k : cases) {
    FakeDomain d;
    d.pal = k.pal;
    d.ticks = k.ticks;
    d.programs = k.programs;
    d.pgcTime = k.t;
    std::vector<uint8_t> c = WriteChain(d);
    // Guards the iterator range below, which would run past an empty vector if the chain were
    // refused.
    ASSERT_GE(c.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(c.begin() + 4, c.begin() + 8), std::vector<uint8_t>(k.want, k.want + 4))
        << k.t;
  }
  // A cell without a known time is 00:00:00 and 12 frames.
  FakeDomain d;
  d.cellTime = 0xFFFFFFFF;
  std::vector<uint8_t> c = WriteChain(d);
  EXPECT_EQ(bytes::GetBe32(&c[0xF0 + 4]), 0x000000D2u);
}

TEST(Pgc, CountsBeyondAChainAreRefused) {
  struct Case {
    uint32_t programs, cells;
    // Both counts are stored in one byte, so 255 is the largest that fits. Six programs over five
    // cells fail because the sixth would have no cell to start at.
    bool ok;
  } cases[] = {{255, 255, true}, {1, 256, false}, {256, 256, false}, {6, 5, false}};
  for (const Case& k : cases) {
    FakeDomain d;
    d.programs = k.programs;
    d.cells = k.cells;
    EXPECT_EQ(!WriteChain(d).empty(), k.ok) << k.programs << "/" << k.cells;
  }
}

TEST(Pgc, CommandsStopAt128) {
  FakeDomain d;
  d.pre = 100;
  d.post = 100;
  std::vector<uint8_t> c = WriteChain(d);
  Pgc back;
  ASSERT_TRUE(back.Read(c.data(), c.size(), nullptr));
  EXPECT_EQ(back.PreCommandCount(), 100u);
  // The pre-commands take their 100 first and leave 128 - 100 = 28 places for the post-commands.
  EXPECT_EQ(back.PostCommandCount(), 28u);
  // The field holds the offset of the table's last byte, counted from the table start: 8 + 1024 -
  // 1 = 1031.
  EXPECT_EQ(bytes::GetBe16(&c[0xEC + 6]), 8 + 8 * 128 - 1);
  EXPECT_EQ(c[0xEC + 8 + 8 * 100], 0xB0);
}

TEST(Pgc, MenuDomainOfOneChainAsksForChainZero) {
  FakeDomain d;
  d.chains = 1;
  std::vector<uint8_t> t(20000);
  size_t n = PgcTable().Write(t.data(), t.size(), &d, 1);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(d.asked, std::vector<uint32_t>{0});
  // 0x80 joined with the 3 that GetMenuType answers.
  EXPECT_EQ(t[8], 0x83);
  uint32_t off = bytes::GetBe32(&t[12]);
  // The 8-byte table header and one 8-byte search pointer come before the first chain.
  EXPECT_EQ(off, 16u);
  // Every cell of a menu chain has still time 0xFF and bit 5 of byte 1.
  uint32_t play = off + bytes::GetBe16(&t[off + 0xE8]);
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(t[play + 24 * c + 1], 0x20);
    EXPECT_EQ(t[play + 24 * c + 2], 0xFF);
  }
  // Title domain: search pointers 0x80 | chain number, chains asked 1 and 2.
  d.asked.clear();
  d.chains = 2;
  n = PgcTable().Write(t.data(), t.size(), &d, 0);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(d.asked, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(t[8], 0x81);
  EXPECT_EQ(t[16], 0x82);
  EXPECT_EQ(bytes::GetBe32(&t[4]), n - 1);
  PgcTable back;
  ASSERT_TRUE(back.Read(t.data(), n, nullptr));
  ASSERT_NE(back.GetPgc(2, 1), nullptr);
  EXPECT_EQ(back.GetPgc(2, 0), nullptr);
  EXPECT_EQ(back.GetPgc(3, 1), nullptr);
  EXPECT_EQ(back.GetPgc(2, 1)->CellCount(), 5u);
}

TEST(Pgc, UnitTableWrapsTheMenuChains) {
  FakeDomain d;
  std::vector<uint8_t> t(20000);
  size_t n = PgcUnitTable().Write(t.data(), t.size(), &d);
  ASSERT_GT(n, 16u);
  EXPECT_EQ(bytes::GetBe16(&t[0]), 1);
  EXPECT_EQ(bytes::GetBe32(&t[4]), n - 1);
  EXPECT_EQ(t[8], 0xFF);
  EXPECT_EQ(t[9], 0xFF);
  EXPECT_EQ(t[11], 0x80);
  EXPECT_EQ(bytes::GetBe32(&t[12]), 16u);
  // 16 bytes are the unit table's own header and its single unit entry; the rest is the menu chain
  // table unchanged.
  EXPECT_EQ(n, 16 + PgcTable::Size(d, 1));
  PgcUnitTable back;
  EXPECT_TRUE(back.Read(t.data(), n));
  // One byte less contradicts the end address stored at offset 4, so the table is refused.
  EXPECT_FALSE(back.Read(t.data(), n - 1));
}

TEST(Pgc, ReadReportsCellTimesAndRefusesBadChains) {
  FakeDomain d;
  d.pal = 1;
  d.ticks = 1;
  // 93.4 s falls on a whole PAL frame, so the BCD time converts back to the same tick count
  // without loss.
  d.cellTime = 8406000;
  std::vector<uint8_t> c = WriteChain(d);
  FakeDomain sink;
  // The sink decides the unit in which Read reports times; without this the values would not be
  // ticks.
  sink.ticks = 1;
  Pgc back;
  ASSERT_TRUE(back.Read(c.data(), c.size(), &sink));
  EXPECT_EQ(back.Serialise(), c);
  ASSERT_EQ(sink.reportedTimes.size(), 5u);
  EXPECT_EQ(sink.reportedTimes[4], (std::pair<uint32_t, uint32_t>{5, 8406000}));
  EXPECT_EQ(sink.reportedAudio[0].second, 2u);  // the last control word with its top bit set

  struct Bad {
    const char* what;
    size_t at;
    uint8_t value;
    size_t length;
  } cases[] = {
      {"short header", 0, 0, 100},
      {"cut cell tables", 0, 0, c.size() - 1},
      {"program map offset past end", 0xE6, 0xFF, c.size()},
      {"cell count past the tables", 3, 0xFF, c.size()},
      {"entry cell beyond the cells", 0xEE, 9, c.size()},
      {"zero entry cell", 0xEC, 0, c.size()},
  };
  for (const Bad& b : cases) {
    std::vector<uint8_t> x = c;
    // Offset 0 means the bytes stay as they are and just the length is at fault.
    if (b.at) x[b.at] = b.value;
    EXPECT_FALSE(Pgc().Read(x.data(), b.length, nullptr)) << b.what;
  }
  // A command table that claims more than 128 commands, or ends past the buffer.
  FakeDomain cmd;
  cmd.pre = 2;
  std::vector<uint8_t> k = WriteChain(cmd);
  std::vector<uint8_t> x = k;
  // With commands present the table sits at 0xEC, ahead of the program map, so this overwrites its
  // pre-command count.
  bytes::PutBe16(&x[0xEC], 200);
  EXPECT_FALSE(Pgc().Read(x.data(), x.size(), nullptr));
  x = k;
  bytes::PutBe16(&x[0xEC + 6], 0xFFFF);
  EXPECT_FALSE(Pgc().Read(x.data(), x.size(), nullptr));
  EXPECT_FALSE(Pgc().Read(nullptr, 1000, nullptr));
}

}  // namespace
