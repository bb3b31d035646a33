// A VIDEO_TS folder written by the IFO model from the filled DVD fixtures,
// checked by libdvdread, libdvdnav, lsdvd and genisoimage.
#include <gtest/gtest.h>

#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dvdvideo/ifo/FolderVmgiBuilder.h"
#include "dvdvideo/ifo/TempVmgi.h"
#include "dvdvideo/ifo/VideoVmg.h"
#include "dvdvideo/ifo/VtsiBuilder.h"
#include "dvdvideo/ifo/VtsiReader.h"
#include "dvdvideo/writer/StreamAttributeProbe.h"
#include "platform/ByteOrder.h"
#include "support/DvdReadLogger.h"
#include "tools/navfill/NavFiller.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kSector = 2048;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
// Replaces the whole file. The stream is a temporary, so the file is closed by the end of the
// statement and can be opened by path straight afterwards.
void WriteFile(const std::string& path, const uint8_t* data, size_t n) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(n));
}

// The redirect is appended so that a simple command's error text lands in the same string as its
// output. The exit status is dropped, so a caller that needs it has the shell print it. A pipe
// that cannot be opened gives an empty string.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Packs holding a navigation pack: pack header, system header, then the PCI
// packet (private stream 2, sub-stream 0) at 0x26.
std::vector<size_t> NavPacks(const std::vector<uint8_t>& s) {
  // Holds sector indices, not byte offsets. A partial sector at the end is not looked at. The
  // bytes tested are the start code 00 00 01 BF at 0x26 and the sub-stream number at 0x2C, which
  // tells the PCI packet from the DSI packet.
  std::vector<size_t> out;
  for (size_t k = 0; (k + 1) * kSector <= s.size(); ++k) {
    const uint8_t* p = s.data() + k * kSector;
    if (p[0x26] == 0 && p[0x27] == 0 && p[0x28] == 1 && p[0x29] == 0xBF && p[0x2C] == 0) out.push_back(k);
  }
  return out;
}

// The cellVobus counts must not add up to more than the fixture's VOBUs, because MakeTitleSet uses
// them to index its list of navigation packs. Cell numbers in programs start at 1: {2, 2, 2} with
// {1, 3} gives three cells of two VOBUs and chapters at the first and third. The attributes are
// borrowed and must live until MakeTitleSet returns.
struct TitlePlan {
  const char* fixture;
  uint32_t audioType;               // 0 AC-3, 2 MPEG audio, 4 LPCM
  std::vector<size_t> cellVobus;    // VOBUs of each cell
  std::vector<uint32_t> programs;   // entry cell of each program
  const StreamAttributes* attributes = nullptr;
};

// Sectors count from the start of the title set's VOB. The last one is inclusive, and lastVobu is
// where the cell's final VOBU begins.
struct CellMade {
  uint32_t first, last, lastVobu;
};
// Records what was put into a title set, so that tests can compare it with what the libraries read
// back. The vobus list runs across all cells in order.
struct TitleMade {
  std::vector<CellMade> cells;
  std::vector<uint32_t> vobus;
  std::vector<uint32_t> programs;
  uint32_t ifoSectors = 0, vobSectors = 0;
};

// Writes one title set the way the folder writer does: cells cut at VOBU
// boundaries (each piece's navigation packs filled for its own cell and
// address), the VOB, then the IFO and its BUP.
TitleMade MakeTitleSet(const std::string& folder, const TitlePlan& plan, uint32_t u) {
  TitleMade made;
  std::vector<uint8_t> source = ReadFile(std::string(QTX_FIXTURES_DIR) + "/" + plan.fixture);
  std::vector<size_t> navs = NavPacks(source);
  EXPECT_GT(navs.size(), 0u);
  // The end of the stream is added as a closing boundary, so that a cell that takes the last VOBU
  // still finds its end at navs[vobu + count].
  navs.push_back(source.size() / kSector);
  TempVmgi vmgi;
  VtsiBuilder vtsi;
  vtsi.SetVideoStandard(0);
  if (plan.attributes) vtsi.SetStreamAttributes(*plan.attributes);
  std::vector<uint8_t> vob;
  size_t vobu = 0;
  uint32_t seconds = 0;
  for (size_t c = 0; c < plan.cellVobus.size(); ++c) {
    // Cells share their boundaries: with {3, 3} the first runs from navs[0] to navs[3] and the
    // second from navs[3] to navs[6].
    size_t from = navs[vobu], to = navs[vobu + plan.cellVobus[c]];
    std::vector<uint8_t> piece(source.begin() + from * kSector, source.begin() + to * kSector);
    NavFiller::Options o;
    o.cellNumber = uint8_t(c + 1);
    // The address is the piece's place in the VOB being built. It differs from its place in the
    // source once a piece is left out or moved.
    o.firstLbn = uint32_t(vob.size() / kSector);
    NavFiller filler(o);
    // Has to come before the piece is appended to the VOB, or the copy would go in with its
    // navigation packs unfilled.
    EXPECT_TRUE(filler.Fill(piece)) << filler.Error();
    uint32_t first = uint32_t(vob.size() / kSector);
    for (size_t v = vobu; v < vobu + plan.cellVobus[c]; ++v) {
      // Moves the VOBU from source to VOB addresses. If the piece began at source sector 300 and
      // now begins at 120, a pack at 340 becomes 160.
      uint32_t s = first + uint32_t(navs[v] - from);
      vtsi.AddVobu(s);
      made.vobus.push_back(s);
    }
    // The start time comes from the first navigation pack of the cell, and the end time from its
    // last one, whose position is again taken relative to the piece. Both count ticks of 90 kHz.
    uint32_t start = bytes::GetBe32(piece.data() + 0x39);
    uint32_t end = bytes::GetBe32(piece.data() + (navs[vobu + plan.cellVobus[c] - 1] - from) * kSector + 0x3D);
    // Whole seconds only: 135000 ticks give 1. The title's length is the sum of these rounded
    // figures.
    uint32_t t = (end - start) / 90000;
    seconds += t;
    vob.insert(vob.end(), piece.begin(), piece.end());
    uint32_t last = uint32_t(vob.size() / kSector) - 1;
    EXPECT_NE(vtsi.AddCell(uint8_t(vtsi.GetNextCellNumber()), first, last, t, plan.audioType, 0),
              VtsiBuilder::kRefused);
    // The loop above has just added this cell's VOBUs, so the last entry is where its final VOBU
    // starts.
    made.cells.push_back({first, last, made.vobus.back()});
    vobu += plan.cellVobus[c];
  }
  // A chapter is counted and recorded only when the program was accepted, which keeps the chapter
  // count, the program chain and the expected values in step.
  for (uint32_t cell : plan.programs)
    if (vtsi.AddProgram(1, cell)) {
      vmgi.AddChapter();
      made.programs.push_back(cell);
    }
  uint32_t last = uint32_t(vob.size() / kSector) - 1;
  // Hour, minute, second and frame bytes in BCD. The top two bits of 0xC0 mark 30 frames per
  // second. Hours and minutes stay zero, so the title must be shorter than a minute: 12 seconds
  // become 00 00 12 C0.
  uint8_t time[4] = {0, 0, bytes::ToBcd(seconds), 0xC0};
  // The directory is new for each title set, so its first title gets number 1 whatever u is. The
  // last sector is inclusive and counts from 0.
  EXPECT_EQ(vmgi.AddTitle(0, last, last, bytes::GetBe32(time), 0), 1u);
  // The buffer gets exactly the size asked for beforehand with the same arguments, and Write must
  // fill it to the last byte.
  std::vector<uint8_t> ifo(vtsi.Size(1, &vmgi));
  EXPECT_EQ(vtsi.Write(ifo.data(), ifo.size(), 1, &vmgi), ifo.size());
  char name[32];
  std::snprintf(name, sizeof name, "VTS_%02u_", u);
  // The names are joined without a separator, so the folder has to end in a slash.
  WriteFile(folder + name + "0.IFO", ifo.data(), ifo.size());
  WriteFile(folder + name + "0.BUP", ifo.data(), ifo.size());
  WriteFile(folder + name + "1.VOB", vob.data(), vob.size());
  // The division relies on the IFO being a whole number of sectors. The tests work out disc
  // addresses from these two figures.
  made.ifoSectors = uint32_t(ifo.size() / kSector);
  made.vobSectors = uint32_t(vob.size() / kSector);
  return made;
}

// The folder is built once and shared by the tests of the suite, which costs far less than writing
// it for each. Tests must leave it as it is: those that need a changed disc copy it to a sibling
// folder first.
class DvdFolder : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A writable array is needed, because mkdtemp puts the final name in place of the X
    // characters.
    char tmpl[] = "/tmp/qtx_dvdifo_XXXXXX";
    root_ = new std::string(mkdtemp(tmpl));
    folder_ = new std::string(*root_ + "/VIDEO_TS/");
    fs::create_directories(*folder_);
    fs::create_directories(*root_ + "/AUDIO_TS");
    made_ = new std::vector<TitleMade>();
    // Three title sets: two cells and two chapters; one cell; three cells
    // with chapters at cells 1 and 3.
    const TitlePlan plans[] = {
        {"dvd_ntsc_ac3.mpg", 0, {3, 3}, {1, 2}},
        {"dvd_ntsc_mp2.mpg", 2, {6}, {1}},
        {"dvd_ntsc_lpcm.mpg", 4, {2, 2, 2}, {1, 3}},
    };
    // Title sets are numbered from 1 in the order of the plans. The tests rely on that order, for
    // instance in their table of audio formats.
    uint32_t u = 1;
    for (const TitlePlan& plan : plans) {
      made_->push_back(MakeTitleSet(*folder_, plan, u++));
      if (testing::Test::HasFatalFailure()) return;
    }
    FolderVmgiBuilder vmg;
    std::vector<uint8_t> b(128 * 1024);
    // Build is given only the folder, so the title sets must already be in it.
    size_t n = vmg.Build(folder_->c_str(), b.data(), b.size(), 1);
    ASSERT_GT(n, 0u);
    // Only the n bytes that Build filled are written, not the whole buffer.
    WriteFile(*folder_ + "VIDEO_TS.IFO", b.data(), n);
    WriteFile(*folder_ + "VIDEO_TS.BUP", b.data(), n);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root_);
    delete root_;
    delete folder_;
    delete made_;
  }

  // These live from SetUpTestSuite to TearDownTestSuite, because gtest makes a new fixture object
  // for each test.
  static std::string* root_;
  static std::string* folder_;
  static std::vector<TitleMade>* made_;
};
std::string* DvdFolder::root_ = nullptr;
std::string* DvdFolder::folder_ = nullptr;
std::vector<TitleMade>* DvdFolder::made_ = nullptr;

// An IFO handle has to be closed before the reader it came from. The tests get this order by
// declaring the IfoPtr after the reader, as locals are destroyed in reverse.
struct IfoCloser {
  void operator()(ifo_handle_t* h) const {
    if (h) ifoClose(h);
  }
};
using IfoPtr = std::unique_ptr<ifo_handle_t, IfoCloser>;

TEST_F(DvdFolder, LibdvdreadFindsTitlesChaptersCellsAndAddresses) {
  // Declared before the reader so that it is destroyed after it, and messages sent while the
  // reader closes still have somewhere to go.
  DvdReadLogger log;
  DvdReaderPtr dvd = log.Open(*root_);
  ASSERT_TRUE(dvd);
  // Number 0 opens the video manager, and numbers from 1 open the title sets.
  IfoPtr vmg(ifoOpen(dvd.get(), 0));
  ASSERT_TRUE(vmg);
  ASSERT_NE(vmg->tt_srpt, nullptr);
  ASSERT_EQ(vmg->tt_srpt->nr_of_srpts, made_->size());
  EXPECT_EQ(vmg->vmgi_mat->vmg_nr_of_title_sets, made_->size());
  ASSERT_NE(vmg->first_play_pgc, nullptr);
  ASSERT_NE(vmg->pgci_ut, nullptr);
  EXPECT_EQ(vmg->pgci_ut->lu[0].pgcit->nr_of_pgci_srp, 2);
  ASSERT_NE(vmg->vts_atrt, nullptr);
  EXPECT_EQ(vmg->vts_atrt->nr_of_vtss, made_->size());

  // With no menu, the first title set follows the video manager and its backup directly. Each set
  // then takes its IFO, its VOB and a BUP of the IFO's size: 10 and 500 sectors make 520, so the
  // next set starts 520 later and this one's last sector is 519.
  uint32_t expectedStart = vmg->vmgi_mat->vmg_last_sector + 1;
  for (size_t i = 0; i < made_->size(); ++i) {
    const TitleMade& m = (*made_)[i];
    const title_info_t& ti = vmg->tt_srpt->title[i];
    SCOPED_TRACE("title set " + std::to_string(i + 1));
    EXPECT_EQ(ti.title_set_nr, i + 1);
    EXPECT_EQ(ti.vts_ttn, 1);
    EXPECT_EQ(ti.nr_of_angles, 1);
    EXPECT_EQ(ti.nr_of_ptts, m.programs.size());
    EXPECT_EQ(ti.title_set_sector, expectedStart);
    expectedStart += 2 * m.ifoSectors + m.vobSectors;

    IfoPtr vts(ifoOpen(dvd.get(), int(i + 1)));
    ASSERT_TRUE(vts);
    const vtsi_mat_t* mat = vts->vtsi_mat;
    // Counted from the start of the title set, where the IFO lies, so the VOB begins at the IFO's
    // length.
    EXPECT_EQ(mat->vtstt_vobs, m.ifoSectors);
    EXPECT_EQ(mat->vts_last_sector, 2 * m.ifoSectors + m.vobSectors - 1);
    // In these fields 1 stands for MPEG-2 and, on the next line, 0 for NTSC.
    EXPECT_EQ(mat->vts_video_attr.mpeg_version, 1);
    EXPECT_EQ(mat->vts_video_attr.video_format, 0);
    EXPECT_EQ(mat->nr_of_vts_audio_streams, 1);
    // In the order of the plans in SetUpTestSuite: AC-3, MPEG audio, LPCM.
    static const int kFormats[] = {0, 2, 4};
    EXPECT_EQ(mat->vts_audio_attr[0].audio_format, kFormats[i]);

    ASSERT_NE(vts->vts_ptt_srpt, nullptr);
    ASSERT_EQ(vts->vts_ptt_srpt->nr_of_srpts, 1);
    const ttu_t& ttu = vts->vts_ptt_srpt->title[0];
    ASSERT_EQ(ttu.nr_of_ptts, m.programs.size());
    const pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
    ASSERT_EQ(pgc->nr_of_programs, m.programs.size());
    ASSERT_EQ(pgc->nr_of_cells, m.cells.size());
    for (size_t p = 0; p < m.programs.size(); ++p) {
      // Every chapter points into program chain 1, and its program number starts at 1. The program
      // map then leads from the program to its entry cell, 1 and 3 for the third set.
      EXPECT_EQ(ttu.ptt[p].pgcn, 1);
      EXPECT_EQ(ttu.ptt[p].pgn, p + 1);
      EXPECT_EQ(pgc->program_map[p], m.programs[p]);
    }
    for (size_t c = 0; c < m.cells.size(); ++c) {
      // The playback table and the cell address table hold the same VOB sectors separately, so
      // both are compared with what was written.
      EXPECT_EQ(pgc->cell_playback[c].first_sector, m.cells[c].first);
      EXPECT_EQ(pgc->cell_playback[c].last_sector, m.cells[c].last);
      EXPECT_EQ(pgc->cell_playback[c].last_vobu_start_sector, m.cells[c].lastVobu);
      EXPECT_EQ(vts->vts_c_adt->cell_adr_table[c].start_sector, m.cells[c].first);
      EXPECT_EQ(vts->vts_c_adt->cell_adr_table[c].last_sector, m.cells[c].last);
      EXPECT_EQ(pgc->cell_position[c].cell_nr, c + 1);
    }
    ASSERT_NE(vts->vts_vobu_admap, nullptr);
    // The field is the offset of the table's last byte, so adding 1 gives its length. The first 4
    // bytes are the field itself and each entry takes 4: a value of 27 means (28 - 4) / 4 = 6
    // VOBUs.
    size_t entries = (vts->vts_vobu_admap->last_byte + 1 - 4) / 4;
    ASSERT_EQ(entries, m.vobus.size());
    for (size_t v = 0; v < entries; ++v) EXPECT_EQ(vts->vts_vobu_admap->vobu_start_sectors[v], m.vobus[v]);
    ASSERT_NE(vts->vts_tmapt, nullptr);

    // Each cell begins with a navigation pack that knows its own address.
    dvd_file_t* file = DVDOpenFile(dvd.get(), int(i + 1), DVD_READ_TITLE_VOBS);
    ASSERT_NE(file, nullptr);
    for (const CellMade& c : m.cells) {
      uint8_t block[kSector];
      // The block number counts from the start of the title VOBs, like the cell addresses, so it
      // needs no conversion.
      ASSERT_EQ(DVDReadBlocks(file, int(c.first), 1, block), 1);
      EXPECT_EQ(bytes::GetBe32(block), 0x000001BAu);
      EXPECT_EQ(bytes::GetBe32(block + 0x2D), c.first);  // PCI nv_pck_lbn
    }
    DVDCloseFile(file);
  }
  // Looked at last, so that it covers the checks libdvdread made on the video manager and on each
  // title set opened above.
  EXPECT_TRUE(log.Problems().empty());
}

TEST_F(DvdFolder, EveryBackupEqualsItsIfo) {
  std::vector<std::string> names = {"VIDEO_TS"};
  for (size_t i = 1; i <= made_->size(); ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "VTS_%02zu_0", i);
    names.push_back(n);
  }
  for (const std::string& n : names) {
    std::vector<uint8_t> ifo = ReadFile(*folder_ + n + ".IFO"), bup = ReadFile(*folder_ + n + ".BUP");
    // Without this, two missing files would both read as empty and pass as equal.
    EXPECT_FALSE(ifo.empty()) << n;
    EXPECT_EQ(ifo, bup) << n;
  }
}

TEST_F(DvdFolder, LsdvdListsTheSame) {
  std::string out = RunCommand("lsdvd -x " + *root_);
  SCOPED_TRACE(out);
  // lsdvd's libdvdread has no logger: its table checks print here.
  EXPECT_EQ(out.find("CHECK_VALUE"), std::string::npos);
  for (size_t i = 0; i < made_->size(); ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "Title: %02zu", i + 1);
    size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    // The search is narrowed to the text just after this title's heading, so that the figures of a
    // title much further on cannot satisfy it.
    std::string rest = out.substr(at, 200);
    std::snprintf(line, sizeof line, "Chapters: %02zu, Cells: %02zu", (*made_)[i].programs.size(),
                  (*made_)[i].cells.size());
    EXPECT_NE(rest.find(line), std::string::npos) << line;
    EXPECT_NE(rest.find("Audio streams: 01"), std::string::npos);
  }
}

// Plays the disc from first play to its end, as a player that takes every
// default; answers 0 when it ends with STOP.
int PlayThrough(const std::string& root, std::set<int32_t>* titles, std::string* problems) {
  dvdnav_logger_cb cb{};
  // A C callback, so the lambda captures nothing. The string for the messages arrives through
  // priv, which is the problems pointer handed to dvdnav_open2.
  cb.pf_log = [](void* priv, dvdnav_logger_level_t level, const char* fmt, va_list args) {
    if (level != DVDNAV_LOGGER_LEVEL_WARN && level != DVDNAV_LOGGER_LEVEL_ERROR) return;
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, args);
    std::string text(buf);
    // Notices about the host (a folder is no drive, no libdvdcss) and the
    // player's default menu language (the disc's one menu unit is for all
    // languages), not about the disc's structures.
    for (const char* notice : {"Encrypted DVD support unavailable", "Couldn't find device name",
                               "Can't read name block", "dvd_read_name failed", "not found, using"})
      if (text.find(notice) != std::string::npos) return;
    *static_cast<std::string*>(priv) += text + "\n";
  };
  dvdnav_t* nav = nullptr;
  // The results are 0 for STOP, 2 when the disc does not open, 3 when a read fails and 4 when no
  // STOP came. The exit tests add 10 to a bad result, so the child's exit code names the cause.
  if (dvdnav_open2(&nav, problems, &cb, root.c_str()) != DVDNAV_STATUS_OK) return 2;
  std::vector<uint8_t> buf(DVD_VIDEO_LB_LEN);
  // The value 4 also means that play goes on, and the loop runs while it holds. The limit of
  // 100000 events ends a disc whose commands would go round for ever.
  int rc = 4;
  for (int i = 0; i < 100000 && rc == 4; ++i) {
    int32_t event = 0, len = 0;
    if (dvdnav_get_next_block(nav, buf.data(), &event, &len) != DVDNAV_STATUS_OK) {
      *problems += std::string("get_next_block: ") + dvdnav_err_to_string(nav) + "\n";
      rc = 3;
      break;
    }
    switch (event) {
      case DVDNAV_CELL_CHANGE: {
        int32_t title = 0, part = 0;
        // Title 0 is reported in menus and is left out. The set takes a title once however many
        // cells it has.
        if (dvdnav_current_title_info(nav, &title, &part) == DVDNAV_STATUS_OK && title > 0) titles->insert(title);
        break;
      }
      case DVDNAV_STILL_FRAME:
        // libdvdnav goes on returning a still until it is skipped, so without this call play would
        // not move on. The wait event below works the same way.
        dvdnav_still_skip(nav);
        break;
      case DVDNAV_WAIT:
        dvdnav_wait_skip(nav);
        break;
      case DVDNAV_STOP:
        rc = 0;
        break;
      default:
        break;
    }
  }
  dvdnav_close(nav);
  return rc;
}

TEST_F(DvdFolder, LibdvdnavPlaysEveryTitleFromFirstPlayToStop) {
  // In a child: an assertion inside libdvdnav aborts only that process.
  EXPECT_EXIT(
      {
        std::set<int32_t> titles;
        std::string problems;
        int rc = PlayThrough(*root_, &titles, &problems);
        std::fprintf(stderr, "titles");
        for (int32_t t : titles) std::fprintf(stderr, " %d", t);
        std::fprintf(stderr, "\n%s", problems.c_str());
        std::exit(rc == 0 && problems.empty() ? 0 : 10 + rc);
      },
      testing::ExitedWithCode(0), "titles 1 2 3\n$");
}

// The video manager's chain 2 sequences every title a folder can hold: 99
// title sets of one short title each play in turn, then STOP.
TEST(DvdFolderOf99Titles, LibdvdnavPlaysToTheLastTitleThenStops) {
  char tmpl[] = "/tmp/qtx_dvd99_XXXXXX";
  const std::string root = mkdtemp(tmpl), folder = root + "/VIDEO_TS/";
  fs::create_directories(folder);
  // One VOBU in one cell with one chapter keeps each of the 99 title sets small.
  const TitlePlan plan{"dvd_ntsc_ac3.mpg", 0, {1}, {1}};
  std::string expected = "titles";
  for (uint32_t u = 1; u <= 99; ++u) {
    MakeTitleSet(folder, plan, u);
    // The played titles come out of a sorted set, so this text proves that each title was reached,
    // not in which order.
    expected += " " + std::to_string(u);
  }
  FolderVmgiBuilder vmg;
  std::vector<uint8_t> b(256 * 1024);
  size_t n = vmg.Build(folder.c_str(), b.data(), b.size(), 1);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(vmg.GetTitleCount(), 99u);
  WriteFile(folder + "VIDEO_TS.IFO", b.data(), n);
  WriteFile(folder + "VIDEO_TS.BUP", b.data(), n);
  EXPECT_EXIT(
      {
        std::set<int32_t> titles;
        std::string problems;
        int rc = PlayThrough(root, &titles, &problems);
        std::fprintf(stderr, "titles");
        for (int32_t t : titles) std::fprintf(stderr, " %d", t);
        std::fprintf(stderr, "\n%s", problems.c_str());
        std::exit(rc == 0 && problems.empty() ? 0 : 10 + rc);
      },
      testing::ExitedWithCode(0), expected + "\n$");
  // The child leaves through std::exit, so only the parent gets here and removes the folder.
  fs::remove_all(root);
}

// The attributes learnt from a stream, and those of streams the fixtures do
// not hold (16:9, several tracks, 5.1), are what libdvdread and lsdvd read.
TEST(DvdFolderAttributes, LibdvdreadAndLsdvdReadTheStreamAttributes) {
  char tmpl[] = "/tmp/qtx_dvdattr_XXXXXX";
  const std::string root = mkdtemp(tmpl), folder = root + "/VIDEO_TS/";
  fs::create_directories(folder);
  // 352x240 with mono AC-3, as the probe reads it from the stream.
  std::vector<uint8_t> s = ReadFile(std::string(QTX_FIXTURES_DIR) + "/dvd_ntsc_long.mpg");
  StreamAttributeProbe probe;
  // Sectors go in one at a time until the probe has all it needs. If the stream ends first, the
  // assertion below stops the test.
  for (size_t k = 0; (k + 1) * kSector <= s.size() && !probe.Complete(); ++k) probe.Feed(s.data() + k * kSector, kSector);
  ASSERT_TRUE(probe.Complete());
  StreamAttributes wide;
  wide.video = {true, 2, StreamAttributes::Aspect::k16x9, StreamAttributes::Standard::kNtsc, 0, false, false};
  wide.audio.known = true;
  wide.audio.count = 2;
  // AC-3 travels in private stream 1 (0xBD) and is told apart by its sub-stream number 0x80. The
  // MPEG track has a stream number of its own, 0xC1, and no sub-stream.
  wide.audio.streams[0] = {StreamAttributes::AudioCoding::kAc3, 6, 48000, 0, 0xBD, 0x80};
  wide.audio.streams[1] = {StreamAttributes::AudioCoding::kMpeg1, 2, 48000, 0, 0xC1, 0};
  // The plan only keeps a pointer to the attributes. Both probe and wide outlive the calls.
  MakeTitleSet(folder, TitlePlan{"dvd_ntsc_long.mpg", 0, {3}, {1}, &probe.Result()}, 1);
  // These attributes are stated rather than learnt, and the fixture does not match them. That is
  // enough here, as only the IFO's fields are read back.
  MakeTitleSet(folder, TitlePlan{"dvd_ntsc_ac3.mpg", 0, {6}, {1}, &wide}, 2);
  FolderVmgiBuilder vmg;
  std::vector<uint8_t> b(128 * 1024);
  size_t n = vmg.Build(folder.c_str(), b.data(), b.size(), 1);
  ASSERT_GT(n, 0u);
  WriteFile(folder + "VIDEO_TS.IFO", b.data(), n);
  WriteFile(folder + "VIDEO_TS.BUP", b.data(), n);
  {
    DvdReadLogger log;
    DvdReaderPtr dvd = log.Open(root);
    ASSERT_TRUE(dvd);
    IfoPtr small(ifoOpen(dvd.get(), 1));
    ASSERT_TRUE(small);
    const vtsi_mat_t* m = small->vtsi_mat;
    EXPECT_EQ(m->vts_video_attr.mpeg_version, 1);
    // The aspect field holds 0 for 4:3 and 3 for 16:9, the value expected of the second title set.
    EXPECT_EQ(m->vts_video_attr.display_aspect_ratio, 0);
    EXPECT_EQ(m->vts_video_attr.picture_size, 3);  // 352x240
    EXPECT_EQ(m->nr_of_vts_audio_streams, 1);
    EXPECT_EQ(m->vts_audio_attr[0].audio_format, 0);
    EXPECT_EQ(m->vts_audio_attr[0].channels, 0);  // mono
    IfoPtr big(ifoOpen(dvd.get(), 2));
    ASSERT_TRUE(big);
    m = big->vtsi_mat;
    EXPECT_EQ(m->vts_video_attr.display_aspect_ratio, 3);
    EXPECT_EQ(m->vts_video_attr.picture_size, 0);
    ASSERT_EQ(m->nr_of_vts_audio_streams, 2);
    EXPECT_EQ(m->vts_audio_attr[0].audio_format, 0);
    // The field holds the number of channels less one: 6 becomes 5, stereo 1 and mono 0.
    EXPECT_EQ(m->vts_audio_attr[0].channels, 5);
    EXPECT_EQ(m->vts_audio_attr[1].audio_format, 2);
    EXPECT_EQ(m->vts_audio_attr[1].channels, 1);
    const pgc_t* pgc = big->vts_pgcit->pgci_srp[0].pgc;
    // The top bit marks the track as present, and the low bits of the upper byte give its stream
    // number. Sub-stream 0x80 is number 0, and 0xC1 is number 1, which gives 0x8100.
    EXPECT_EQ(pgc->audio_control[0], 0x8000);
    EXPECT_EQ(pgc->audio_control[1], 0x8100);  // the MPEG stream 0xC1
    EXPECT_TRUE(log.Problems().empty());
  }
  std::string out = RunCommand("lsdvd -a -v " + root);
  SCOPED_TRACE(out);
  EXPECT_NE(out.find("Aspect ratio: 16/9"), std::string::npos);
  EXPECT_NE(out.find("Audio streams: 02"), std::string::npos);
  EXPECT_NE(out.find("Channels: 6"), std::string::npos);
  EXPECT_NE(out.find("Channels: 1"), std::string::npos);
  EXPECT_NE(out.find("Aspect ratio: 4/3, Width: 352"), std::string::npos);  // lsdvd shows no half heights
  fs::remove_all(root);
}

// genisoimage's DVD-Video layout pads each title set to the addresses its
// IFOs claim and reports every pad it had to insert.
std::vector<int> GenisoimagePads(const std::string& root, std::string* out) {
  *out = RunCommand("genisoimage -v -v -v -dvd-video -udf -o /dev/null " + root + "; echo exit=$?");
  std::vector<int> pads;
  const std::string tag = "The pad was ";
  // The search resumes one character after each hit, so repeated messages are all found. atoi
  // stops at the first character that is not part of the number.
  for (size_t at = out->find(tag); at != std::string::npos; at = out->find(tag, at + 1))
    pads.push_back(std::atoi(out->c_str() + at + tag.size()));
  return pads;
}

TEST_F(DvdFolder, GenisoimageMastersItWithoutPadding) {
  std::string out;
  std::vector<int> pads = GenisoimagePads(*root_, &out);
  EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
  for (int pad : pads) EXPECT_EQ(pad, 0) << out;

  // The check has teeth: a title set whose IFO puts its VOBs and its end
  // (so its BUP) later than the files lie is padded or refused.
  std::string copy = *root_ + "_shifted";
  fs::remove_all(copy);
  // The damage is done to a copy, since other tests still use the shared folder.
  fs::copy(*root_, copy, fs::copy_options::recursive);
  for (const char* ext : {"IFO", "BUP"}) {
    std::string name = copy + "/VIDEO_TS/VTS_01_0." + ext;
    std::vector<uint8_t> ifo = ReadFile(name);
    ASSERT_GE(ifo.size(), kSector);
    // 0xC4 holds the start of the title VOBs and 0x0C the last sector of the title set. The IFO
    // and the BUP get the same change, so the two still agree with each other.
    bytes::PutBe32(ifo.data() + 0xC4, bytes::GetBe32(ifo.data() + 0xC4) + 10);
    bytes::PutBe32(ifo.data() + 0x0C, bytes::GetBe32(ifo.data() + 0x0C) + 20);
    WriteFile(name, ifo.data(), ifo.size());
  }
  pads = GenisoimagePads(copy, &out);
  fs::remove_all(copy);
  bool padded = out.find("exit=0") == std::string::npos;
  for (int pad : pads) padded |= pad != 0;
  EXPECT_TRUE(padded) << out;
}

// The disc writer's video manager (title sets at their disc sectors, with
// and without a menu) passes libdvdread's checks of every table it reads.
TEST_F(DvdFolder, DiscVideoManagerPassesLibdvdreadChecks) {
  for (bool menu : {false, true}) {
    SCOPED_TRACE(menu ? "with menu" : "without menu");
    std::string copy = *root_ + "_disc";
    fs::remove_all(copy);
    fs::copy(*root_, copy, fs::copy_options::recursive);
    TempVmgi dir;
    // Here start is where a title set's VOB begins, with 256 sectors kept before it for the set's
    // IFO area.
    uint32_t start = TempVmgi::kFirstTitleSetSector + 256;
    for (const TitleMade& m : *made_) {
      dir.AddChapter();
      // The length is in the same BCD form as in MakeTitleSet: 3 seconds, no frames, at 30 frames
      // per second.
      ASSERT_GT(dir.AddTitle(start, start + m.vobSectors - 1, start + m.vobSectors - 1, 0x000003C0, 256), 0u);
      // The step covers the VOB, 256 sectors after it and 256 before the next VOB: 1000 sectors at
      // S put the next VOB at S + 1512. After the loop start lies one step beyond the third set,
      // and the address check below takes that step back.
      start += 512 + m.vobSectors;
    }
    VideoVmg vmg;
    if (menu) {
      // The menu is 40 sectors long with a VOBU at every eighth, and its two cells cover sectors 0
      // to 39 without a gap.
      for (uint32_t s = 0; s < 40; s += 8) vmg.AddMenuVobu(s);
      vmg.AddMenuCell(1, 1, 0, 19);
      vmg.AddMenuCell(1, 2, 20, 39);
    }
    // Asked for only after the titles and the menu are in place, because Write has to fill exactly
    // this size.
    std::vector<uint8_t> b(vmg.Size(&dir));
    ASSERT_EQ(vmg.Write(b.data(), b.size(), &dir), b.size());
    WriteFile(copy + "/VIDEO_TS/VIDEO_TS.IFO", b.data(), b.size());
    WriteFile(copy + "/VIDEO_TS/VIDEO_TS.BUP", b.data(), b.size());
    {
      DvdReadLogger log;
      DvdReaderPtr dvd = log.Open(copy);
      ASSERT_TRUE(dvd);
      IfoPtr ifo(ifoOpen(dvd.get(), 0));
      ASSERT_TRUE(ifo);
      EXPECT_EQ(ifo->tt_srpt->nr_of_srpts, made_->size());
      // Counted from the video manager at sector 2304; the set's IFO area lies 256 before its VOB.
      EXPECT_EQ(ifo->tt_srpt->title[2].title_set_sector,
                start - 512 - (*made_)[2].vobSectors - 256 - TempVmgi::kVmgStartSector);
      ASSERT_NE(ifo->first_play_pgc, nullptr);
      EXPECT_EQ(ifo->pgci_ut->lu[0].pgcit->nr_of_pgci_srp, 2);
      EXPECT_EQ(ifo->vts_atrt->nr_of_vtss, made_->size());
      if (menu) {
        // Checked only with a menu, as these two tables describe the cells and VOBUs of the menu's
        // VOB.
        ASSERT_NE(ifo->menu_c_adt, nullptr);
        ASSERT_NE(ifo->menu_vobu_admap, nullptr);
        // The start of the menu's VOB, in sectors from the start of the video manager.
        EXPECT_EQ(ifo->vmgi_mat->vmgm_vobs, 80u);
        EXPECT_EQ(ifo->pgci_ut->lu[0].pgcit->pgci_srp[0].pgc->nr_of_cells, 2);
      }
    }
    fs::remove_all(copy);
  }
}

}  // namespace
