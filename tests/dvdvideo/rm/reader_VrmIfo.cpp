// The IFO files of a disc with a recording manager, as written by the model,
// read by libdvdread from a folder holding them.
#include <gtest/gtest.h>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dvdvideo/rm/VrmManager.h"
#include "dvdvideo/rm/VrmVmg.h"
#include "dvdvideo/rm/VrmVts.h"
#include "platform/Clock.h"
#include "support/DvdReadLogger.h"
#include "support/ScratchFolder.h"

namespace {

struct IfoCloser {
  void operator()(ifo_handle_t* h) const {
    if (h) ifoClose(h);
  }
};
using IfoPtr = std::unique_ptr<ifo_handle_t, IfoCloser>;

void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

class VrmReader : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::Instance().SetFixed(2026, 12, 27, 21, 5, 9);
    manager.SetVideoStandard(0);
    vts.AttachVobuMap(&vobus);
    vts.AttachCellCounter(&counter);
    std::filesystem::create_directories(folder.Path("VIDEO_TS"));
  }
  void TearDown() override { Clock::Instance().Reset(); }

  void Record(uint32_t first, uint32_t cells) {
    uint32_t clearTo = 0;
    for (uint32_t c = 0; c < cells; ++c) {
      const uint32_t id = vts.NextCellId();
      const uint32_t f = first + 100 * c;
      for (uint32_t v = 0; v < 10; ++v) vts.AddVobu(f + 10 * v);
      manager.AddChapterEntry(uint8_t(id), c == 0 ? 7 : 3, f, 10);
      clearTo = std::max(clearTo, vts.SetCell(id, f, f + 99, f + 99, 5 * 90090, 0));
    }
    const uint32_t last = first + 100 * cells - 1;
    manager.AddTitle(first, last, std::max(clearTo, last) | 15, uint8_t(cells), 1);
  }
  void WriteSet() {
    std::vector<uint8_t> b(VrmVts::MaxImageSize(1));
    b.resize(vts.Write(b.data(), b.size(), &manager));
    ASSERT_FALSE(b.empty());
    WriteFile(folder.Path("VIDEO_TS/VTS_01_0.IFO"), b);
    WriteFile(folder.Path("VIDEO_TS/VTS_01_0.BUP"), b);
    VrmVmg vmg;
    std::vector<uint8_t> v(VrmVmg::kMaxImageSize);
    v.resize(vmg.Write(v.data(), v.size(), &manager));
    ASSERT_FALSE(v.empty());
    WriteFile(folder.Path("VIDEO_TS/VIDEO_TS.IFO"), v);
    WriteFile(folder.Path("VIDEO_TS/VIDEO_TS.BUP"), v);
  }

  ScratchFolder folder{"qtx-vrm"};
  VrmManager manager;
  VobuAddressMap vobus;
  VrmCellCounter counter;
  VrmVts vts;

  // A new session, as a new writer takes up the disc: the records and the
  // set read back from what was written.
  void Reopen() {
    std::vector<uint8_t> image(VrmManager::kImageSize);
    ASSERT_EQ(manager.Serialize(image.data(), image.size()), image.size());
    std::ifstream f(folder.Path("VIDEO_TS/VTS_01_0.IFO"), std::ios::binary);
    std::vector<uint8_t> ifo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    manager = VrmManager();
    ASSERT_TRUE(manager.Parse(image.data(), image.size()));
    // the title-set map, which the video manager gives back at an open
    std::ifstream g(folder.Path("VIDEO_TS/VIDEO_TS.IFO"), std::ios::binary);
    std::vector<uint8_t> vmgi((std::istreambuf_iterator<char>(g)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(VrmVmg().Parse(vmgi.data(), vmgi.size(), &manager));
    vobus = VobuAddressMap();
    counter.Reset();
    ASSERT_TRUE(vts.Parse(ifo.data(), ifo.size(), &manager, 1));
  }
  // libdvdread's consistency warnings, but for two the format keeps: the
  // free slots of the fixed-slot cell table (first and last sector 0) and
  // the word 1 at 0x2E of the VMGI_MAT, which libdvdread takes for padding.
  static std::vector<std::string> Unexpected(const DvdReadLogger& log) {
    std::vector<std::string> out;
    for (const std::string& p : log.Problems())
      if (p.find("c_adt->cell_adr_table[i].start_sector < c_adt->cell_adr_table[i].last_sector") ==
              std::string::npos &&
          p.find("vmgi_mat->zero_3 : 0x00000000010000") == std::string::npos)
        out.push_back(p);
    return out;
  }
};

TEST_F(VrmReader, LibdvdreadReadsTheTitleSet) {
  Record(0, 3);
  Record(304, 2);
  WriteSet();
  Reopen();
  Record(100, 1);  // over the first title's second cell
  WriteSet();
  DvdReadLogger log(false);
  DvdReaderPtr dvd = log.Open(folder.path());
  ASSERT_TRUE(dvd);
  IfoPtr ifo(ifoOpen(dvd.get(), 1));
  ASSERT_TRUE(ifo);
  ASSERT_NE(ifo->vts_pgcit, nullptr);
  const uint32_t titles = manager.GetRecordCount();
  ASSERT_EQ(ifo->vts_pgcit->nr_of_pgci_srp, 2 * titles);
  ASSERT_NE(ifo->vts_ptt_srpt, nullptr);
  EXPECT_EQ(ifo->vts_ptt_srpt->nr_of_srpts, 2 * titles);
  for (uint32_t p = 1; p <= 2 * titles; ++p) {
    SCOPED_TRACE(p);
    const pgc_t* pgc = ifo->vts_pgcit->pgci_srp[p - 1].pgc;
    ASSERT_NE(pgc, nullptr);
    EXPECT_EQ(pgc->nr_of_cells, vts.GetCellCount(p));
    EXPECT_EQ(pgc->nr_of_programs, vts.GetProgramCount(p));
    for (uint32_t c = 1; c <= pgc->nr_of_cells; ++c) {
      EXPECT_EQ(pgc->cell_playback[c - 1].first_sector, vts.GetCellFirstSector(p, c));
      EXPECT_EQ(pgc->cell_position[c - 1].cell_nr, vts.GetCellId(p, c));
    }
  }
  ASSERT_NE(ifo->vts_c_adt, nullptr);
  ASSERT_NE(ifo->vts_vobu_admap, nullptr);
  EXPECT_EQ(ifo->vtsi_mat->vtstt_vobs, 0x400u);
  ASSERT_NE(ifo->menu_c_adt == nullptr ? ifo->pgci_ut : nullptr, nullptr);
  ASSERT_NE(ifo->vts_tmapt, nullptr);
  EXPECT_EQ(ifo->vts_tmapt->nr_of_tmaps, 2 * titles);
  EXPECT_EQ(Unexpected(log), std::vector<std::string>());

  IfoPtr vmg(ifoOpen(dvd.get(), 0));
  ASSERT_TRUE(vmg);
  EXPECT_EQ(vmg->vmgi_mat->vmg_nr_of_title_sets, 1);
  ASSERT_NE(vmg->tt_srpt, nullptr);
  ASSERT_EQ(vmg->tt_srpt->nr_of_srpts, 2 * titles);
  for (uint32_t t = 1; t <= 2 * titles; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(vmg->tt_srpt->title[t - 1].title_set_nr, 1);
    EXPECT_EQ(vmg->tt_srpt->title[t - 1].vts_ttn, t);
    EXPECT_EQ(vmg->tt_srpt->title[t - 1].nr_of_ptts, manager.GetPartCount(t));
  }
  ASSERT_NE(vmg->first_play_pgc, nullptr);
  EXPECT_EQ(vmg->first_play_pgc->command_tbl->nr_of_pre, 2);
  ASSERT_NE(vmg->pgci_ut, nullptr);
  EXPECT_EQ(vmg->pgci_ut->lu[0].pgcit->nr_of_pgci_srp, 3);
  EXPECT_EQ(Unexpected(log), std::vector<std::string>());
  // head 0..99, the new title 100..199 and the tail, whose first cell
  // still begins at 200 (the claim up to 207 was not written)
  EXPECT_EQ(titles, 5u);
  EXPECT_EQ(ifo->vts_pgcit->pgci_srp[2].pgc->cell_playback[0].first_sector, 200u);
}

}  // namespace
