// The editable title set: the fixed-slot cell table, the cell ids handed out
// across the sets of one disc, the empty time maps, and the set's IFO image
// written, read back and refused when short or inconsistent.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dvdvideo/ifo/PgcTable.h"
#include "dvdvideo/rm/EditableCellTable.h"
#include "dvdvideo/rm/VrmCellCounter.h"
#include "dvdvideo/rm/VrmManager.h"
#include "dvdvideo/rm/VrmTimeMapTable.h"
#include "dvdvideo/rm/VrmVts.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"

namespace {

TEST(EditableCellTable, SetCellClearsEveryOverlappingOlderCell) {
  struct Case {
    const char* name;
    uint32_t oldFirst, oldLast;
    bool cleared;
    uint32_t reach;
  };
  // The new cell is 200..299, clearing up to 309.
  const Case cases[] = {
      {"encloses the new range", 100, 400, true, 400},
      {"overlaps at its last sector", 100, 200, true, 309},
      {"inside the new range", 220, 240, true, 309},
      {"reaches past the clear range", 300, 500, true, 500},
      {"before", 100, 199, false, 309},
      {"after", 310, 400, false, 309},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditableCellTable t;
    t.SetCell(3, c.oldFirst, c.oldLast, c.oldLast, 1000, 2);
    EXPECT_EQ(t.SetCell(4, 200, 299, 309, 2000, 4), c.reach);
    EXPECT_EQ(t.IsUsed(3), !c.cleared);
    EXPECT_EQ(t.GetFirstSector(4), 200u);
    EXPECT_EQ(t.GetCellTime(4), 2000u);
    EXPECT_EQ(t.GetCellAudioType(4), 4);
  }
  EditableCellTable t;
  EXPECT_EQ(t.SetCell(255, 1, 2, 7, 0, 0), 7u);
  EXPECT_EQ(t.SetCell(0, 1, 2, 7, 0, 0), 7u);
  EXPECT_EQ(t.GetLastSector(0), 0u);
}

TEST(EditableCellTable, FindNthCellInRangeBySector) {
  EditableCellTable t;
  t.SetCell(5, 300, 399, 399, 0, 0);
  t.SetCell(2, 100, 199, 199, 0, 0);
  t.SetCell(9, 200, 299, 299, 0, 0);
  t.SetCell(7, 1000, 1099, 1099, 0, 0);
  EXPECT_EQ(t.CountCellsInRange(100, 399), 3u);
  EXPECT_EQ(t.FindNthCellInRange(100, 399, 1), 2u);
  EXPECT_EQ(t.FindNthCellInRange(100, 399, 2), 9u);
  EXPECT_EQ(t.FindNthCellInRange(100, 399, 3), 5u);
  EXPECT_EQ(t.FindNthCellInRange(100, 399, 4), 5u);  // the last pick stands
  EXPECT_EQ(t.FindNthCellInRange(100, 399, 0), 1u);
  EXPECT_EQ(t.FindNthCellInRange(2000, 3000, 1), 1u);
}

TEST(EditableCellTable, WriteReadAndRefusals) {
  EditableCellTable t;
  t.SetCell(1, 0, 99, 99, 0, 0);
  t.SetCell(254, 500, 599, 599, 0, 0);
  std::vector<uint8_t> b(EditableCellTable::kSize);
  ASSERT_EQ(t.Write(b.data(), b.size()), EditableCellTable::kSize);
  EXPECT_EQ(t.Write(b.data(), b.size() - 1), 0u);
  const uint8_t head[] = {0, 1, 0, 0, 0, 0, 0x0B, 0xEF, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 99};
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 20), std::vector<uint8_t>(head, head + 20));
  EXPECT_EQ(b[8 + 12 * 253 + 2], 254);
  VrmCellCounter counter;
  EditableCellTable back;
  ASSERT_TRUE(back.Read(b.data(), b.size(), &counter));
  EXPECT_EQ(back.GetFirstSector(254), 500u);
  EXPECT_EQ(counter.Highest(), 254u);
  EXPECT_EQ(counter.Next(), VrmCellCounter::kExhausted);
  // every cut of the table, in a buffer of exactly that size
  for (size_t n = 0; n < b.size(); ++n) {
    std::vector<uint8_t> cut(b.begin(), b.begin() + n);
    EditableCellTable c;
    EXPECT_FALSE(c.Read(cut.data(), cut.size(), nullptr)) << n;
  }
  std::vector<uint8_t> odd = b;
  bytes::PutBe32(&odd[4], 8 + 12 * 3 - 1 + 5);  // not a whole entry
  EXPECT_FALSE(EditableCellTable().Read(odd.data(), odd.size(), nullptr));
  bytes::PutBe32(&odd[4], 3);  // ends inside the header
  EXPECT_FALSE(EditableCellTable().Read(odd.data(), odd.size(), nullptr));
  // a short table of two entries leaves the other slots free
  std::vector<uint8_t> two(b.begin(), b.begin() + 8 + 24);
  bytes::PutBe32(&two[4], 8 + 24 - 1);
  EditableCellTable small;
  ASSERT_TRUE(small.Read(two.data(), two.size(), nullptr));
  EXPECT_TRUE(small.IsUsed(1));
  EXPECT_FALSE(small.IsUsed(254));
}

TEST(VrmTimeMapTable, EmptyMaps) {
  std::vector<uint8_t> b(24, 0xEE);
  ASSERT_EQ(VrmTimeMapTable::Write(b.data(), b.size(), 2), 24u);
  const uint8_t want[] = {0, 2, 0, 0, 0, 0, 0, 23, 0, 0, 0, 16, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(b, std::vector<uint8_t>(want, want + 24));
  EXPECT_EQ(VrmTimeMapTable::Write(b.data(), 23, 2), 0u);
  EXPECT_EQ(VrmTimeMapTable::Size(99), 0u);
  EXPECT_EQ(VrmTimeMapTable::Size(98), 8u + 8 * 98);
}

class VrmVtsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::Instance().SetFixed(2026, 12, 27, 21, 5, 9);
    manager.SetVideoStandard(1);
  }
  void TearDown() override { Clock::Instance().Reset(); }

  // A recording of `cells` cells of 100 sectors from `first`, 10 VOBUs a
  // cell, one chapter per cell; 2 seconds a cell.
  void Record(VrmVts& vts, uint32_t first, uint32_t cells, uint8_t audio = 2) {
    uint32_t clearTo = 0;
    for (uint32_t c = 0; c < cells; ++c) {
      const uint32_t id = vts.NextCellId();
      const uint32_t f = first + 100 * c;
      for (uint32_t v = 0; v < 10; ++v) vts.AddVobu(f + 10 * v);
      manager.AddChapterEntry(uint8_t(id), c == 0 ? 7 : 3, f, 10);
      clearTo = std::max(clearTo, vts.SetCell(id, f, f + 99, f + 99, 180000, audio));
    }
    const uint32_t last = first + 100 * cells - 1;
    manager.AddTitle(first, last, std::max(clearTo, last) | 15, uint8_t(cells), 1);
  }
  std::vector<uint8_t> Write(VrmVts& vts) {
    std::vector<uint8_t> b(VrmVts::MaxImageSize(1));
    const size_t n = vts.Write(b.data(), b.size(), &manager);
    b.resize(n);
    return b;
  }

  VrmManager manager;
  VobuAddressMap vobus;
  VrmCellCounter counter;
};

TEST_F(VrmVtsTest, WriteLayoutAndChains) {
  VrmVts vts;
  vts.AttachVobuMap(&vobus);
  vts.AttachCellCounter(&counter);
  Record(vts, 0, 3);
  Record(vts, 304, 2, 4);
  std::vector<uint8_t> b = Write(vts);
  ASSERT_FALSE(b.empty());
  ASSERT_EQ(b.size() % 2048, 0u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 12), "DVDVIDEO-VTS");
  EXPECT_EQ(bytes::GetBe32(&b[0xC4]), 0x400u);
  EXPECT_EQ(bytes::GetBe32(&b[0xC8]), 1u);
  EXPECT_EQ(bytes::GetBe32(&b[0x1C]), b.size() / 2048 - 1);
  EXPECT_EQ(bytes::GetBe32(&b[0x0C]), 503u + 2048);
  EXPECT_EQ(b[0x200], 0x53);  // MPEG-2, PAL, 4:3
  EXPECT_EQ(bytes::GetBe32(&b[0xD8]), 0u);
  // three titles (two and the free record), listed twice
  EXPECT_EQ(vts.GetPgcCount(0), 6u);
  EXPECT_EQ(vts.GetProgramCount(1), 3u);
  EXPECT_EQ(vts.GetCellCount(2), 2u);
  EXPECT_EQ(vts.GetProgramEntryCell(2, 2), 2u);
  EXPECT_EQ(vts.GetCellId(2, 1), 4u);
  EXPECT_EQ(vts.GetCellFirstSector(2, 2), 404u);
  EXPECT_EQ(vts.GetCellLastVobuStart(2, 2), 494u);
  EXPECT_EQ(vts.GetPgcPlaybackTime(2), 360000u);
  uint8_t t[4];
  ASSERT_TRUE(manager.GetTitlePlaybackTime(2, t));
  EXPECT_EQ(t[2], 0x04);  // 4 seconds
  // the free record plays as an empty title
  EXPECT_EQ(vts.GetCellCount(3), 1u);
  EXPECT_EQ(vts.GetCellLastSector(3, 1), 140u);
  EXPECT_EQ(vts.GetCellPlaybackTime(3, 1), 90000u);
  EXPECT_EQ(vts.GetProhibitedOps(3), 0xE7FFFF01u);
  // chains p and p + 3 are the same title; their commands differ in bit 7
  uint8_t a[16], c[16];
  ASSERT_EQ(vts.GetPreCommands(1, a, 128), 2u);
  ASSERT_EQ(vts.GetPreCommands(4, c, 128), 2u);
  const uint8_t first[] = {0x30, 0x58, 0x00, 0x01, 0x01, 0xC0, 0x05, 0x04, 0x71, 0, 0, 4, 0, 1, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(a, a + 16), std::vector<uint8_t>(first, first + 16));
  EXPECT_EQ(c[13], 0x81);
  EXPECT_EQ(vts.GetCellFirstSector(4, 3), vts.GetCellFirstSector(1, 3));
  uint8_t audio[16] = {};
  vts.FillAudioStreamControl(2, audio);
  EXPECT_EQ(audio[4], 0x80);  // LPCM, the third stream
}

TEST_F(VrmVtsTest, ParseRoundTripRestoresCellsTimesAndIds) {
  std::vector<uint8_t> b;
  {
    VrmVts vts;
    vts.AttachVobuMap(&vobus);
    vts.AttachCellCounter(&counter);
    Record(vts, 0, 3);
    Record(vts, 304, 2, 4);
    b = Write(vts);
    ASSERT_FALSE(b.empty());
  }
  VobuAddressMap readVobus;
  VrmCellCounter readCounter;
  VrmVts back;
  back.AttachVobuMap(&readVobus);
  back.AttachCellCounter(&readCounter);
  ASSERT_TRUE(back.Parse(b.data(), b.size(), &manager, 1));
  EXPECT_EQ(readVobus.GetExistingCount(), 50u);
  EXPECT_EQ(back.Cells().GetCellTime(4), 180000u);
  EXPECT_EQ(back.Cells().GetCellAudioType(4), 4);
  EXPECT_EQ(back.Cells().GetCellAudioType(1), 2);
  EXPECT_EQ(back.NextCellId(), 6u);
  std::vector<uint8_t> again(VrmVts::MaxImageSize(1));
  again.resize(back.Write(again.data(), again.size(), &manager));
  EXPECT_EQ(again, b);
}

// After an overwrite frees ids below the highest, the next id is above all
// of them: the ids of one title's cells stay consecutive and unique.
TEST_F(VrmVtsTest, NextCellIdAboveHighestUsed) {
  VrmVts vts;
  vts.AttachVobuMap(&vobus);
  vts.AttachCellCounter(&counter);
  Record(vts, 0, 10);
  // a recording over cells 4..6
  Record(vts, 300, 3);
  std::vector<uint8_t> b = Write(vts);
  ASSERT_FALSE(b.empty());
  VobuAddressMap readVobus;
  VrmCellCounter readCounter;
  VrmVts back;
  back.AttachVobuMap(&readVobus);
  back.AttachCellCounter(&readCounter);
  ASSERT_TRUE(back.Parse(b.data(), b.size(), &manager, 1));
  EXPECT_EQ(back.NextCellId(), 14u);
  // the sets of one disc share the ids: 10, 5 and 0 cells read
  VrmCellCounter shared;
  EditableCellTable ten, five;
  for (uint32_t i = 1; i <= 10; ++i) ten.SetCell(i, 100 * i, 100 * i + 99, 0, 0, 0);
  for (uint32_t i = 11; i <= 15; ++i) five.SetCell(i, 100 * i, 100 * i + 99, 0, 0, 0);
  std::vector<uint8_t> x(EditableCellTable::kSize), y(EditableCellTable::kSize), z(EditableCellTable::kSize);
  ten.Write(x.data(), x.size());
  five.Write(y.data(), y.size());
  EditableCellTable().Write(z.data(), z.size());
  for (auto* v : {&x, &y, &z}) ASSERT_TRUE(EditableCellTable().Read(v->data(), v->size(), &shared));
  EXPECT_EQ(shared.Next(), 16u);
}

// Entries beyond the chapter table or of a title whose chapters were all
// overwritten still give an entry cell inside the chain.
TEST_F(VrmVtsTest, EntryCellsStayInsideTheChain) {
  VrmVts vts;
  vts.AttachVobuMap(&vobus);
  vts.AttachCellCounter(&counter);
  Record(vts, 0, 10);
  // Over the head: the tail keeps cells 3..10 from sector 200 and the
  // chapters from 300, its first chapter (at 200) lies in the claim.
  Record(vts, 0, 2);
  ASSERT_EQ(manager.GetRecordCount(), 3u);
  std::vector<uint8_t> b = Write(vts);
  EXPECT_FALSE(b.empty());
  EXPECT_EQ(manager.GetTitleRecord(2)[32], 7);
  EXPECT_EQ(vts.GetProgramCount(2), 7u);
  EXPECT_EQ(vts.GetCellCount(2), 8u);
  EXPECT_EQ(vts.GetProgramEntryCell(2, 1), 1u);
  EXPECT_EQ(vts.GetProgramEntryCell(2, 2), 3u);  // the chapter at 400, cell id 5
  EXPECT_EQ(vts.GetProgramEntryCell(2, 7), 8u);
  EXPECT_EQ(vts.GetProgramEntryCell(1, 2), 2u);
  EXPECT_EQ(vts.GetProgramEntryCell(1, 9), 2u);  // past the title's chapters
}

// A recording inside a title of one cell clears that cell and claims the
// rest of it: the head left in the records plays as an empty title.
TEST_F(VrmVtsTest, TitleWithoutCellsPlaysAsEmpty) {
  VrmVts vts;
  vts.AttachVobuMap(&vobus);
  vts.AttachCellCounter(&counter);
  const uint32_t id = vts.NextCellId();
  manager.AddChapterEntry(uint8_t(id), 7, 0, 10);
  vts.SetCell(id, 0, 999, 999, 900000, 0);
  manager.AddTitle(0, 999, 1007, 1, 1);
  Record(vts, 304, 3);
  ASSERT_EQ(manager.GetRecordCount(), 3u);
  std::vector<uint8_t> b = Write(vts);
  ASSERT_FALSE(b.empty());
  EXPECT_FALSE(vts.Cells().IsUsed(1));
  EXPECT_FALSE(manager.IsTitleEmpty(1));
  EXPECT_EQ(vts.GetCellCount(1), 1u);
  EXPECT_EQ(vts.GetCellId(1, 1), 0xFFu);
  EXPECT_EQ(vts.GetCellCount(2), 3u);
  EXPECT_EQ(vts.GetProhibitedOps(1), 0xE7FFFF01u);
  EXPECT_EQ(vts.GetProgramCount(1), 1u);
}

// The image is held to the set's IFO area and to the caller's buffer.
TEST_F(VrmVtsTest, WriteFailsCleanlyBeyondItsRoom) {
  VrmVts vts;
  vts.AttachVobuMap(&vobus);
  Record(vts, 0, 1);
  for (uint32_t i = 0; i < 60000; ++i) vobus.AddVobu(1000 + i);
  std::vector<uint8_t> small(229376);
  EXPECT_EQ(vts.Write(small.data(), small.size(), &manager), 0u);
  std::vector<uint8_t> room(VrmVts::MaxImageSize(1));
  EXPECT_GT(vts.Write(room.data(), room.size(), &manager), 229376u);
  // more than the 256 sectors of the first set's area, in a larger buffer
  for (uint32_t i = 60000; i < VobuAddressMap::kMaxNew; ++i) vobus.AddVobu(1000 + i);
  std::vector<uint8_t> third(VrmVts::MaxImageSize(3));
  EXPECT_EQ(vts.Write(third.data(), third.size(), &manager), 0u);
  vts.SetTitleSet(3);
  EXPECT_GT(vts.Write(third.data(), third.size(), &manager), room.size());
  vts.SetTitleSet(4);
  EXPECT_EQ(vts.Write(third.data(), third.size(), &manager), 0u);
  EXPECT_EQ(vts.Write(nullptr, third.size(), &manager), 0u);
  VrmVts noMap;
  EXPECT_EQ(noMap.Write(room.data(), room.size(), &manager), 0u);
}

TEST_F(VrmVtsTest, ParseRefusesShortAndInconsistentFiles) {
  std::vector<uint8_t> b;
  {
    VrmVts vts;
    vts.AttachVobuMap(&vobus);
    Record(vts, 0, 3);
    b = Write(vts);
  }
  ASSERT_FALSE(b.empty());
  const uint32_t lastTable = bytes::GetBe32(&b[0xE4]);
  // every cut, in a buffer of exactly that size
  for (size_t n = 0; n < b.size(); n += 7) {
    std::vector<uint8_t> cut(b.begin(), b.begin() + n);
    VobuAddressMap m;
    VrmVts v;
    v.AttachVobuMap(&m);
    const bool ok = v.Parse(cut.data(), cut.size(), &manager, 1);
    if (n <= size_t(lastTable) * 2048 + 4) {
      EXPECT_FALSE(ok) << n;
    }
    if (!ok) {
      EXPECT_EQ(m.GetExistingCount(), 0u) << n;
    }
  }
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
  };
  const Case cases[] = {
      {"chains past the end", 0xCC, 0x10000},
      {"cells past the end", 0xE0, 0xFFFFFFFF},
      {"VOBUs past the end", 0xE4, 40},
      {"chains at the cell table", 0xCC, bytes::GetBe32(&b[0xE0])},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = b;
    bytes::PutBe32(&bad[c.at], c.value);
    VobuAddressMap m;
    VrmVts v;
    v.AttachVobuMap(&m);
    EXPECT_FALSE(v.Parse(bad.data(), bad.size(), &manager, 1));
    EXPECT_EQ(m.GetExistingCount(), 0u);
  }
  VrmVts v;
  EXPECT_FALSE(v.Parse(b.data(), b.size(), &manager, 1));  // no VOBU map
  v.AttachVobuMap(&vobus);
  EXPECT_FALSE(v.Parse(b.data(), b.size(), nullptr, 1));
  std::vector<uint8_t> lower = b;
  std::memcpy(lower.data(), "dvdvideo-vts", 12);
  EXPECT_TRUE(v.Parse(lower.data(), lower.size(), &manager, 1));
}

}  // namespace
