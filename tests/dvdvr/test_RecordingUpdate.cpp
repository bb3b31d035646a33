// Adding a recording to a VR_MANGR model: a new disc, appends, recordings
// over earlier VOBs (a cut inside, on and past VOBU boundaries, in a gap),
// the user chains and the maker entry.
#include <gtest/gtest.h>

#include <cstring>

#include "dvdvr/RecordingUpdate.h"
#include "dvdvr/VobInfoBuilder.h"
#include "dvdvr/VrMangrModel.h"
#include "dvdvr/VrMangrQueries.h"
#include "platform/Clock.h"

namespace {

constexpr uint64_t kFieldTicks = 1501;  // one field at 59.94, rounded up

// The tests fill this by position, so {300, 3, 100, 30, 200000} is start sector, VOBUs, sectors
// and fields per VOBU, then start PTM. Reordering the fields would silently change those plans.
struct VobPlan {
  uint64_t startSector;
  int vobus;
  uint64_t sectorsPerVobu = 100;
  uint64_t fieldsPerVobu = 30;
  uint64_t startPtm = 9000;
  uint8_t audioRate = 7;
};

// A recording of s.vobus complete VOBUs.
std::vector<VobInfoBuilder> Recording(const VobPlan& s) {
  // The builder is driven in recording order: the VOB is opened, its VOBUs are added end to end,
  // and the time map is built last from the closing sector and time. With no VOBUs the closing
  // values equal the start.
  VobInfoBuilder b;
  b.SetTvSystem(0);
  b.BeginVob(s.startSector, s.startPtm);
  uint64_t vobuTicks = s.fieldsPerVobu * kFieldTicks;
  for (int i = 0; i < s.vobus; ++i) {
    uint64_t sector = s.startSector + s.sectorsPerVobu * i, t = s.startPtm + vobuTicks * i;
    b.AddVobu(sector, sector + s.sectorsPerVobu, t, t + vobuTicks, 3);
  }
  // These are the ends of the last VOBU: for {300, 3} sector 600 and PTM 9000 + 3 * 45030 =
  // 144090.
  b.BuildTimeMap(s.startSector + s.sectorsPerVobu * s.vobus, s.startPtm + vobuTicks * s.vobus);
  b.SetMpegAudio(s.audioRate);
  return {b};
}

// Models of successive recordings onto one disc.
class Disc {
 public:
  // Each recording builds a new model from the latest one, or from null for a blank disc. The
  // result is kept only on success, so after a refusal Last() is still the previous state.
  bool Record(const VobPlan& s) {
    auto next = std::make_unique<VrMangrModel>();
    if (!next->Update(models_.empty() ? nullptr : models_.back().get(), Recording(s), 1)) return false;
    models_.push_back(std::move(next));
    return true;
  }
  // Needs at least one successful Record, since back() of an empty vector is undefined.
  VrMangrModel& Last() { return *models_.back(); }
  // Earlier states stay available for comparison, and the pointers keep references from Last()
  // valid while the vector grows.
  std::vector<std::unique_ptr<VrMangrModel>> models_;
};

// One number per cell in playing order, so a missing, extra or misplaced cell shows in a single
// comparison.
std::vector<uint16_t> VobNumbersOfCells(const VrProgramChain& chain) {
  std::vector<uint16_t> n;
  for (const VrCell& c : chain.cells) n.push_back(c.vobNumber);
  return n;
}

std::vector<uint32_t> VobAddresses(const VrMangrModel& m) {
  std::vector<uint32_t> a;
  for (const MovieVob& v : m.movie->vobs->records) a.push_back(v.timeMap.vobAddress);
  return a;
}

class RecordingUpdateTest : public ::testing::Test {
 protected:
  // The tests expect exact recording dates, so the time is fixed. The clock is a shared instance
  // and must be reset, or later tests would inherit this time.
  void SetUp() override { Clock::Instance().SetFixed(2026, 12, 27, 10, 30, 5); }
  void TearDown() override { Clock::Instance().Reset(); }
  // Three VOBs of three VOBUs of 100 sectors: 0-300, 300-600, 600-900.
  void ThreeVobs() {
    // The PTM ranges 9000-144090, 200000-335090 and 400000-535090 do not overlap, so a time
    // identifies its VOB.
    ASSERT_TRUE(disc.Record({0, 3}));
    ASSERT_TRUE(disc.Record({300, 3, 100, 30, 200000}));
    ASSERT_TRUE(disc.Record({600, 3, 100, 30, 400000}));
  }
  Disc disc;
};

TEST_F(RecordingUpdateTest, FirstRecordingOnABlankDisc) {
  ASSERT_TRUE(disc.Record({0, 3}));
  VrMangrModel& m = disc.Last();
  uint32_t size = 0;
  const uint8_t* image = m.GetImage(&size);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(size % 2048, 0u);
  EXPECT_EQ(bytes::GetBe32(image + 256), 520u) << "M_AVFIT";
  EXPECT_EQ(bytes::GetBe32(image + 308), 0u) << "no UD_PGCIT";
  EXPECT_EQ(bytes::GetBe32(image + 352), 0u) << "no TXTDT_MG";
  EXPECT_EQ(image[67], 18);
  // The table is found through the offset stored at byte 260, so this check does not depend on
  // where it is placed.
  uint32_t still = bytes::GetBe32(image + 260);
  EXPECT_EQ(bytes::GetBe32(image + still + 4), 7u) << "S_AVFIT of its header alone";
  ASSERT_EQ(m.movie->stis.size(), 1u);
  EXPECT_EQ(VrMangrQueries::CountPrograms(m), 1);
  ASSERT_EQ(m.recordings->cells.size(), 1u);
  const VrCell& cell = m.recordings->cells[0];
  EXPECT_EQ(cell.entryPoints.size(), 1u);
  EXPECT_EQ(cell.start.ptm, 9000u);
  EXPECT_EQ(cell.end.ptm, 9000u + 3 * 30 * kFieldTicks);
  ASSERT_EQ(m.makers->entries.size(), 1u);
  EXPECT_EQ(m.makers->Size(), 38u + 2 + 37);
  EXPECT_STREQ(reinterpret_cast<const char*>(m.makers->entries[0].name.data()), "Quillotrex DVD-VR Format");
  bytes::RecordingTime t = bytes::GetRecordingTime(m.movie->vobs->records[0].general.data() + 2);
  EXPECT_EQ(t.year, 2026u);
  EXPECT_EQ(t.second, 5u);
  // Compared as a C string, so the date must also be followed by a zero byte.
  EXPECT_STREQ(reinterpret_cast<const char*>(m.recordings->programs[0].data() + 4), "2026/12/27");
  VrMangrModel back;
  ASSERT_TRUE(back.Parse(image, size));
  // The round trip compares only the computed sizes, not the contents.
  EXPECT_EQ(back.ComputeSize(), m.ComputeSize());
}

// The first two recordings share audio rate 7 and so one stream record. The third has rate 11 and
// needs a second. Stream numbers count from 1.
TEST_F(RecordingUpdateTest, AppendsReuseOrAddStreamRecords) {
  ASSERT_TRUE(disc.Record({0, 3}));
  ASSERT_TRUE(disc.Record({300, 2}));
  EXPECT_EQ(disc.Last().movie->stis.size(), 1u);
  EXPECT_EQ(disc.Last().movie->vobs->records[1].StreamNumber(), 1);
  VobPlan other{500, 2};
  other.audioRate = 11;
  ASSERT_TRUE(disc.Record(other));
  VrMangrModel& m = disc.Last();
  EXPECT_EQ(m.movie->stis.size(), 2u);
  EXPECT_EQ(m.movie->vobs->records[2].StreamNumber(), 2);
  EXPECT_EQ(VobNumbersOfCells(*m.recordings), (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_EQ(VrMangrQueries::CountPrograms(m), 3);
  EXPECT_EQ(m.makers->entries.size(), 1u) << "our entry once";
}

TEST_F(RecordingUpdateTest, MakerTableWithFiveEntriesIsLeftAlone) {
  ASSERT_TRUE(disc.Record({0, 3}));
  VrMangrModel& first = disc.Last();
  // The stored model is edited in place, because the next Record takes it as its starting point.
  first.makers->entries.assign(5, MakerEntry{});
  ASSERT_TRUE(disc.Record({300, 1}));
  EXPECT_EQ(disc.Last().makers->entries.size(), 5u);
}

TEST_F(RecordingUpdateTest, RecordingOverTheSecondOfThreeVobs) {
  struct Case {
    const char* name;
    VobPlan vob;
    std::vector<uint32_t> addresses;
    std::vector<uint16_t> cellVobs;
    // Empty when no old VOB survives the cut; the checks of the trimmed VOB are then skipped.
    std::vector<uint16_t> firstVobusOfLast;  // the trimmed VOB's first VOBU entries
  };
  // In the first case 7 VOBUs of 50 sectors end at 650, halfway through the VOBU at 600-700. Its
  // remaining 15 fields and 50 sectors are merged into the next VOBU, giving 45 and 150. In the
  // third case the cut at 850 leaves half of the last VOBU, which has no successor to merge with
  // and stays as an entry of its own.
  const Case kCases[] = {
      {"cut inside the third VOB's first VOBU", {300, 7, 50}, {0, 300, 650}, {1, 2, 3},
       {VrVobuEntry::Pack(30 + 15, 100 + 50), VrVobuEntry::Pack(30, 100)}},
      {"cut on a VOBU boundary", {300, 4, 100}, {0, 300, 700}, {1, 2, 3},
       {VrVobuEntry::Pack(30, 100), VrVobuEntry::Pack(30, 100)}},
      {"cut inside the last VOBU", {300, 11, 50}, {0, 300, 850}, {1, 2, 3}, {VrVobuEntry::Pack(15, 50)}},
      {"over everything", {0, 10, 100}, {0}, {1}, {}},
  };
  for (const Case& c : kCases) {
    // A fresh disc for each case, so that one overwrite does not change the start of the next.
    Disc d;
    ASSERT_TRUE(d.Record({0, 3}));
    ASSERT_TRUE(d.Record({300, 3, 100, 30, 200000}));
    ASSERT_TRUE(d.Record({600, 3, 100, 30, 400000}));
    VobPlan v = c.vob;
    // Past 535090, where the third VOB ends, so new times cannot be mistaken for old ones.
    v.startPtm = 700000;
    ASSERT_TRUE(d.Record(v)) << c.name;
    VrMangrModel& m = d.Last();
    EXPECT_EQ(VobAddresses(m), c.addresses) << c.name;
    EXPECT_EQ(VobNumbersOfCells(*m.recordings), c.cellVobs) << c.name;
    EXPECT_EQ(size_t(VrMangrQueries::CountPrograms(m)), c.cellVobs.size()) << c.name;
    if (c.firstVobusOfLast.empty()) continue;
    const MovieVob& last = m.movie->vobs->records.back();
    ASSERT_EQ(last.timeMap.vobus.size(), c.firstVobusOfLast.size()) << c.name;
    for (size_t i = 0; i < c.firstVobusOfLast.size(); ++i) {
      EXPECT_EQ(last.timeMap.vobus[i].value, c.firstVobusOfLast[i]) << c.name << " VOBU " << i;
    }
    EXPECT_EQ(last.EndSector(), 900u) << c.name;
    // The state before the overwrite, where the third VOB is still whole.
    const MovieVob& old = d.models_[2]->movie->vobs->records[2];
    uint32_t oldStart = old.Stamp(MovieVob::kStartOffset).ptm, oldEnd = old.Stamp(MovieVob::kEndOffset).ptm;
    // The new start time is interpolated by sectors. A cut at 650 gives 400000 + 50 * 135090 / 300
    // = 422515. Multiplying before dividing keeps the fraction of 450.3 ticks per sector from
    // being lost early.
    uint64_t expectedStart = oldStart + (last.timeMap.vobAddress - 600) * uint64_t(oldEnd - oldStart) / 300;
    EXPECT_EQ(last.Stamp(MovieVob::kStartOffset).ptm, expectedStart) << c.name;
    // The cell has to follow its trimmed VOB, or it would point at times that are no longer
    // recorded.
    const VrCell& cell = m.recordings->cells.back();
    EXPECT_EQ(cell.start.ptm, expectedStart) << c.name;
    EXPECT_EQ(cell.end.ptm, last.Stamp(MovieVob::kEndOffset).ptm) << c.name;
    VrMangrModel back;
    uint32_t size = 0;
    const uint8_t* image = m.GetImage(&size);
    ASSERT_TRUE(back.Parse(image, size)) << c.name;
  }
}

// The cut at 500 halves the first VOBU. Merged with the next it would make one entry of 90 fields
// and 1500 sectors, so both stay separate, and 500 + 500 + 1000 still ends at 2000.
TEST_F(RecordingUpdateTest, MergeThatWouldOverflowKeepsTheRemainderApart) {
  Disc d;
  ASSERT_TRUE(d.Record({0, 2, 1000, 60}));  // VOBUs of 1000 sectors and 60 fields
  VobPlan over{0, 1, 500};
  over.startPtm = 500000;
  ASSERT_TRUE(d.Record(over));
  const MovieVob& trimmed = d.Last().movie->vobs->records.back();
  ASSERT_EQ(trimmed.timeMap.vobus.size(), 2u);
  EXPECT_EQ(trimmed.timeMap.vobus[0].value, VrVobuEntry::Pack(30, 500));
  EXPECT_EQ(trimmed.timeMap.vobus[1].value, VrVobuEntry::Pack(60, 1000));
  EXPECT_EQ(trimmed.EndSector(), 2000u);
}

TEST_F(RecordingUpdateTest, StartInsideAVobIsRefused) {
  ThreeVobs();
  VrMangrModel m;
  EXPECT_FALSE(m.Update(&disc.Last(), Recording({350, 2}), 1));
  // Starts at 1 so that the zero below must come from GetImage, which has no image to give after a
  // refused update.
  uint32_t size = 1;
  EXPECT_EQ(m.GetImage(&size), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(RecordingUpdateTest, StartInAGap) {
  // VOBs at 0-300 and 600-900: a gap of 300 sectors between them.
  ASSERT_TRUE(disc.Record({0, 3}));
  ASSERT_TRUE(disc.Record({600, 3, 100, 30, 400000}));
  struct Case {
    const char* name;
    VobPlan vob;
    std::vector<uint32_t> addresses;
    std::vector<uint16_t> cellVobs;
  };
  // The recordings end at 450, 650 and 950. The first leaves the VOB at 600-900 whole, the second
  // trims it to 650, and the third removes it with its cell.
  const Case kCases[] = {
      {"ends before the next VOB", {350, 2}, {0, 350, 600}, {1, 2, 3}},
      {"ends inside the next VOB", {350, 3}, {0, 350, 650}, {1, 2, 3}},
      {"ends past the next VOB", {350, 6}, {0, 350}, {1, 2}},
  };
  // Every case updates its own model from the same unchanged disc, so the order of the cases does
  // not matter.
  for (const Case& c : kCases) {
    VrMangrModel m;
    VobPlan v = c.vob;
    v.startPtm = 800000;
    ASSERT_TRUE(m.Update(&disc.Last(), Recording(v), 1)) << c.name;
    EXPECT_EQ(VobAddresses(m), c.addresses) << c.name;
    EXPECT_EQ(VobNumbersOfCells(*m.recordings), c.cellVobs) << c.name;
    // The new VOB takes number 2 by its place on the disc, and a surviving later VOB becomes
    // number 3.
    EXPECT_EQ(m.recordings->cells[1].start.ptm, 800000u) << c.name;
  }
}

TEST_F(RecordingUpdateTest, OverwrittenVobWithoutACellStillGetsOne) {
  ThreeVobs();
  // No cell plays VOB 2 any more.
  VrMangrModel& old = disc.Last();
  // VOB 2 stays recorded but loses its cell, so the update finds none to replace and has to insert
  // one between those of VOBs 1 and 3.
  ASSERT_TRUE(RecordingUpdate::DeleteCells(*old.recordings, 1, 1));
  ASSERT_EQ(VobNumbersOfCells(*old.recordings), (std::vector<uint16_t>{1, 3}));
  VrMangrModel m;
  ASSERT_TRUE(m.Update(&old, Recording({300, 3, 100, 30, 900000}), 1));
  EXPECT_EQ(VobNumbersOfCells(*m.recordings), (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_EQ(VrMangrQueries::CountPrograms(m), 3);
}

TEST_F(RecordingUpdateTest, UserChainsOfOverwrittenVobsDisappearWithTheirPlayLists) {
  ThreeVobs();
  VrMangrModel& old = disc.Last();
  // Chain 1 plays VOB 2 (to be overwritten), chain 2 plays VOBs 1 and 3.
  old.userChains = std::make_unique<UserChainTable>();
  old.userChains->chains.resize(2);
  // Copies the cells of the given VOBs into a chain with one program over all of them. The index v
  // - 1 works because here cell i plays VOB i + 1.
  auto chainOf = [&](std::vector<uint16_t> vobs) {
    VrProgramChain c;
    for (uint16_t v : vobs) c.cells.push_back(old.recordings->cells[v - 1]);
    c.programs.push_back(VrProgramChain::NewProgram(uint16_t(vobs.size()), 18));
    return c;
  };
  old.userChains->chains[0] = chainOf({2});
  old.userChains->chains[1] = chainOf({1, 3});
  // Play lists name their chain by a number counted from 1: two play chain 1 and one plays chain
  // 2.
  for (uint8_t chain : {1, 2, 1}) {
    PlayListTable::Record r{};
    r[PlayListTable::kChainNumberOffset] = chain;
    old.vmgi->playLists.records.push_back(r);
  }
  VrMangrModel m;
  // VOB 3 loses only its first VOBU and survives, so the chain over VOBs 1 and 3 must survive too.
  ASSERT_TRUE(m.Update(&old, Recording({300, 4, 100, 30, 900000}), 1));  // over VOB 2, up to 700
  ASSERT_NE(m.userChains, nullptr);
  ASSERT_EQ(m.userChains->chains.size(), 1u);
  EXPECT_EQ(VobNumbersOfCells(m.userChains->chains[0]), (std::vector<uint16_t>{1, 3}));
  ASSERT_EQ(m.vmgi->playLists.Count(), 1u);
  // Dropping chain 1 moves chain 2 up, so the remaining play list has to be renumbered from 2 to
  // 1.
  EXPECT_EQ(m.vmgi->playLists.records[0][PlayListTable::kChainNumberOffset], 1);
  uint32_t size = 0;
  const uint8_t* image = m.GetImage(&size);
  VrMangrModel back;
  ASSERT_TRUE(back.Parse(image, size));
  ASSERT_NE(back.userChains, nullptr);
  EXPECT_EQ(back.userChains->chains.size(), 1u);
}

TEST_F(RecordingUpdateTest, NoRecordWithoutACompleteVobu) {
  VrMangrModel m;
  EXPECT_FALSE(m.Update(nullptr, Recording({0, 0}), 1));
  EXPECT_FALSE(m.Update(nullptr, Recording({0, 2}), 0)) << "mode other than 1";
  std::vector<VobInfoBuilder> still = Recording({0, 2});
  // This is the builder's own mode, separate from the last argument of Update, which is valid
  // here.
  still[0].updateMode = 1;
  EXPECT_FALSE(m.Update(nullptr, still, 1)) << "the still-picture way is not built";
}

TEST_F(RecordingUpdateTest, EntryPointsAndSnapping) {
  ASSERT_TRUE(disc.Record({0, 3}));
  VrMangrModel& m = disc.Last();
  RecordingUpdate u(m);
  // s1 is 144090, the end of the VOB's third and last VOBU.
  uint32_t s0 = 9000, s1 = 9000 + 90 * kFieldTicks;
  EXPECT_EQ(u.SnapToVobu(1, s0 - 1), 0u);
  EXPECT_EQ(u.SnapToVobu(1, s1), s1);
  // A time just after the start moves up to the next VOBU, at 9000 + 45045 = 54045. That step
  // counts 1501.5 ticks per field, not the kFieldTicks used to make the recording.
  EXPECT_EQ(u.SnapToVobu(1, s0 + 1), s0 + 3003 * 30 / 2);
  EXPECT_EQ(u.SnapToVobu(2, s0), 0u) << "no such VOB";
  // A copy, so the model's own cell keeps its entry points.
  VrCell cell = m.recordings->cells[0];
  cell.entryPoints.clear();
  // Successful results here equal the one-based position plus one: s0 + 5 sorts before s0 + 10 and
  // gives 2, while s1 comes third and gives 4. Zero means nothing was inserted, as for a duplicate
  // or a time past the cell's end; the end itself is accepted.
  EXPECT_EQ(u.InsertEntryPoint(cell, s0 + 10), 2);
  EXPECT_EQ(u.InsertEntryPoint(cell, s0 + 10), 0) << "an existing time";
  EXPECT_EQ(u.InsertEntryPoint(cell, s0 + 5), 2);
  EXPECT_EQ(u.InsertEntryPoint(cell, s1), 4);
  EXPECT_EQ(u.InsertEntryPoint(cell, s1 + 1), 0);
}

}  // namespace
