/*
 * Builds title-set information files in memory with VtsiBuilder and TempVmgi, then checks them
 * twice: as raw bytes at fixed offsets and through VtsiReader. The Title helper carries most
 * tests: cells, programs and the title are recorded first, Write() turns them into the byte image,
 * and Chain() parses that image and hands back its one program chain. The later tests start from
 * such an image, patch, shorten or scramble copies of it, and check what the reader refuses, what
 * it drops and what it still answers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "dvdvideo/ifo/TempVmgi.h"
#include "dvdvideo/ifo/VtsiBuilder.h"
#include "dvdvideo/ifo/VtsiReader.h"
#include "platform/ByteOrder.h"

namespace {

constexpr size_t kSector = 2048;

// A folder-layout title (base 0) of the given cells, each `cellSectors` long
// with one VOBU every 10 sectors.
struct Title {
  TempVmgi vmgi;
  VtsiBuilder vtsi;
  std::vector<uint8_t> ifo;

  // The title spans sectors 0 to cells * cellSectors - 1, so `cells` must be at least 1 or `last`
  // wraps. Record(3, 100) gives cells 0-99, 100-199 and 200-299 and a last sector of 299. The 5 is
  // the cell's playing time in seconds.
  void Record(uint32_t cells, uint32_t cellSectors = 100, uint32_t chapters = 0, uint32_t audio = 0) {
    for (uint32_t c = 0; c < cells; ++c) {
      uint32_t first = c * cellSectors;
      for (uint32_t s = first; s < first + cellSectors; s += 10) vtsi.AddVobu(s);
      vtsi.AddCell(uint8_t(vtsi.GetNextCellNumber()), first, first + cellSectors - 1, 5, audio, 0);
    }
    // Programs and chapters are counted in two objects. A chapter is added only when the builder
    // accepts the program, which keeps the counts equal when programs are refused.
    for (uint32_t p = 1; p <= chapters; ++p)
      if (vtsi.AddProgram(1, p)) vmgi.AddChapter();
    uint32_t last = cells * cellSectors - 1;
    vmgi.AddTitle(0, last, last, 0, 0);
  }
  // The buffer starts larger than needed and shrinks to the length the builder returns. A refused
  // write returns 0 and leaves `ifo` empty, so callers assert on the result before they look at
  // bytes.
  size_t Write() {
    ifo.assign(512 * 1024, 0);
    size_t n = vtsi.Write(ifo.data(), ifo.size(), 1, &vmgi);
    ifo.resize(n);
    return n;
  }
  // A member, not a local of Chain(), so that it is still there while the test uses the chain
  // pointer and can be asked further questions afterwards.
  VtsiReader reader;
  // Needs a successful Write() first; answers null when the image does not parse.
  const Pgc* Chain() {
    if (!reader.Parse(ifo.data(), ifo.size(), 1)) return nullptr;
    return reader.TitlePgcs().GetPgc(1, 1);
  }
};

TEST(VtsiBuilder, OneCellNoChapters) {
  Title t;
  t.Record(1);
  ASSERT_GT(t.Write(), 0u);
  const uint8_t* m = t.ifo.data();
  EXPECT_EQ(std::memcmp(m, "DVDVIDEO-VTS", 12), 0);
  EXPECT_EQ(m[0x21], 0x10);
  // The header's last byte: 2,048 - 1 = 0x7FF, so the header fills exactly one sector.
  EXPECT_EQ(bytes::GetBe32(m + 0x80), 0x7FFu);
  const Pgc* c = t.Chain();
  ASSERT_NE(c, nullptr);
  // No program was added, yet the chain has one that starts at cell 1: the builder supplies it.
  EXPECT_EQ(c->ProgramCount(), 1u);
  EXPECT_EQ(c->ProgramEntryCell(1), 1u);
  ASSERT_EQ(c->Cells().size(), 1u);
  EXPECT_EQ(c->Cells()[0].flags0, 0x02);  // STC discontinuity, not seamless
  // VOBUs start at 0, 10, ... 90, so the last one in the 100-sector cell starts at 90.
  EXPECT_EQ(c->Cells()[0].lastVobuStart, 90u);
  EXPECT_EQ(c->ProhibitedOps(), 0u);
  // The post-command calls the video manager's chain 2, resuming at cell 1.
  ASSERT_EQ(c->PostCommandCount(), 1u);
  const uint8_t want[8] = {0x30, 0x08, 0x00, 0x02, 0x01, 0xC0, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(c->Commands().data(), want, 8), 0);
  // The time is BCD, one byte each for hours, minutes, seconds and frames: 05 is the cell's 5
  // seconds, and C0 is frame-rate code 11 with 0 frames.
  EXPECT_EQ(c->PlaybackTime(), 0x000005C0u);
}

TEST(VtsiBuilder, FolderLayoutAddressesAgreeWithTheFiles) {
  Title t;
  t.Record(3, 100);
  size_t n = t.Write();
  ASSERT_GT(n, 0u);
  ASSERT_EQ(n % kSector, 0u);
  uint32_t ifoSectors = uint32_t(n / kSector);
  const uint8_t* m = t.ifo.data();
  // IFO, then the 300-sector VOB, then the BUP.
  EXPECT_EQ(bytes::GetBe32(m + 0xC4), ifoSectors);
  // The BUP is as long as the IFO, hence twice ifoSectors; the -1 turns a length into a last
  // sector. An IFO of 7 sectors would give 2 * 7 + 300 - 1 = 313.
  EXPECT_EQ(bytes::GetBe32(m + 0x0C), 2 * ifoSectors + 300 - 1);
  EXPECT_EQ(bytes::GetBe32(m + 0x1C), ifoSectors - 1);
  // Size() must predict what Write() returns, since a caller can allocate its buffer from it.
  EXPECT_EQ(t.vtsi.Size(1, &t.vmgi), n);
  // Tables in order, one per sector here.
  EXPECT_EQ(bytes::GetBe32(m + 0xC8), 1u);
  EXPECT_EQ(bytes::GetBe32(m + 0xCC), 2u);
  EXPECT_EQ(bytes::GetBe32(m + 0xD0), 3u);
  EXPECT_EQ(bytes::GetBe32(m + 0xD4), 4u);
  EXPECT_EQ(bytes::GetBe32(m + 0xE0), 5u);
  EXPECT_EQ(bytes::GetBe32(m + 0xE4), 6u);
  // Second and third cells are seamless without STC discontinuity.
  const Pgc* c = t.Chain();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Cells()[1].flags0, 0x08);
  // Sectors count from the start of the title's VOBs, not of the title set: the third cell starts
  // at 2 * 100.
  EXPECT_EQ(c->Cells()[2].firstSector, 200u);
}

TEST(VtsiBuilder, DiscLayoutKeepsTheReservedArea) {
  Title t;
  // VOBU and cell sectors stay relative to the title (0 to 99), while AddTitle takes the place on
  // the disc, 12544 to 12643, which is the same 100 sectors.
  for (uint32_t s = 0; s < 100; s += 10) t.vtsi.AddVobu(s);
  t.vtsi.AddCell(1, 0, 99, 4, 2, 3);
  t.vmgi.AddTitle(12544, 12643, 12643, 0, 256);
  size_t n = t.Write();
  ASSERT_GT(n, 0u);
  // With 256 sectors reserved, the VOBs start there however short the IFO is. The title set then
  // ends at 256 + 100 + 256 - 1 = 611.
  EXPECT_EQ(bytes::GetBe32(t.ifo.data() + 0xC4), 256u);
  EXPECT_EQ(bytes::GetBe32(t.ifo.data() + 0x0C), 512u + 100 - 1);
}

// Without stream attributes the bytes come from the video standard and the cell's audio code.
// Standard 1 differs from 0 by bit 0x10 of the first video byte (0x43, 0x53). Audio codes 0, 2 and
// 4 each describe one stream; 3 and 255 give a count of 0 and an empty record.
TEST(VtsiBuilder, Attributes) {
  struct Case {
    uint8_t standard;
    uint32_t audio;
    uint8_t video0;
    uint16_t streams;
    uint8_t audio0, audio1;
  } cases[] = {{0, 0, 0x43, 1, 0x02, 0xC1}, {1, 2, 0x53, 1, 0x40, 0x01}, {0, 4, 0x43, 1, 0x80, 0x01},
               {1, 255, 0x53, 0, 0, 0}, {0, 3, 0x43, 0, 0, 0}};
  for (const Case& k : cases) {
    Title t;
    t.vtsi.SetVideoStandard(k.standard);
    t.vtsi.AddVobu(0);
    t.vtsi.AddCell(1, 0, 9, 1, k.audio, 3);
    t.vmgi.AddTitle(0, 9, 9, 0, 0);
    ASSERT_GT(t.Write(), 0u);
    const uint8_t* m = t.ifo.data();
    EXPECT_EQ(m[0x200], k.video0);
    // The picture size, AddCell's last argument, sits from bit 3 up: 3 << 3 = 0x18.
    EXPECT_EQ(m[0x201], 3 << 3);
    EXPECT_EQ(bytes::GetBe16(m + 0x202), k.streams) << k.audio;
    EXPECT_EQ(m[0x204], k.audio0);
    EXPECT_EQ(m[0x205], k.audio1);
    // The sub-picture stream count, 0 whatever the audio code.
    EXPECT_EQ(bytes::GetBe16(m + 0x254), 0);
    if (k.standard) {
      const Pgc* c = t.Chain();
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(c->PlaybackTime() & 0xC0, 0x40u);  // frame-rate code 01
    }
  }
}

// Attributes learnt from the streams replace the fixed bytes part by part:
// the video word, the audio records in order and the chain's audio stream
// controls; a part not known keeps the fixed bytes.
TEST(VtsiBuilder, StreamAttributesReplaceTheFixedBytes) {
  using Coding = StreamAttributes::AudioCoding;
  StreamAttributes wide;
  // First video byte: 0x40 for MPEG-2, 0x10 for PAL and 0x0C for 16:9 make 0x5C. Second byte:
  // picture size 1 << 2 plus the film bit 1 make 0x05.
  wide.video = {true, 2, StreamAttributes::Aspect::k16x9, StreamAttributes::Standard::kPal, 1, false, true};
  wide.audio.known = true;
  wide.audio.count = 3;
  // The low bits of a record's second byte hold the channel count less one, so 6 channels turn
  // 0xC1 into 0xC5. For the mono LPCM track they are 0, and 0x50 is 0x40 for 20 bits plus 0x10 for
  // 96 kHz.
  wide.audio.streams[0] = {Coding::kAc3, 6, 48000, 0, 0xBD, 0x80};
  wide.audio.streams[1] = {Coding::kLpcm, 1, 96000, 20, 0xBD, 0xA1};
  wide.audio.streams[2] = {Coding::kMpeg1, 2, 48000, 0, 0xC2, 0};
  StreamAttributes mpeg1;
  // Audio is left unknown here, so only the video bytes change: the version, standard and aspect
  // bits are all 0, which leaves 0x03, and picture size 3 << 2 gives 0x0C.
  mpeg1.video = {true, 1, StreamAttributes::Aspect::k4x3, StreamAttributes::Standard::kNtsc, 3, false, false};
  StreamAttributes rightly;  // what the fixed bytes already say of an AC-3 stereo title
  rightly.video = {true, 2, StreamAttributes::Aspect::k4x3, StreamAttributes::Standard::kNtsc, 0, false, false};
  rightly.audio.known = true;
  rightly.audio.count = 1;
  rightly.audio.streams[0] = {Coding::kAc3, 2, 48000, 0, 0xBD, 0x80};
  struct Case {
    const char* what;
    const StreamAttributes* attributes;
    uint32_t pictureSize;
    // Each record takes 8 bytes and each stream control 2. A control's first byte is 0x80 for an
    // available stream plus its number, so three tracks give 0x80, 0x81 and 0x82.
    std::vector<uint8_t> video, audioCount, records, streamControls;
  } cases[] = {
      {"none set", nullptr, 0, {0x43, 0x00}, {0, 1}, {0x02, 0xC1, 0, 0, 0, 0, 0, 0}, {0x80, 0, 0, 0}},
      {"described rightly", &rightly, 0, {0x43, 0x00}, {0, 1}, {0x02, 0xC1, 0, 0, 0, 0, 0, 0}, {0x80, 0, 0, 0}},
      {"16:9 PAL film, three tracks", &wide, 1, {0x5C, 0x05}, {0, 3},
       {0x02, 0xC5, 0, 0, 0, 0, 0, 0, 0x80, 0x50, 0, 0, 0, 0, 0, 0, 0x40, 0x01, 0, 0, 0, 0, 0, 0},
       {0x80, 0, 0x81, 0, 0x82, 0, 0, 0}},
      {"MPEG-1 352x240, audio not known", &mpeg1, 3, {0x03, 0x0C}, {0, 1}, {0x02, 0xC1, 0, 0, 0, 0, 0, 0},
       {0x80, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Title t;
    if (k.attributes) t.vtsi.SetStreamAttributes(*k.attributes);
    // Standard 0 is set after the attributes, also in the PAL case; the expected 0x5C shows that
    // known attributes win over it.
    t.vtsi.SetVideoStandard(0);
    t.vtsi.AddVobu(0);
    t.vtsi.AddCell(1, 0, 9, 1, 0, k.pictureSize);
    t.vmgi.AddTitle(0, 9, 9, 0, 0);
    ASSERT_GT(t.Write(), 0u);
    const uint8_t* m = t.ifo.data();
    EXPECT_EQ(std::vector<uint8_t>(m + 0x200, m + 0x202), k.video);
    EXPECT_EQ(std::vector<uint8_t>(m + 0x202, m + 0x204), k.audioCount);
    EXPECT_EQ(std::vector<uint8_t>(m + 0x204, m + 0x204 + k.records.size()), k.records);
    // The rest of the audio area, up to the sub-picture count at 0x254, must stay zero: 0x50 - 24
    // = 56 bytes after three records.
    EXPECT_EQ(std::vector<uint8_t>(m + 0x204 + k.records.size(), m + 0x254), std::vector<uint8_t>(0x50 - k.records.size(), 0));
    const Pgc* c = t.Chain();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(c->Header().begin() + 0x0C, c->Header().begin() + 0x0C + k.streamControls.size()),
              k.streamControls);
  }
}

TEST(VtsiBuilder, ProgramsStopAt99AndPartsFollowThem) {
  Title t;
  // 120 cells and 130 chapter marks, so neither a lack of cells nor of marks explains the limit:
  // programs 100 to 130 are refused, and Record() then adds no chapter for them.
  t.Record(120, 10, 130);
  EXPECT_EQ(t.vtsi.GetAddedProgramCount(), 99u);
  EXPECT_EQ(t.vmgi.GetPartCount(1), 99u);
  ASSERT_GT(t.Write(), 0u);
  VtsiReader r;
  ASSERT_TRUE(r.Parse(t.ifo.data(), t.ifo.size(), 1));
  EXPECT_EQ(r.GetPartCount(1), 99u);
  EXPECT_EQ(r.TitlePgcs().GetPgc(1, 1)->ProgramCount(), 99u);
  EXPECT_EQ(r.Parts().GetProgramOfPart(1, 99), 99u);
}

TEST(VtsiBuilder, ProgramsAtAscendingCellsThatExist) {
  Title t;
  EXPECT_TRUE(t.vtsi.AddProgram(1, 1));
  EXPECT_FALSE(t.vtsi.AddProgram(1, 1));  // a second mark in the same cell
  EXPECT_TRUE(t.vtsi.AddProgram(1, 2));
  EXPECT_TRUE(t.vtsi.AddProgram(1, 4));  // its cell is never closed
  // One chapter for each of the three accepted programs, done by hand because Record() is called
  // without chapters.
  for (int i = 0; i < 3; ++i) t.vmgi.AddChapter();
  t.Record(3);
  ASSERT_GT(t.Write(), 0u);
  const Pgc* c = t.Chain();
  ASSERT_NE(c, nullptr);
  // Only cells 1 to 3 get closed, so the program at cell 4 is dropped when the file is written.
  // The part count follows the programs written, 2, not the 3 chapters added.
  EXPECT_EQ(c->ProgramCount(), 2u);
  EXPECT_EQ(t.reader.GetPartCount(1), 2u);
}

TEST(VtsiBuilder, CellsStopAt255) {
  Title t;
  t.Record(255, 2);
  EXPECT_TRUE(t.vtsi.IsCellLimitReached());
  // The 256th cell is refused. Its number would not fit the uint8_t argument, where 256 wraps to
  // 0.
  EXPECT_EQ(t.vtsi.AddCell(0, 600, 601, 1, 0, 0), VtsiBuilder::kRefused);
  ASSERT_GT(t.Write(), 0u);
  const Pgc* c = t.Chain();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->CellCount(), 255u);
}

TEST(VtsiBuilder, RefusedArguments) {
  Title t;
  t.Record(1);
  std::vector<uint8_t> b(64 * 1024);
  EXPECT_EQ(t.vtsi.Write(nullptr, b.size(), 1, &t.vmgi), 0u);
  EXPECT_EQ(t.vtsi.Write(b.data(), b.size(), 1, nullptr), 0u);
  EXPECT_EQ(t.vtsi.Write(b.data(), b.size(), 0, &t.vmgi), 0u);
  EXPECT_EQ(t.vtsi.Write(b.data(), b.size(), 2, &t.vmgi), 0u);
  // Two sectors are too few for the header and the tables behind it; the builder refuses rather
  // than write a part of the file.
  EXPECT_EQ(t.vtsi.Write(b.data(), 4096, 1, &t.vmgi), 0u);
  EXPECT_FALSE(t.vtsi.AddProgram(0, 1));
}

TEST(VtsiReader, RoundTripAndRefusals) {
  Title t;
  t.Record(3, 100, 2, 4);
  ASSERT_GT(t.Write(), 0u);
  VtsiReader r;
  ASSERT_TRUE(r.Parse(t.ifo.data(), t.ifo.size(), 7));
  // The number is the one given to Parse, not one read from the file, which was written as title
  // set 1.
  EXPECT_EQ(r.GetTitleSetNumber(), 7);
  EXPECT_EQ(r.GetTitleCount(), 1u);
  EXPECT_EQ(r.GetPartTotal(), 2u);
  EXPECT_EQ(r.GetTitleVobsSize(), 300u);
  EXPECT_EQ(r.GetMenuVobsSize(), 0u);
  ASSERT_NE(r.GetPgcOfPart(1, 2, 1), nullptr);
  EXPECT_EQ(r.GetPgcOfPart(1, 3, 1), nullptr);
  uint8_t area[768];
  r.GetAttributes(area);
  // The area is a copy of the file from 0x100 on, so 0x104 is the first audio record at 0x204, and
  // 0x80 is the byte for audio code 4.
  EXPECT_EQ(area[0x104], 0x80);

  std::vector<uint8_t> lower = t.ifo;
  std::memcpy(lower.data(), "dvdvideo-vts", 12);
  // The identifier is compared without regard to case.
  EXPECT_TRUE(VtsiReader().Parse(lower.data(), lower.size(), 1));

  // Refused: the header, or the part-of-title table the titles come from.
  struct Bad {
    const char* what;
    size_t at;
    uint32_t value;
    size_t length;
  } cases[] = {
      {"no identifier", 0, 0x41414141, t.ifo.size()},
      {"shorter than VTSI_MAT", 0, 0, 2000},
      {"part table beyond the file", 0xC8, 900, t.ifo.size()},
      {"part table end past the file", 2048 + 4, 0x7FFFFFFF, t.ifo.size()},
      {"part list past its table", 2048 + 8, 0x7FFF, t.ifo.size()},
  };
  for (const Bad& b : cases) {
    std::vector<uint8_t> x = t.ifo;
    if (b.at || b.value) bytes::PutBe32(x.data() + b.at, b.value);
    VtsiReader bad;
    EXPECT_FALSE(bad.Parse(x.data(), b.length, 1)) << b.what;
    EXPECT_FALSE(bad.IsParsed());
    EXPECT_EQ(bad.GetTitleCount(), 0u);
    // `area` still holds the accepted file's bytes, so the 0 below proves that a refused reader
    // clears the whole answer rather than leaving it untouched.
    bad.GetAttributes(area);
    EXPECT_EQ(area[0x104], 0);
  }
}

// A table that lies outside the file or fails its own checks is left empty;
// the file, its titles, parts and attributes are kept.
TEST(VtsiReader, AnOddTableIsLeftEmptyAndTheTitlesKept) {
  Title t;
  t.Record(3, 100, 2, 4);
  ASSERT_GT(t.Write(), 0u);
  const std::vector<uint8_t>& ifo = t.ifo;
  // The cases below patch at fixed sectors, so these checks stop the test if the builder ever
  // places its tables elsewhere.
  ASSERT_EQ(bytes::GetBe32(&ifo[0xCC]), 2u);  // chains
  ASSERT_EQ(bytes::GetBe32(&ifo[0xD0]), 3u);  // menu language units
  ASSERT_EQ(bytes::GetBe32(&ifo[0xD4]), 4u);  // time maps
  ASSERT_EQ(bytes::GetBe32(&ifo[0xE0]), 5u);  // cells
  // Counts fill the upper 16 bits of the patched word: 100 << 16 is 100 units, 0x01000000 is 256
  // time maps. A cell table end address of 7 leaves just the 8-byte header. Cutting the last
  // sector hits none of the four tables tracked by the flags.
  struct Odd {
    const char* what;
    size_t at;
    uint32_t value;
    size_t length;
    bool cellsKept, chainsKept, timeMapsKept, menuUnitsKept;
  } cases[] = {
      {"cell table with no cells", 5 * kSector + 4, 7, ifo.size(), false, true, true, true},
      {"cell table sector huge", 0xE0, 0xFFFFFFFF, ifo.size(), false, true, true, true},
      {"more than 99 menu language units", 3 * kSector, 100u << 16, ifo.size(), true, true, true, false},
      {"chain table beyond the file", 0xCC, 900, ifo.size(), true, false, true, true},
      {"chain count past its table", 2 * kSector, 0xFFFF0000, ifo.size(), true, false, true, true},
      {"time map count past its table", 4 * kSector, 0x01000000, ifo.size(), true, true, false, true},
      {"last table cut", 0, 0, ifo.size() - kSector, true, true, true, true},
  };
  for (const Odd& o : cases) {
    SCOPED_TRACE(o.what);
    std::vector<uint8_t> x = ifo;
    if (o.at) bytes::PutBe32(x.data() + o.at, o.value);
    std::unique_ptr<uint8_t[]> copy(new uint8_t[o.length]);
    std::memcpy(copy.get(), x.data(), o.length);
    VtsiReader r;
    ASSERT_TRUE(r.Parse(copy.get(), o.length, 1));
    EXPECT_TRUE(r.IsParsed());
    EXPECT_EQ(r.GetTitleCount(), 1u);
    EXPECT_EQ(r.GetPartCount(1), 2u);
    uint8_t area[768];
    r.GetAttributes(area);
    EXPECT_EQ(area[0x104], 0x80);
    // The size of the title's VOBs comes from the cell table, so it drops to 0 together with the
    // cells.
    EXPECT_EQ(r.GetTitleVobsSize(), o.cellsKept ? 300u : 0u);
    EXPECT_EQ(r.TitleCells().GetCellCount(), o.cellsKept ? 3u : 0u);
    EXPECT_EQ(r.GetPgcOfPart(1, 2, 1) != nullptr, o.chainsKept);
    EXPECT_EQ(r.TimeMaps().GetMapCount() != 0, o.timeMapsKept);
    EXPECT_EQ(r.MenuPgcs().GetUnitCount() != 0, o.menuUnitsKept);
  }
}

// Part lists out of title order (as some discs are mastered) are read: the
// title whose list would run backwards has no parts, the others keep theirs.
TEST(VtsiReader, PartListsOutOfOrder) {
  Title t;
  t.Record(3, 100, 2, 4);
  ASSERT_GT(t.Write(), 0u);
  std::vector<uint8_t> x = t.ifo;
  uint8_t* ptt = &x[kSector];
  std::memset(ptt, 0, kSector);
  // Two titles; title 1's list at 20, title 2's at 16 (three parts, to the end at 27).
  bytes::PutBe16(ptt, 2);
  // End addresses name the last byte: title 2's list has 3 parts of 4 bytes from 16, ending at 16
  // + 12 - 1 = 27. Title 1's list would run from 20 back to 16, so it is empty.
  bytes::PutBe32(ptt + 4, 27);
  bytes::PutBe32(ptt + 8, 20);
  bytes::PutBe32(ptt + 12, 16);
  for (int p = 0; p < 3; ++p) {
    // A part is two 16-bit numbers, the chain and the program; setting byte 3 fills the low half
    // of the program number.
    bytes::PutBe16(ptt + 16 + 4 * p, 1);
    ptt[16 + 4 * p + 3] = uint8_t(p + 1);
  }
  VtsiReader r;
  ASSERT_TRUE(r.Parse(x.data(), x.size(), 1));
  EXPECT_EQ(r.GetTitleCount(), 2u);
  EXPECT_EQ(r.GetPartTotal(), 3u);
  EXPECT_EQ(r.GetPartCount(1), 0u);
  EXPECT_EQ(r.GetPartCount(2), 3u);
  EXPECT_EQ(r.Parts().GetProgramOfPart(2, 3), 3u);
  EXPECT_EQ(r.GetPgcOfPart(1, 1, 1), nullptr);
}

}  // namespace

namespace {

// Every cut of a real VTSI, each in a block of exactly its length so that a
// read past it is caught by the address sanitizer, is refused or read
// within bounds; so is every corruption of a header field.
TEST(VtsiReader, TruncatedAndCorruptedFiles) {
  Title t;
  t.Record(4, 50, 3, 0);
  ASSERT_GT(t.Write(), 0u);
  const std::vector<uint8_t>& ifo = t.ifo;
  // The table's end address is that of its last byte, counted from the table's start, hence the +
  // 1.
  const size_t pttEnd = kSector + bytes::GetBe32(&ifo[kSector + 4]) + 1;
  // Every length is tried through the header and into the part table, where acceptance flips;
  // after that, steps of 61, odd so that the cuts fall at changing places within the sectors.
  for (size_t n = 0; n <= ifo.size(); n += (n < 2200 ? 1 : 61)) {
    std::unique_ptr<uint8_t[]> cut(new uint8_t[n ? n : 1]);
    std::memcpy(cut.get(), ifo.data(), n);
    VtsiReader r;
    bool ok = r.Parse(cut.get(), n, 1);
    // Accepted exactly when VTSI_MAT and the whole part-of-title table are
    // there; a cut later loses only the tables it cuts.
    EXPECT_EQ(ok, n >= pttEnd) << n;
    if (ok) {
      EXPECT_EQ(r.GetTitleCount(), 1u);
      EXPECT_EQ(r.GetPartCount(1), 3u);
      for (uint32_t p = 1; p <= 3; ++p) r.GetPgcOfPart(1, p, 1);
    }
  }
  // A fixed seed makes each run damage the same bytes, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> x = ifo;
    for (int k = 0; k < 4; ++k) {
      seed = seed * 1103515245 + 12345;
      // The low bits of such a generator repeat quickly, so the position is taken from higher
      // ones.
      size_t at = (seed >> 8) % x.size();
      // Bias towards the header and the table headers, where counts and offsets live.
      if (k < 2) at = at % 64 + 2048 * ((seed >> 4) % 7);
      // The biased position can reach into sector 6 (at % 64 + 2048 * 6) whatever the file's
      // length.
      if (at >= x.size()) continue;
      x[at] = uint8_t(seed >> 24);
    }
    std::unique_ptr<uint8_t[]> copy(new uint8_t[x.size()]);
    std::memcpy(copy.get(), x.data(), x.size());
    VtsiReader r;
    if (r.Parse(copy.get(), x.size(), 1)) {
      // Whatever was accepted answers within its tables.
      for (uint32_t p = 1; p <= r.GetPartCount(1); ++p) r.GetPgcOfPart(1, p, 1);
      r.GetTitleVobsSize();
    }
  }
}

TEST(TempVmgi, TruncatedImages) {
  TempVmgi v;
  for (int i = 0; i < 3; ++i) v.AddTitle(1000 * i, 1000 * i + 99, 1000 * i + 99, 0, 0);
  std::vector<uint8_t> b(v.Size());
  v.Serialise(b.data(), b.size(), 0);
  // Stops one short of the full size: each proper prefix of the three-title image must be refused,
  // down to the empty one.
  for (size_t n = 0; n < b.size(); ++n) {
    std::unique_ptr<uint8_t[]> cut(new uint8_t[n ? n : 1]);
    std::memcpy(cut.get(), b.data(), n);
    TempVmgi t;
    EXPECT_FALSE(t.Parse(cut.get(), n)) << n;
  }
}

}  // namespace
