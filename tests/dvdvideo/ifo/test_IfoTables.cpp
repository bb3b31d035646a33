/*
 * Exercises the DVD navigation tables by building each from known input, writing it to a byte
 * buffer, checking chosen bytes and reading it back into a second object. Two fakes supply the
 * disc structure: one describes the cells of a single chain, the other the title sets with their
 * part counts. Expected sizes are spelled out as header, offsets and entries, and stored end
 * addresses are one less than the byte length. Several tests go on to cut or damage the same
 * buffer, so their steps depend on the writes before them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dvdvideo/ifo/CellAddressTable.h"
#include "dvdvideo/ifo/IfoDomain.h"
#include "dvdvideo/ifo/PartOfTitleTable.h"
#include "dvdvideo/ifo/TimeMapTable.h"
#include "dvdvideo/ifo/TitleDirectory.h"
#include "dvdvideo/ifo/TitleSearchTable.h"
#include "dvdvideo/ifo/VmgiMat.h"
#include "dvdvideo/ifo/VobuAddressMap.h"
#include "dvdvideo/ifo/VtsiMat.h"
#include "dvdvideo/ifo/VtsAttributeTable.h"
#include "platform/ByteOrder.h"

namespace {

// A title domain of one chain whose cells end at given sectors.
class CellsDomain : public IfoDomain {
 public:
  // Both lists are indexed by cell number minus 1. lastSectors alone sets the cell count;
  // lastVobuStarts may stay empty, and then each lookup in it gives 0.
  std::vector<uint32_t> lastSectors, lastVobuStarts;
  uint32_t GetVideoStandard() override { return 0; }
  // A chain exists only in the title domain, so a time map table built from this fake holds one
  // map.
  uint32_t GetPgcCount(uint8_t menu) override { return menu ? 0 : 1; }
  uint8_t GetMenuType(uint32_t) override { return 0; }
  uint32_t GetPgcPlaybackTime(uint32_t) override { return 0; }
  uint32_t GetProgramCount(uint32_t) override { return 1; }
  uint32_t GetCellCount(uint32_t) override { return uint32_t(lastSectors.size()); }
  uint32_t GetProhibitedOps(uint32_t) override { return 0; }
  void FillAudioStreamControl(uint32_t, uint8_t*) override {}
  void FillSubpictureStreamControl(uint32_t, uint8_t*) override {}
  void FillColourTable(uint32_t, uint8_t*) override {}
  uint32_t GetProgramEntryCell(uint32_t, uint32_t) override { return 1; }
  uint32_t GetPreCommands(uint32_t, uint8_t*, uint32_t) override { return 0; }
  uint32_t GetPostCommands(uint32_t, uint8_t*, uint32_t) override { return 0; }
  uint32_t IsSeamless(uint32_t, uint32_t) override { return 0; }
  uint32_t HasStcDiscontinuity(uint32_t, uint32_t) override { return 0; }
  // The same start for each cell: the boundaries expected in the time map tests rest on the last
  // sectors and last VOBU starts.
  uint32_t GetCellFirstSector(uint32_t, uint32_t) override { return 0; }
  uint32_t GetCellLastVobuStart(uint32_t, uint32_t c) override {
    return c >= 1 && c <= lastVobuStarts.size() ? lastVobuStarts[c - 1] : 0;
  }
  uint32_t GetCellLastSector(uint32_t, uint32_t c) override {
    return c >= 1 && c <= lastSectors.size() ? lastSectors[c - 1] : 0;
  }
  uint32_t GetCellPlaybackTime(uint32_t, uint32_t) override { return 0; }
  uint32_t GetCellId(uint32_t, uint32_t c) override { return c; }
  uint32_t GetCellVobId(uint32_t, uint32_t) override { return 1; }
};

// Title sets of given title and part counts.
class FakeDirectory : public TitleDirectory {
 public:
  // One inner list per set, one number per title. {{3}, {2, 1}} means set 1 has a title of 3 parts
  // and set 2 has titles of 2 and 1 parts, so the disc's titles are numbered 1 to 3.
  std::vector<std::vector<uint32_t>> sets;  // parts of each title, per set
  uint32_t GetTitleSetCount() override { return uint32_t(sets.size()); }
  uint32_t GetTitleCount() override {
    uint32_t n = 0;
    for (auto& s : sets) n += uint32_t(s.size());
    return n;
  }
  uint32_t GetTitleOfTitleSet(uint32_t v, uint32_t n) override { return Before(v) + n; }
  // Turns a disc-wide title number into one that restarts in each set. With {{3}, {2, 1}}, title 3
  // is in set 2, Before(2) is 1, and the result is 2.
  uint32_t GetTitleNumberInSet(uint32_t t) override { return t - Before(GetTitleSetOfTitle(t)); }
  uint32_t GetTitleSetOfTitle(uint32_t t) override {
    // Before(v + 1) is the number of the last title in set v, so the first set that reaches t owns
    // it. A title past the last set gives 0, which GetPartCount relies on to avoid indexing the
    // lists.
    for (uint32_t v = 1; v <= sets.size(); ++v)
      if (t <= Before(v + 1)) return v;
    return 0;
  }
  uint32_t GetTitleCountOfSet(uint32_t v) override { return v >= 1 && v <= sets.size() ? uint32_t(sets[v - 1].size()) : 0; }
  uint32_t GetPartTotalOfSet(uint32_t) override { return 0; }
  uint32_t GetPartCount(uint32_t t) override {
    uint32_t v = GetTitleSetOfTitle(t);
    return v ? sets[v - 1][t - Before(v) - 1] : 0;
  }
  uint8_t GetTitleType(uint32_t) override { return 0x14; }
  uint32_t GetAngleCount(uint32_t) override { return 1; }
  // A different sector for each set, so an entry that took the wrong set's address would show.
  uint32_t GetTitleSetStartSector(uint32_t v) override { return 1000 * v; }
  uint32_t GetTitleSetLastSector(uint32_t) override { return 0; }
  uint32_t GetTitleVobsStart(uint32_t) override { return 0; }
  // Marks the area with the set number. The caller must supply more than 0x100 bytes; the other
  // bytes are left as they were.
  void GetTitleSetAttributes(uint32_t v, uint8_t* area) override { area[0x100] = uint8_t(v); }

 private:
  // Counts the titles in the sets ahead of set v. The bound on i lets v run past the last set, as
  // GetTitleSetOfTitle does with v + 1, and the result is then the total.
  uint32_t Before(uint32_t v) {
    uint32_t n = 0;
    for (uint32_t i = 1; i < v && i <= sets.size(); ++i) n += uint32_t(sets[i - 1].size());
    return n;
  }
};

TEST(CellAddressTable, VobIdsEndAddressAndSearch) {
  CellAddressTable t;
  t.AddCell(1, 1, 0, 99, 3);
  t.AddCell(1, 2, 100, 199, 4);
  t.AddCell(2, 1, 200, 299, 5);
  t.AddCell(1, 3, 300, 399, 6);
  // Four cells but only two different VOB ids, 1 and 2; the count is of ids, not cells.
  EXPECT_EQ(t.GetVobIdCount(), 2u);
  EXPECT_EQ(t.GetNextCellNumber(), 5u);
  std::vector<uint8_t> b(t.Size());
  // An 8-byte header and 12 bytes for each of 4 cells make 56, which puts the end address at 55.
  ASSERT_EQ(t.Write(b.data(), b.size()), 56u);
  EXPECT_EQ(bytes::GetBe16(&b[0]), 2);
  EXPECT_EQ(bytes::GetBe32(&b[4]), 55u);
  // One byte too few makes the write return 0. The buffer must still hold the good table
  // afterwards, since it is read back below.
  EXPECT_EQ(t.Write(b.data(), b.size() - 1), 0u);

  EXPECT_EQ(t.FindCellBySector(150), 2u);
  EXPECT_EQ(t.FindCellBySector(5000), 4u);  // beyond every cell: the last one
  EXPECT_EQ(CellAddressTable().FindCellBySector(1), 0u);
  // Matching ids are enough here: cell 4 covers sectors 300 to 399, yet it is found with sector 0.
  EXPECT_EQ(t.FindCell(1, 3, 0), 4u);
  EXPECT_EQ(t.FindCell(2, 1, 250), 3u);
  // There is no cell 9; the flag of a missing cell reads as 1, unlike the searches, which answer 0
  // when nothing is found.
  EXPECT_EQ(t.GetCellFlag(9), 1u);
  EXPECT_EQ(t.GetCellTime(3), 5u);

  CellAddressTable back;
  ASSERT_TRUE(back.Read(b.data(), b.size()));
  EXPECT_EQ(back.GetCellCount(), 4u);
  EXPECT_EQ(back.GetOriginalLastSector(4), 399u);
  EXPECT_FALSE(back.Read(b.data(), b.size() - 1));  // end address past the buffer
  EXPECT_EQ(back.GetCellCount(), 4u);               // left as it was
  // An end address of 7 covers just the header, so the table has no cells, and Read refuses that
  // too.
  uint8_t empty[8] = {0, 1, 0, 0, 0, 0, 0, 7};
  EXPECT_FALSE(back.Read(empty, sizeof empty));
}

TEST(CellAddressTable, RefusesBeyondItsRoom) {
  CellAddressTable t;
  // The ids repeat on purpose of filling the table: duplicates are accepted, and only the number
  // of cells limits it.
  for (uint32_t i = 0; i < CellAddressTable::kMaxCells; ++i) ASSERT_TRUE(t.AddCell(1, 1, 2 * i, 2 * i + 1, 0));
  EXPECT_FALSE(t.AddCell(1, 1, 0, 1, 0));
  EXPECT_EQ(t.GetCellCount(), CellAddressTable::kMaxCells);
}

TEST(VobuAddressMap, MergesNewIntoExisting) {
  std::vector<uint8_t> disc(4 + 40);
  // The end address of 4 + 40 bytes is 43; the ten entries that follow are sectors 0, 10, up to
  // 90.
  bytes::PutBe32(&disc[0], 43);
  for (uint32_t i = 0; i < 10; ++i) bytes::PutBe32(&disc[4 + 4 * i], 10 * i);
  VobuAddressMap m;
  m.AddVobu(999);  // the new list survives a read
  ASSERT_TRUE(m.Read(disc.data(), disc.size()));
  EXPECT_EQ(m.GetExistingCount(), 10u);
  EXPECT_EQ(m.GetNewCount(), 1u);
  // Positions in the new list count from 1, so this turns the 999 added before the read into 55.
  m.ReplaceVobu(1, 55);
  m.AddVobu(58);
  m.AddVobu(62);
  std::vector<uint8_t> out(m.Size());
  // Twelve entries come from ten existing and three new. The new ones span 55 to 62, and the
  // existing 60 inside that span is dropped, while 50 and 70 on either side stay.
  ASSERT_EQ(m.Write(out.data(), out.size()), 4u + 4 * 12);
  std::vector<uint32_t> got;
  for (size_t i = 0; i < 12; ++i) got.push_back(bytes::GetBe32(&out[4 + 4 * i]));
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 10, 20, 30, 40, 50, 55, 58, 62, 70, 80, 90}));
  EXPECT_EQ(bytes::GetBe32(&out[0]), 4u * 12 + 3);

  EXPECT_EQ(m.IndexOfNew(58), 2u);
  // A sector that isn't in the new list gives one more than its count: three entries, so 4.
  EXPECT_EQ(m.IndexOfNew(1), 4u);
  EXPECT_EQ(m.IndexOfExisting(20), 3u);
  // Position 0 is outside the 1-based list and yields kNone.
  EXPECT_EQ(m.ReplaceVobu(0, 1), VobuAddressMap::kNone);
  EXPECT_FALSE(m.Read(disc.data(), disc.size() - 1));
}

TEST(VobuAddressMap, LastVobuInRange) {
  VobuAddressMap m;
  for (uint32_t s : {0u, 5u, 9u, 20u, 31u}) m.AddVobu(s);
  // Sectors 0, 5 and 9 lie in the range and 20 does not, so the highest match is 9.
  EXPECT_EQ(m.LastVobuInRange(0, 19), 9u);
  EXPECT_EQ(m.LastVobuInRange(20, 40), 31u);
  // The lower bound is inclusive; starting at 9 still finds 9.
  EXPECT_EQ(m.LastVobuInRange(9, 19), 9u);
  EXPECT_EQ(VobuAddressMap().LastVobuInRange(0, 10), 0u);
}

TEST(TimeMap, EntriesAtEveryTimeUnit) {
  struct Case {
    uint32_t vobus;
    uint8_t unit;
    std::vector<uint32_t> entries;  // 1-based VOBU numbers
  } cases[] = {
      {2, 1, {}}, {5, 1, {3, 5}}, {6, 1, {3, 5}}, {8, 1, {3, 5, 7}}, {0, 0, {}},
  };
  for (const Case& k : cases) {
    CellsDomain d;
    d.lastSectors = {100000};
    VobuAddressMap m;
    for (uint32_t i = 1; i <= k.vobus; ++i) m.AddVobu(10 * i);  // VOBU i starts at 10 i
    TimeMap t;
    t.Build(d, m);
    EXPECT_EQ(t.TimeUnit(), k.unit) << k.vobus;
    ASSERT_EQ(t.EntryCount(), k.entries.size()) << k.vobus;
    // Comparing whole entries also proves that the discontinuity flag is clear, as it would change
    // the value.
    for (size_t i = 0; i < k.entries.size(); ++i) EXPECT_EQ(t.Entry(uint32_t(i)), 10 * k.entries[i]);
  }
}

TEST(TimeMap, LongerUnitsPointAtTheirOwnTime) {
  // 4097 VOBUs: unit 2 s, step 4 VOBUs; the entry at 2 s is VOBU 5 (VOBU k
  // starts at (k - 1) / 2 s), never VOBU 3.
  CellsDomain d;
  // Far past the last VOBU at sector 4097, so no cell boundary can flag an entry.
  d.lastSectors = {1u << 30};
  VobuAddressMap m;
  for (uint32_t i = 1; i <= 4097; ++i) m.AddVobu(i);
  TimeMap t;
  t.Build(d, m);
  EXPECT_EQ(t.TimeUnit(), 2);
  // 4098 / 4 - 1 is 1023, and the last entry is VOBU 4 * 1023 + 1 = 4093. A 1 s unit would have
  // needed 4098 / 2 - 1 = 2048 entries.
  EXPECT_EQ(t.EntryCount(), (4097u + 1) / 4 - 1);
  EXPECT_EQ(t.Entry(0), 5u);
  EXPECT_EQ(t.Entry(1), 9u);
  EXPECT_EQ(t.Entry(t.EntryCount() - 1), 4u * t.EntryCount() + 1);
}

TEST(TimeMap, DiscontinuityAtCellBoundaries) {
  CellsDomain one;
  // The only cell ends amid the VOBUs, between sectors 30 and 40. With no second cell to cross
  // into, no entry may carry the flag.
  one.lastSectors = {35};
  VobuAddressMap m;
  for (uint32_t i = 1; i <= 8; ++i) m.AddVobu(10 * i);
  TimeMap t;
  t.Build(one, m);
  for (uint32_t i = 0; i < t.EntryCount(); ++i) EXPECT_EQ(t.Entry(i) & TimeMap::kDiscontinuity, 0u);

  CellsDomain two;
  two.lastSectors = {45, 80};
  two.lastVobuStarts = {40, 80};
  t.Build(two, m);
  ASSERT_EQ(t.EntryCount(), 3u);  // VOBUs 3, 5, 7 at sectors 30, 50, 70
  // Cell 1 ends at sector 45, between this entry at 30 and the next at 50, so the flag goes on the
  // entry before the boundary. The entry at 50 has its successor, 70, in the same cell and stays
  // plain.
  EXPECT_EQ(t.Entry(0), 30u | TimeMap::kDiscontinuity);
  EXPECT_EQ(t.Entry(1), 50u);

  TimeMapTable table;
  std::vector<uint8_t> b(TimeMapTable::Size(two, m));
  // Header of 8, one 4-byte offset, a 4-byte map header and three 4-byte entries: 28 bytes, with
  // the map starting at 12.
  ASSERT_EQ(table.Write(b.data(), b.size(), &two, &m), 8u + 4 + 4 + 12);
  EXPECT_EQ(bytes::GetBe32(&b[8]), 12u);
  TimeMapTable back;
  ASSERT_TRUE(back.Read(b.data(), b.size()));
  EXPECT_EQ(back.GetMap(0)->Entry(0), 30u | TimeMap::kDiscontinuity);
  b[12 + 3] = 200;  // more entries than the table holds
  EXPECT_FALSE(back.Read(b.data(), b.size()));
}

TEST(PartOfTitleTable, SetsOfOneAndTwoTitles) {
  FakeDirectory d;
  d.sets = {{3}, {2, 1}};
  PartOfTitleTable one;
  std::vector<uint8_t> b(200);
  size_t n = one.Write(b.data(), b.size(), &d, 1);
  // Header of 8, one 4-byte title offset and three 4-byte parts. Each part holds a chain number
  // and then a program number, two bytes apiece.
  ASSERT_EQ(n, 8u + 4 + 12);
  EXPECT_EQ(bytes::GetBe32(&b[8]), 12u);
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(bytes::GetBe16(&b[12 + 4 * p]), 1);  // the directory's number of title 1
    EXPECT_EQ(b[12 + 4 * p + 3], p + 1);
  }
  n = one.Write(b.data(), b.size(), &d, 2);
  // Two title offsets now, and 2 + 1 parts, so the first part sits at byte 16.
  ASSERT_EQ(n, 8u + 8 + 12);
  PartOfTitleTable back;
  ASSERT_TRUE(back.Read(b.data(), n));
  EXPECT_EQ(back.GetTitleCount(), 2u);
  EXPECT_EQ(back.GetPartCountOfTitle(1), 2u);
  EXPECT_EQ(back.GetPartCountOfTitle(2), 1u);
  // This index counts from 0 over the parts of the whole set: title 1 takes 0 and 1, so title 2
  // begins at 2. Title and part numbers themselves count from 1.
  EXPECT_EQ(back.GetFirstPartIndex(2), 2u);
  // The chain number is the title's number within the set, 2, although the directory numbers this
  // title 3 on the disc.
  EXPECT_EQ(back.GetPgcOfPart(2, 1), 2u);
  EXPECT_EQ(back.GetPgcOfPart(2, 2), 0u);
  EXPECT_EQ(back.GetPgcOfPart(3, 1), 0u);

  // The parts of a title stop at the programs of its chain.
  n = one.Write(b.data(), b.size(), &d, 1, 2);
  // The last argument caps title 1 at 2 programs, so only two of its three parts are written.
  EXPECT_EQ(n, 8u + 4 + 8);
  // Offsets out of order or outside the table are refused.
  std::vector<uint8_t> x(b.begin(), b.begin() + 28);
  one.Write(x.data(), x.size(), &d, 2);
  // Byte 12 holds the offset of title 2. The value 8 falls below title 1's offset of 16.
  bytes::PutBe32(&x[12], 8);
  EXPECT_FALSE(back.Read(x.data(), x.size()));
  // Writing again repairs the offset, so the next refusal is due to the new value alone: 400 is
  // past the 28 bytes.
  one.Write(x.data(), x.size(), &d, 2);
  bytes::PutBe32(&x[12], 400);
  EXPECT_FALSE(back.Read(x.data(), x.size()));
  EXPECT_FALSE(back.Read(x.data(), 27));
}

TEST(TitleTables, SearchAndAttributeTables) {
  FakeDirectory d;
  d.sets = {{3}, {2, 1}};
  std::vector<uint8_t> b(4000);
  size_t n = TitleSearchTable().Write(b.data(), b.size(), &d);
  ASSERT_EQ(n, 8u + 36);
  EXPECT_EQ(bytes::GetBe32(&b[4]), 43u);
  // Entries are 12 bytes after an 8-byte header, so title 3 starts at 8 + 24. It is the second
  // title of set 2, with 1 part, and that set starts at sector 2000.
  const uint8_t* third = &b[8 + 24];
  EXPECT_EQ(third[0], 0x14);
  EXPECT_EQ(bytes::GetBe16(third + 2), 1);
  EXPECT_EQ(third[6], 2);
  EXPECT_EQ(third[7], 2);
  EXPECT_EQ(bytes::GetBe32(third + 8), 2000u);
  TitleSearchTable tt;
  ASSERT_TRUE(tt.Read(b.data(), n));
  EXPECT_EQ(tt.GetTitle(1)->parts, 3);
  EXPECT_FALSE(tt.Read(b.data(), n - 1));

  d.sets = {{1}, {1}};
  n = VtsAttributeTable().Write(b.data(), b.size(), &d);
  // Header of 8 and two 4-byte offsets make 16, then two entries of 776 bytes. The second entry
  // starts at 16 + 776 = 792, and each entry's own end address is 775.
  ASSERT_EQ(n, 1568u);
  EXPECT_EQ(bytes::GetBe32(&b[4]), 1567u);
  EXPECT_EQ(bytes::GetBe32(&b[8]), 16u);
  EXPECT_EQ(bytes::GetBe32(&b[12]), 792u);
  EXPECT_EQ(bytes::GetBe32(&b[16]), 775u);
  // The attributes start 8 bytes into an entry; the fake's mark at 0x100 shows that the second
  // entry was filled from set 2.
  EXPECT_EQ(b[792 + 8 + 0x100], 2);
  VtsAttributeTable at;
  ASSERT_TRUE(at.Read(b.data(), n));
  EXPECT_EQ(at.GetAttributes(2)[0x100], 2);
  EXPECT_FALSE(at.Read(b.data(), n - 1));
}

}  // namespace

namespace {

// Every field read back as written; the cursor ends after the table; a short
// buffer or a missing identifier is refused and leaves the object unchanged.
TEST(HeaderTables, VtsiMatAndVmgiMatRoundTripAndRefusals) {
  VtsiMat v;
  // Each sector field gets its own value, so two fields exchanged between Write and Read would not
  // compare equal.
  uint32_t k = 1;
  for (uint32_t* f : {&v.lastSetSector, &v.lastVtsiSector, &v.endAddress, &v.menuVobsSector, &v.titleVobsSector,
                      &v.partOfTitleSector, &v.titlePgcsSector, &v.menuPgcUnitsSector, &v.timeMapsSector,
                      &v.menuCellsSector, &v.menuVobusSector, &v.titleCellsSector, &v.titleVobusSector})
    *f = 0x01010101u * k++;
  for (size_t i = 0; i < v.attributes.size(); ++i) v.attributes[i] = uint8_t(i * 7 + 1);
  // The 16 bytes in front shift the table away from the start of the buffer, which shows that
  // offsets count from where the writer and reader begin.
  std::vector<uint8_t> b(VtsiMat::Size() + 16, 0xEE);
  bytes::Writer w(b.data() + 16, VtsiMat::Size());
  ASSERT_TRUE(v.Write(w));
  EXPECT_EQ(w.Pos(), VtsiMat::Size());
  EXPECT_EQ(bytes::GetBe32(&b[16 + 0xC4]), v.titleVobsSector);
  // The attribute area begins at 0x100 in the table, so its element 0x100 lands at 0x200.
  EXPECT_EQ(b[16 + 0x200], v.attributes[0x100]);
  bytes::Reader r(b.data() + 16, VtsiMat::Size());
  VtsiMat back;
  ASSERT_TRUE(back.Read(r));
  EXPECT_EQ(r.Pos(), VtsiMat::Size());
  EXPECT_EQ(back.titleVobusSector, v.titleVobusSector);
  EXPECT_EQ(back.lastVtsiSector, v.lastVtsiSector);
  EXPECT_EQ(back.menuCellsSector, v.menuCellsSector);
  EXPECT_EQ(back.attributes, v.attributes);
  bytes::Writer small(b.data(), VtsiMat::Size() - 1);
  EXPECT_FALSE(v.Write(small));
  bytes::Reader shortRead(b.data() + 16, VtsiMat::Size() - 1);
  VtsiMat untouched;
  EXPECT_FALSE(untouched.Read(shortRead));
  EXPECT_EQ(untouched.titleVobusSector, 0u);
  // Spoils the first byte of the identifier; the size is right again, so only the identifier can
  // cause the refusal.
  b[16] = 'X';
  bytes::Reader untagged(b.data() + 16, VtsiMat::Size());
  EXPECT_FALSE(untouched.Read(untagged));

  VmgiMat m;
  m.titleSetCount = 0x0203;
  m.SetFirstPlay(252);
  m.lastVmgSector = 0x11223344;
  m.lastVmgiSector = 5;
  m.titleSearchSector = 1;
  m.menuPgcUnitsSector = 2;
  m.vtsAttributesSector = 3;
  m.menuCellsSector = 4;
  m.menuVobusSector = 6;
  m.menuVobsSector = 80;
  m.menuVideoAttributes = 0x53;
  m.menuSubpictureCount = 1;
  std::vector<uint8_t> g(VmgiMat::Size());
  bytes::Writer gw(g.data(), g.size());
  ASSERT_TRUE(m.Write(gw));
  // The first-play chain starts at 0x400, right where the reader finds it below, and its 252 bytes
  // end at 0x3FF + 252 = 1275.
  EXPECT_EQ(bytes::GetBe32(&g[0x80]), 0x3FFu + 252);
  // The string is built up to the first zero byte, so the field must be zero-terminated for this
  // to match.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&g[0x40])), "QUILLOTREX");
  EXPECT_EQ(g[0x2A], 1);
  VmgiMat gb;
  bytes::Reader gr(g.data(), g.size());
  ASSERT_TRUE(gb.Read(gr));
  EXPECT_EQ(gb.titleSetCount, m.titleSetCount);
  EXPECT_EQ(gb.firstPlay, 0x400u);
  EXPECT_EQ(gb.lastVmgSector, m.lastVmgSector);
  EXPECT_EQ(gb.menuVobusSector, m.menuVobusSector);
  EXPECT_EQ(gb.menuVideoAttributes, 0x53);
  EXPECT_EQ(gb.menuSubpictureCount, 1);
  EXPECT_EQ(gb.provider, m.provider);
  bytes::Reader gshort(g.data(), g.size() - 1);
  EXPECT_FALSE(VmgiMat().Read(gshort));
}

}  // namespace
