// The VR_MANGR.IFO model: a file with every optional table read and written
// back, damaged files refused, the per-model text rules, deep copies and the
// TV system of the streams.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "dvdvr/VrMangrModel.h"
#include "dvdvr/VrMangrQueries.h"
#include "dvdvr/VrMangrSample.h"

namespace {

using vrsample::Bytes;

// Parses a copy of exactly the given bytes, so that ASan sees a read past them.
bool ParseExact(VrMangrModel& m, const Bytes& b, size_t n) {
  // Zero bytes still get a one-byte block, so Parse receives a pointer to real storage and has to
  // go by the length alone.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[n ? n : 1]);
  if (n) std::memcpy(copy.get(), b.data(), n);
  return m.Parse(copy.get(), n);
}

// Lays out and writes the model, then copies the image so that two results can be compared.
// ComputeAddresses comes first because it puts the table addresses into the model's block; they
// stay there, and later checks read them. A null image gives an empty vector.
Bytes Rewrite(VrMangrModel& m) {
  m.ComputeAddresses();
  EXPECT_TRUE(m.Serialize());
  uint32_t size = 0;
  const uint8_t* image = m.GetImage(&size);
  return image ? Bytes(image, image + size) : Bytes();
}

TEST(VrMangrModel, EveryTableSurvivesAReadAndAWrite) {
  vrsample::Sample s = vrsample::Make();
  VrMangrModel m;
  ASSERT_TRUE(ParseExact(m, s.file, s.file.size()));
  // Stops the test if an optional table was not read, since the lines below dereference these
  // pointers.
  ASSERT_TRUE(m.userChains && m.textData && m.makers && m.still && m.still->groups && m.still->audio);
  EXPECT_EQ(m.userChains->chains.size(), 2u);
  EXPECT_EQ(m.makers->entries.size(), 2u);
  EXPECT_EQ(m.makers->entries[0].data.size(), 3u);
  EXPECT_EQ(m.ComputeSize(), s.file.size());
  Bytes expected = vrsample::Expected(s);
  Bytes out = Rewrite(m);
  // The sizes must agree before the loop, which indexes both vectors by the length of out.
  ASSERT_EQ(out.size(), expected.size());
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], expected[i]) << "byte " << i;
}

TEST(VrMangrModel, DeepCopyIsIndependent) {
  vrsample::Sample s = vrsample::Make();
  VrMangrModel m;
  ASSERT_TRUE(m.Parse(s.file.data(), s.file.size()));
  VrMangrModel copy;
  copy.CopyFrom(m);
  // The edits reach a list inside a cell, a time map nested two tables down and the maker list. If
  // CopyFrom shared any of these, the counts 2, 3 and 2 checked on m would drop to 0.
  copy.recordings->cells[0].entryPoints.clear();
  copy.movie->vobs->records[0].timeMap.vobus.clear();
  copy.makers->entries.clear();
  EXPECT_EQ(m.recordings->cells[0].entryPoints.size(), 2u);
  EXPECT_EQ(m.movie->vobs->records[0].timeMap.vobus.size(), 3u);
  EXPECT_EQ(m.makers->entries.size(), 2u);
  // The first copy has been emptied, so a new one is taken to show that a copy also writes the
  // same bytes.
  VrMangrModel again;
  again.CopyFrom(m);
  EXPECT_EQ(Rewrite(again), Rewrite(m));
}

TEST(VrMangrModel, EveryTruncationIsRefused) {
  vrsample::Sample s = vrsample::Make();
  // Runs over every proper prefix, from 0 bytes to one short of the whole. Each length gets a new
  // model, so nothing parsed earlier can affect the answer.
  for (size_t n = 0; n < s.file.size(); ++n) {
    VrMangrModel m;
    EXPECT_FALSE(ParseExact(m, s.file, n)) << n << " bytes";
  }
}

struct Corruption {
  const char* name;
  // Takes the sample for its table offsets and a copy of the file to damage. As a plain function
  // pointer it accepts only lambdas that capture nothing.
  void (*apply)(const vrsample::Sample&, Bytes&);
};

TEST(VrMangrModel, InconsistentTablesAreRefused) {
  static const Corruption kCases[] = {
      {"under 512 bytes", [](const vrsample::Sample&, Bytes& f) { f.resize(511); }},
      {"play lists past the end", [](const vrsample::Sample&, Bytes& f) { f[515] = 200; }},
      {"movie table past the end",
       [](const vrsample::Sample&, Bytes& f) { vrsample::PutBe32At(f, 256, uint32_t(f.size())); }},
      {"movie table inside the block", [](const vrsample::Sample&, Bytes& f) { vrsample::PutBe32At(f, 256, 100); }},
      {"VOB count too high",
       [](const vrsample::Sample& s, Bytes& f) { bytes::PutBe16(f.data() + s.movieTable + 128, 0xFFFF); }},
      {"VOB address past the end",
       [](const vrsample::Sample& s, Bytes& f) { vrsample::PutBe32At(f, s.movieTable + 130, 0x7FFFFFF0); }},
      {"time map counts too high",
       [](const vrsample::Sample& s, Bytes& f) {
         // The VOB address counts from the start of the movie table, so it is added to movieTable
         // before stepping 25 bytes into the record.
         size_t vob1 = bytes::GetBe32(f.data() + s.movieTable + 130);
         bytes::PutBe16(f.data() + s.movieTable + vob1 + 23 + 2, 0xFFFF);
       }},
      {"cell address past the end",
       [](const vrsample::Sample& s, Bytes& f) {
         // Skips the 4-byte head and two program records of 142 bytes, which puts the address at 4
         // + 284 = 288 bytes into the table.
         vrsample::PutBe32At(f, s.recordings + 4 + 2 * 142, uint32_t(f.size()));
       }},
      {"cell count too high", [](const vrsample::Sample& s, Bytes& f) { bytes::PutBe16(f.data() + s.recordings + 2, 9000); }},
      {"user chain past the end",
       [](const vrsample::Sample& s, Bytes& f) { vrsample::PutBe32At(f, s.userChains + 6, 0x00FFFFFF); }},
      {"user chain table missing", [](const vrsample::Sample&, Bytes& f) { vrsample::PutBe32At(f, 308, 0); }},
      {"text item overruns the table",
       [](const vrsample::Sample& s, Bytes& f) { bytes::PutBe16(f.data() + s.textData + 8 + 6, 0x7FFF); }},
      {"text field overruns its item",
       [](const vrsample::Sample& s, Bytes& f) { f[s.textData + 16 + 1] = 9; }},
      {"maker entry under 37 bytes",
       [](const vrsample::Sample& s, Bytes& f) { bytes::PutBe16(f.data() + s.makers + 40, 42 + 30); }},
      {"maker end address past the file",
       [](const vrsample::Sample& s, Bytes& f) { vrsample::PutBe32At(f, s.makers + 2, 0x10000); }},
      {"maker entry inside the pointer list",
       [](const vrsample::Sample& s, Bytes& f) { bytes::PutBe16(f.data() + s.makers + 38, 20); }},
      {"still group past the end",
       [](const vrsample::Sample& s, Bytes& f) { vrsample::PutBe32At(f, s.stillTable + 8 + 54 + 2, 0x00FFFFF0); }},
      // The audio-group pointer follows the stream record, the group of 22
      // entry bytes and the list.
      {"audio group past the end",
       [](const vrsample::Sample& s, Bytes& f) { vrsample::PutBe32At(f, s.stillTable + 114, 0x00FFFFF0); }},
  };
  vrsample::Sample s = vrsample::Make();
  for (const Corruption& c : kCases) {
    // Damage is done to a new copy each time, so a case shows the effect of one fault and the
    // offsets in s still hold.
    Bytes f = s.file;
    c.apply(s, f);
    VrMangrModel m;
    EXPECT_FALSE(ParseExact(m, f, f.size())) << c.name;
    // A refused file must not leave a half-read model behind.
    EXPECT_EQ(m.recordings, nullptr) << c.name;
  }
}

TEST(VrMangrModel, ForeignFileKeepsOnlyTheBlock) {
  vrsample::Sample s = vrsample::Make();
  Bytes f = s.file;
  f[3] = 'X';
  VrMangrModel m;
  EXPECT_FALSE(m.Parse(f.data(), f.size()));
  ASSERT_NE(m.vmgi, nullptr);
  EXPECT_EQ(m.movie, nullptr);
  // Byte 12 tops the end address of a file of 16 MiB or more.
  f = s.file;
  // Adds 0x01000000 to the end address, far more than this file holds. The bytes were restored
  // first, so the refusal comes from the address; m still has the block of the refused parse.
  f[12] = 1;
  EXPECT_FALSE(m.Parse(f.data(), f.size()));
}

TEST(VrMangrModel, UserChainsFollowThePlayListCount) {
  vrsample::Sample s = vrsample::Make();
  Bytes f = s.file;
  // No play list: the user chains are not read, though their address is set.
  f[515] = 0;
  // Takes out both play-list records of 146 bytes, which moves everything behind them down by 292
  // bytes.
  f.erase(f.begin() + 520, f.begin() + 520 + 2 * 146);
  // These table addresses must follow the move. The one at 308 belongs to the user chains and
  // stays set, so their absence after Parse is due to the play-list count.
  for (size_t off : {256, 260, 304, 308, 352, 356}) {
    vrsample::PutBe32At(f, off, bytes::GetBe32(f.data() + off) - 2 * 146);
  }
  VrMangrModel m;
  ASSERT_TRUE(m.Parse(f.data(), f.size()));
  EXPECT_EQ(m.userChains, nullptr);
  m.ComputeAddresses();
  // A table the model does not hold gets address 0.
  EXPECT_EQ(m.vmgi->Get32(VmgiPart::kUserChainsOffset), 0u);
}

TEST(VrMangrModel, TextRuleAndItemTextNumbersFollowTheModel) {
  vrsample::Sample s = vrsample::Make();
  VrMangrModel m;
  ASSERT_TRUE(m.Parse(s.file.data(), s.file.size()));
  // Character set 0 goes with an empty second text field, and dropping the text data must clear
  // the item text numbers; both are checked in the written bytes.
  m.vmgi->block[VmgiPart::kCharSetOffset] = 0;
  m.SetCharSet(0);
  m.textData.reset();
  Bytes out = Rewrite(m);
  // Read after Rewrite, which has just set this address; the first program follows a 4-byte head.
  size_t program0 = m.vmgi->Get32(VmgiPart::kRecordingsOffset) + 4;
  // Two 64-byte text fields stand in a row, so the second covers bytes 64 to 127 and the item text
  // number comes at 128. In a program all of this lies 4 bytes further on, hence 132.
  for (size_t i = 0; i < 64; ++i) {
    EXPECT_EQ(out[s.firstPlayListText + 64 + i], 0) << "play-list second field";
    EXPECT_EQ(out[program0 + 4 + 64 + i], 0) << "program second field";
  }
  EXPECT_EQ(bytes::GetBe16(out.data() + s.firstPlayListText + 128), 0) << "play-list item text";
  EXPECT_EQ(bytes::GetBe16(out.data() + program0 + 132), 0) << "program item text";
  EXPECT_EQ(m.vmgi->Get32(VmgiPart::kTextDataOffset), 0u);
  VrMangrModel back;
  ASSERT_TRUE(back.Parse(out.data(), out.size()));
  // The maker table must still be found after the text table has gone.
  EXPECT_EQ(back.makers->entries.size(), 2u);
}

TEST(VrMangrModel, TvSystemOfTheStreams) {
  VrMangrModel m;
  EXPECT_EQ(m.GetTvSystem(), 2);
  m.movie = std::make_unique<MovieFileTable>();
  m.still = std::make_unique<StillFileTable>();
  m.still->stis.push_back({});
  m.still->stis[0][0] = 0x10;
  // The still records count only while there are no movie records: the next step adds a zeroed
  // movie record and the answer turns to 0, though the still record is unchanged.
  EXPECT_EQ(m.GetTvSystem(), 1) << "from the still records without movie records";
  m.movie->stis.push_back({});
  EXPECT_EQ(m.GetTvSystem(), 0);
  m.movie->stis.push_back({});
  m.movie->stis[1][0] = 0x20;
  // The two movie records now disagree, which gives 2, the same answer as for a model without
  // streams.
  EXPECT_EQ(m.GetTvSystem(), 2) << "mixed";
}

TEST(VrMangrModel, EmptyModelHasNoImage) {
  VrMangrModel m;
  EXPECT_TRUE(m.Serialize());
  // Starts at 1 so that the 0 checked below must have been written by GetImage.
  uint32_t size = 1;
  EXPECT_EQ(m.GetImage(&size), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST(VrMangrQueries, CountsAndMissingParts) {
  VrMangrModel m;
  // A missing table gives -1 for programs and movie VOBs but 0 for cells, and none of this may
  // pass for a full disc.
  EXPECT_EQ(VrMangrQueries::CountPrograms(m), -1);
  EXPECT_EQ(VrMangrQueries::CountMovieVobs(m), -1);
  EXPECT_EQ(VrMangrQueries::CountCells(m), 0);
  EXPECT_FALSE(VrMangrQueries::AtLimit(m));
  m.recordings = std::make_unique<VrProgramChain>();
  m.recordings->cells.resize(3);
  // Cells left at their default type count as movie cells, so marking one of three as still gives
  // 2 and 1.
  m.recordings->cells[1].cellType = VrCell::kStill;
  EXPECT_EQ(VrMangrQueries::CountCells(m), 3);
  EXPECT_EQ(VrMangrQueries::CountMovieCells(m), 2);
  EXPECT_EQ(VrMangrQueries::CountStillCells(m), 1);
  m.recordings->programs.resize(99);
  EXPECT_TRUE(VrMangrQueries::AtLimit(m));
}

}  // namespace

namespace {

// With 255 play lists the user chains are still read and written, so that a
// rewrite keeps the chains the play lists point at.
TEST(VrMangrModel, UserChainsOf255PlayLists) {
  vrsample::Sample s = vrsample::Make();
  VrMangrModel m;
  ASSERT_TRUE(m.Parse(s.file.data(), s.file.size()));
  // Both lists grow to 255 together, because Parse reads the user chains according to the
  // play-list count.
  m.vmgi->playLists.records.resize(255, m.vmgi->playLists.records[0]);
  m.userChains->chains.resize(255, m.userChains->chains[0]);
  Bytes out = Rewrite(m);
  VrMangrModel back;
  ASSERT_TRUE(back.Parse(out.data(), out.size()));
  ASSERT_NE(back.userChains, nullptr);
  EXPECT_EQ(back.userChains->chains.size(), 255u);
  EXPECT_EQ(Rewrite(back), out);
}

}  // namespace
