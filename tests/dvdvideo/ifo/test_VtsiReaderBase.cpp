// The reader's answers to a writer that moves a title set's VOBUs: cell
// flags, cell sectors mapped through the moved VOBUs, and the stream IDs of
// a title's available streams. The VTSIs come from the DVD fixtures: a folder
// the folder writer records, and titles the title-set builder cuts into
// cells at the fixture's own VOBU starts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dvdvideo/ifo/StreamAttributes.h"
#include "dvdvideo/ifo/TempVmgi.h"
#include "dvdvideo/ifo/VtsiBuilder.h"
#include "dvdvideo/ifo/VtsiMat.h"
#include "dvdvideo/ifo/VtsiReader.h"
#include "dvdvideo/writer/DvdVideoFolderWriter.h"
#include "platform/ByteOrder.h"
#include "platform/ComBase.h"
#include "support/PackSampler.h"
#include "support/RecorderTest.h"

namespace {

using Domain = VtsiReaderBase::Domain;
constexpr uint32_t kNotFound = VtsiReaderBase::kNotFound;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
std::vector<uint8_t> Fixture(const char* name) { return ReadFile(std::string(QTX_FIXTURES_DIR) + "/" + name); }

// The host value of a sector answered in disc byte order.
uint32_t Host(uint32_t discOrder) {
  uint8_t b[4];
  std::memcpy(b, &discOrder, sizeof b);
  return bytes::GetBe32(b);
}

// The pack numbers at which the fixture's VOBUs begin.
std::vector<uint32_t> VobuStarts(const std::vector<uint8_t>& stream) {
  std::vector<uint32_t> starts;
  PackSampler sampler(stream.data(), stream.size(), PackSampler::kDvdPack);
  for (PackSampler::Sample s; sampler.Next(s);)
    if (s.sync) starts.push_back(uint32_t(s.firstPack));
  return starts;
}

// A title set of the fixture's VOBUs, cut into cells of vobusPerCell VOBUs.
struct CutTitle {
  std::vector<uint32_t> vobus;
  uint32_t packs = 0;
  std::vector<uint8_t> ifo;

  CutTitle(const char* fixture, uint32_t vobusPerCell, const StreamAttributes* attributes = nullptr) {
    std::vector<uint8_t> stream = Fixture(fixture);
    vobus = VobuStarts(stream);
    packs = uint32_t(stream.size() / PackSampler::kDvdPack);
    TempVmgi vmgi;
    VtsiBuilder vtsi;
    if (attributes) vtsi.SetStreamAttributes(*attributes);
    for (uint32_t v = 0; v < vobus.size(); v += vobusPerCell) {
      for (uint32_t k = v; k < v + vobusPerCell && k < vobus.size(); ++k) vtsi.AddVobu(vobus[k]);
      uint32_t last = v + vobusPerCell < vobus.size() ? vobus[v + vobusPerCell] - 1 : packs - 1;
      vtsi.AddCell(uint8_t(vtsi.GetNextCellNumber()), vobus[v], last, 1, 0, 0);
    }
    vmgi.AddTitle(0, packs - 1, packs - 1, 0, 0);
    ifo.resize(vtsi.Size(1, &vmgi));
    EXPECT_EQ(vtsi.Write(ifo.data(), ifo.size(), 1, &vmgi), ifo.size());
  }
  // The same file with its menu tables pointing at the title's cell and VOBU
  // tables, so that the menu domain reads the same cells.
  std::vector<uint8_t> WithMenuTables() const {
    std::vector<uint8_t> f = ifo;
    bytes::PutBe32(&f[VtsiMat::kMenuCellsAt], bytes::GetBe32(&f[VtsiMat::kTitleCellsAt]));
    bytes::PutBe32(&f[VtsiMat::kMenuVobusAt], bytes::GetBe32(&f[VtsiMat::kTitleVobusAt]));
    return f;
  }
};

// Each fixture recorded as a title set of its own, as the filter hands the
// folder writer its samples.
class RecordedFolder : public RecorderTest {
 protected:
  RecordedFolder() : RecorderTest("qtx-vtsireader") {}

  void Record(const char* fixture) {
    std::vector<uint8_t> stream = Fixture(fixture);
    ASSERT_FALSE(stream.empty()) << fixture;
    DvdVideoFolderWriter w;
    BStr target(AnsiToWide(dir.c_str()).c_str());
    ASSERT_EQ(w.Open(target.Get(), nullptr, 0, 1), S_OK);
    ASSERT_EQ(w.BeginRecording(), S_OK);
    ASSERT_EQ(w.Seek(0, 1), S_OK);
    PackSampler sampler(stream.data(), stream.size(), PackSampler::kDvdPack);
    for (PackSampler::Sample s; sampler.Next(s);) ASSERT_EQ(w.Write(s.data, uint32_t(s.size), s.sync), S_OK);
    w.Finish();
    ASSERT_EQ(w.EndRecording(), S_OK);
  }
  std::vector<uint8_t> Ifo(uint32_t titleSet) {
    char name[32];
    std::snprintf(name, sizeof name, "VIDEO_TS/VTS_%02u_0.IFO", titleSet);
    return ReadFile(Path(name));
  }
};

struct CellCase {
  const char* what;
  Domain domain;
  uint16_t vobId;
  uint8_t cellId;
  uint8_t flag;
  uint32_t first;      // MapCellFirstSector (title) or MapMenuCellFirstSector (menu)
  uint32_t last;       // MapCellLastSector
  uint32_t unflagged;  // MapUnflaggedCellFirstSector
};

void CheckCells(const VtsiReader& r, const std::vector<CellCase>& cases) {
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(r.GetCellFlag(c.domain, c.vobId, c.cellId), c.flag);
    uint32_t first = c.domain == Domain::kTitle ? r.MapCellFirstSector(c.vobId, c.cellId)
                                                : r.MapMenuCellFirstSector(c.vobId, c.cellId);
    EXPECT_EQ(Host(first), c.first);
    EXPECT_EQ(Host(r.MapCellLastSector(c.domain, c.vobId, c.cellId)), c.last);
    EXPECT_EQ(Host(r.MapUnflaggedCellFirstSector(c.domain, c.vobId, c.cellId)), c.unflagged);
  }
}

TEST(VtsiReaderBase, CellsOfATitleCutFromAFixture) {
  CutTitle t("dvd_ntsc_ac3.mpg", 2);
  ASSERT_EQ(t.vobus.size(), 6u);
  const std::vector<uint32_t>& v = t.vobus;
  ASSERT_GT(v[2], 1u);
  VtsiReader r;
  ASSERT_TRUE(r.Parse(t.ifo.data(), t.ifo.size(), 1));
  ASSERT_EQ(r.TitleCells().GetCellCount(), 3u);
  // A cell that the tables do not hold reads as flagged, so the unflagged
  // mapping answers 0 for it; the menu domain holds no cells here.
  CheckCells(r, {
      {"first cell, at sector 0", Domain::kTitle, 1, 1, 0, 0, v[2] - 1, 0},
      {"middle cell", Domain::kTitle, 1, 2, 0, v[2], v[4] - 1, v[2]},
      {"last cell: its end is the end of the VOBS", Domain::kTitle, 1, 3, 0, v[4], t.packs - 1, v[4]},
      {"cell ID not found", Domain::kTitle, 1, 4, 1, kNotFound, kNotFound, 0},
      {"VOB ID not found", Domain::kTitle, 2, 1, 1, kNotFound, kNotFound, 0},
      {"cell 0", Domain::kTitle, 1, 0, 1, kNotFound, kNotFound, 0},
      {"menu domain without menu cells", Domain::kMenu, 1, 2, 0, kNotFound, kNotFound, kNotFound},
  });
  EXPECT_EQ(r.MapMenuSector(0), kNotFound);

  std::vector<uint8_t> menus = t.WithMenuTables();
  ASSERT_TRUE(r.Parse(menus.data(), menus.size(), 1));
  CheckCells(r, {
      {"menu cell at sector 0", Domain::kMenu, 1, 1, 0, 0, v[2] - 1, 0},
      {"menu cell", Domain::kMenu, 1, 2, 0, v[2], v[4] - 1, v[2]},
      {"last menu cell", Domain::kMenu, 1, 3, 0, v[4], t.packs - 1, v[4]},
      {"menu cell not found", Domain::kMenu, 1, 4, 0, kNotFound, kNotFound, kNotFound},
  });
  struct SectorCase {
    uint32_t sector, mapped;
  } sectors[] = {{0, 0}, {v[2] + 3, v[2] + 3}, {t.packs - 1, t.packs - 1}, {t.packs, kNotFound}, {kNotFound, kNotFound}};
  for (const SectorCase& c : sectors) EXPECT_EQ(Host(r.MapMenuSector(c.sector)), c.mapped) << c.sector;

  // Nothing parsed: every cell is unknown.
  VtsiReader empty;
  EXPECT_FALSE(empty.IsParsed());
  EXPECT_TRUE(r.IsParsed());
  CheckCells(empty, {{"nothing parsed", Domain::kTitle, 1, 1, 1, kNotFound, kNotFound, 0},
                     {"nothing parsed, menu", Domain::kMenu, 1, 1, 0, kNotFound, kNotFound, kNotFound}});
}

TEST(VtsiReaderBase, ReplacedVobusMoveTheirCellsInTheirOwnDomain) {
  CutTitle t("dvd_pal_mp2.mpg", 2);
  ASSERT_EQ(t.vobus.size(), 6u);
  const std::vector<uint32_t>& v = t.vobus;
  std::vector<uint8_t> file = t.WithMenuTables();
  VtsiReader r;
  ASSERT_TRUE(r.Parse(file.data(), file.size(), 1));

  // Only a VOBU start of the domain's map can move.
  EXPECT_FALSE(r.ReplaceVobu(Domain::kTitle, v[2] + 1, 9000));
  EXPECT_FALSE(r.ReplaceVobu(Domain::kTitle, t.packs, 9000));
  EXPECT_FALSE(r.ReplaceVobu(Domain::kMenu, kNotFound, 9000));
  EXPECT_TRUE(r.ReplaceVobu(Domain::kTitle, 0, 100));
  EXPECT_TRUE(r.ReplaceVobu(Domain::kTitle, v[2], 5000));
  EXPECT_TRUE(r.ReplaceVobu(Domain::kTitle, v[2], 6000));  // the later move holds
  EXPECT_TRUE(r.ReplaceVobu(Domain::kMenu, v[4], 7000));
  EXPECT_TRUE(r.ReplaceVobu(Domain::kMenu, v[5], 8000));

  CheckCells(r, {
      {"moved cell at sector 0: the unflagged mapping keeps 0", Domain::kTitle, 1, 1, 0, 100, 5999, 0},
      {"moved cell", Domain::kTitle, 1, 2, 0, 6000, v[4] - 1, 6000},
      {"title cell whose VOBUs moved only in the menus", Domain::kTitle, 1, 3, 0, v[4], t.packs - 1, v[4]},
      {"menu cell before the moved ones", Domain::kMenu, 1, 2, 0, v[2], 6999, v[2]},
      {"moved menu cell: past its last VOBU lies the end of the VOBS", Domain::kMenu, 1, 3, 0, 7000, t.packs - 1,
       7000},
  });
  // A menu sector keeps its distance from its cell's first sector.
  EXPECT_EQ(Host(r.MapMenuSector(v[4] + 2)), 7002u);
  EXPECT_EQ(Host(r.MapMenuSector(v[2] + 1)), v[2] + 1);

  // Parsing again forgets the moves.
  ASSERT_TRUE(r.Parse(file.data(), file.size(), 1));
  EXPECT_EQ(Host(r.MapCellFirstSector(1, 2)), v[2]);
  EXPECT_EQ(Host(r.MapMenuCellFirstSector(1, 3)), v[4]);
}

TEST_F(RecordedFolder, CellsAndStreamsOfEachRecordedFixture) {
  struct Case {
    const char* fixture;
    uint8_t streamId, subStreamId;
  } cases[] = {
      {"dvd_ntsc_ac3.mpg", 0xBD, 0x80},
      {"dvd_ntsc_mp2.mpg", 0xC0, 0x00},
      {"dvd_pal_lpcm.mpg", 0xBD, 0xA0},
  };
  for (const Case& c : cases) Record(c.fixture);
  for (uint32_t n = 1; n <= 3; ++n) {
    const Case& c = cases[n - 1];
    SCOPED_TRACE(c.fixture);
    std::vector<uint8_t> ifo = Ifo(n);
    VtsiReader r;
    ASSERT_TRUE(r.Parse(ifo.data(), ifo.size(), uint8_t(n)));
    uint32_t packs = uint32_t(Fixture(c.fixture).size() / PackSampler::kDvdPack);
    ASSERT_EQ(r.GetTitleVobsSize(), packs);
    // One cell from sector 0 to the end of the VOBS.
    CheckCells(r, {{"the title's cell", Domain::kTitle, 1, 1, 0, 0, packs - 1, 0},
                   {"no second cell", Domain::kTitle, 1, 2, 1, kNotFound, kNotFound, 0},
                   {"no menus", Domain::kMenu, 1, 1, 0, kNotFound, kNotFound, kNotFound}});

    EXPECT_EQ(r.GetAvailableStreamCount(1), 1u);
    uint8_t id = 0, sub = 0xFF;
    ASSERT_TRUE(r.GetAvailableStreamId(1, 0, &id, &sub));
    EXPECT_EQ(id, c.streamId);
    EXPECT_EQ(sub, c.subStreamId);
    EXPECT_FALSE(r.GetAvailableStreamId(1, 1, &id, &sub));
    EXPECT_EQ(r.GetAvailableStreamCount(2), 0u);
    EXPECT_FALSE(r.GetAvailableStreamId(2, 0, &id, &sub));
    EXPECT_FALSE(r.GetAvailableStreamId(0, 0, &id, &sub));

    // Counts from the file are bounded by the chain's eight audio and 32
    // sub-picture control words.
    bytes::PutBe16(&ifo[VtsiMat::kAttributesAt + 0x102], 0xFFFF);
    bytes::PutBe16(&ifo[VtsiMat::kAttributesAt + 0x154], 0xFFFF);
    ASSERT_TRUE(r.Parse(ifo.data(), ifo.size(), uint8_t(n)));
    EXPECT_EQ(r.GetAvailableStreamCount(1), 1u);
    // A file that counts no audio stream has none available.
    bytes::PutBe16(&ifo[VtsiMat::kAttributesAt + 0x102], 0);
    ASSERT_TRUE(r.Parse(ifo.data(), ifo.size(), uint8_t(n)));
    EXPECT_EQ(r.GetAvailableStreamCount(1), 0u);
  }
}

TEST(VtsiReaderBase, StreamIdOfEveryAudioCoding) {
  using Coding = StreamAttributes::AudioCoding;
  struct Case {
    Coding coding;
    uint8_t streamId, subStreamId;  // as the stream carries it
    bool known;
    uint8_t answerId, answerSub;    // as the reader answers from the VTSI
  } cases[] = {
      {Coding::kAc3, 0xBD, 0x80, true, 0xBD, 0x80},
      {Coding::kMpeg1, 0xC1, 0, true, 0xC1, 0},
      {Coding::kMpeg2Ext, 0xC2, 0, true, 0xD2, 0},
      {Coding::kLpcm, 0xBD, 0xA3, true, 0xBD, 0xA3},
      {Coding::kDts, 0xBD, 0x8C, true, 0xBD, 0x8C},
      {Coding(7), 0xBD, 0x95, true, 0xBD, 0x95},
      {Coding(1), 0xBD, 0x86, false, 0, 0},
      {Coding(5), 0xBD, 0x87, false, 0, 0},
  };
  StreamAttributes a;
  a.audio.known = true;
  a.audio.count = uint8_t(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    a.audio.streams[i].coding = cases[i].coding;
    a.audio.streams[i].streamId = cases[i].streamId;
    a.audio.streams[i].subStreamId = cases[i].subStreamId;
  }
  CutTitle t("dvd_ntsc_ac3.mpg", 6, &a);
  VtsiReader r;
  ASSERT_TRUE(r.Parse(t.ifo.data(), t.ifo.size(), 1));
  ASSERT_EQ(r.GetAvailableStreamCount(1), uint32_t(std::size(cases)));
  for (uint32_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(n);
    uint8_t id = 0, sub = 0;
    EXPECT_EQ(r.GetAvailableStreamId(1, n, &id, &sub), cases[n].known);
    if (!cases[n].known) continue;
    EXPECT_EQ(id, cases[n].answerId);
    EXPECT_EQ(sub, cases[n].answerSub);
  }
  uint8_t id = 0, sub = 0;
  EXPECT_FALSE(r.GetAvailableStreamId(1, uint32_t(std::size(cases)), &id, &sub));
  EXPECT_FALSE(r.GetAvailableStreamId(1, 0, nullptr, &sub));
}

}  // namespace
