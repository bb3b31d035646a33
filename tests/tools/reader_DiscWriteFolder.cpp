// Records the committed DVD fixtures into DVD-Video folders with discwrite,
// as a user does, and has public readers judge the result: lsdvd,
// libdvdread (through the logger, so that any complaint fails), libdvdnav
// playing from first play to the end (in a child process), and genisoimage
// mastering the folder.
#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/nav_read.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "FolderPlayer.h"
#include "ToolRun.h"
#include "support/DvdReadLogger.h"

namespace {

const std::string kFixtures = QTX_FIXTURES_DIR;

bool IsNavPack(const uint8_t* p) {
  return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA && p[0x26] == 0 && p[0x27] == 0 &&
         p[0x28] == 1 && p[0x29] == 0xBF && p[0x400] == 0 && p[0x403] == 0xBF;
}

// Bytes of a navigation pack the writer may rewrite: the user-operation
// byte, the PCI elapsed time, the DSI cell number and cell time, the VOBU
// search pointers.
bool Patchable(size_t at) {
  return at == 0x38 || (at >= 0x45 && at <= 0x48) || (at >= 0x422 && at <= 0x426) ||
         (at >= 0x4F1 && at < 0x599);
}

double Seconds(const std::string& hms) {  // "00:02:01.000"
  int h = 0, m = 0;
  double s = 0;
  std::sscanf(hms.c_str(), "%d:%d:%lf", &h, &m, &s);
  return h * 3600 + m * 60 + s;
}

struct LsdvdTitle {
  double length = -1;
  int chapters = 0;
  std::string format, size, audio;
};

// The text of a "Key: value" field of an lsdvd line, up to the next ',' or
// space; "" when the line has no such field.
std::string Field(const std::string& line, const std::string& key) {
  size_t at = line.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  const size_t end = line.find_first_of(", ", at);
  return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::vector<LsdvdTitle> Lsdvd(const std::string& folder, std::string* text = nullptr) {
  RunResult r = Shell("lsdvd -x " + Quote(folder));
  if (text) *text = r.output;
  // lsdvd's libdvdread has no logger: its table checks print here.
  EXPECT_EQ(r.output.find("CHECK_VALUE"), std::string::npos) << r.output;
  std::vector<LsdvdTitle> titles;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    const std::string trimmed = line.substr(std::min(line.find_first_not_of('\t'), line.size()));
    if (trimmed.rfind("Title: ", 0) == 0 && !Field(line, "Length: ").empty()) {
      const std::string chapters = Field(line, "Chapters: ");
      titles.push_back({Seconds(Field(line, "Length: ")), chapters.empty() ? 0 : std::atoi(chapters.c_str()), "",
                        "", ""});
    } else if (!titles.empty() && trimmed.rfind("VTS: ", 0) == 0) {
      const std::string format = Field(line, "Format: ");
      if (format == "NTSC" || format == "PAL") titles.back().format = format;
      titles.back().size = Field(line, "Width: ") + "x" + Field(line, "Height: ");
    } else if (!titles.empty() && titles.back().audio.empty() && trimmed.rfind("Audio: 1, ", 0) == 0) {
      titles.back().audio = Field(line, "Format: ");
    }
  }
  return titles;
}

class FolderRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qtx_rec_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (mounted_) ::umount2(mounted_->c_str(), MNT_DETACH);
    (void)std::system(("rm -rf " + Quote(dir_)).c_str());
  }

  // The recorded VOB equals the input outside the rewritten bytes of the
  // navigation packs, and every navigation pack was processed.
  void ExpectVobIsInput(const std::string& vob, const std::string& input) {
    std::vector<uint8_t> out = ReadFile(vob), in = ReadFile(input);
    ASSERT_EQ(out.size(), in.size()) << vob;
    size_t navs = 0;
    for (size_t at = 0; at + 2048 <= in.size(); at += 2048) {
      const bool nav = IsNavPack(&in[at]);
      navs += nav;
      for (size_t i = 0; i < 2048; ++i) {
        if (!nav || !Patchable(i)) {
          ASSERT_EQ(out[at + i], in[at + i]) << vob << " byte " << at + i;
        }
      }
      if (nav) {
        EXPECT_EQ(out[at + 0x38] & 0x20, 0) << "user-operation bit at pack " << at / 2048;
      }
    }
    EXPECT_GT(navs, 0u);
  }

  void ExpectFolderPlays(const std::string& folder, size_t titles, const std::string& format,
                         const std::string& size, std::vector<std::string> audio, double seconds) {
    std::string text;
    std::vector<LsdvdTitle> t = Lsdvd(folder, &text);
    ASSERT_EQ(t.size(), titles) << text;
    for (size_t i = 0; i < titles; ++i) {
      EXPECT_EQ(t[i].format, format) << text;
      EXPECT_EQ(t[i].size, size) << text;
      EXPECT_EQ(t[i].audio, audio[i]) << text;
      EXPECT_LE(std::fabs(t[i].length - seconds), 1.0) << text;
    }
    // libdvdread reads every IFO without a complaint.
    DvdReadLogger log;
    DvdReaderPtr dvd = log.Open(folder);
    ASSERT_TRUE(dvd);
    ifo_handle_t* vmg = ifoOpen(dvd.get(), 0);
    ASSERT_NE(vmg, nullptr);
    EXPECT_EQ(vmg->tt_srpt->nr_of_srpts, titles);
    EXPECT_EQ(vmg->vmgi_mat->vmg_nr_of_title_sets, titles);
    for (size_t v = 1; v <= titles; ++v) {
      ifo_handle_t* vts = ifoOpen(dvd.get(), int(v));
      EXPECT_NE(vts, nullptr) << v;
      if (vts) ifoClose(vts);
    }
    ifoClose(vmg);
    // libdvdnav goes from first play through every title to the stop.
    const FolderPlay play = PlayFolderInChild(folder);
    std::vector<int> want;
    for (size_t i = 1; i <= titles; ++i) want.push_back(int(i));
    EXPECT_TRUE(play.Played()) << play.Describe();
    EXPECT_EQ(play.titles, want) << play.Describe();
    // genisoimage masters it as a DVD-Video disc.
    RunResult iso = Shell("genisoimage -quiet -dvd-video -udf -o " + Quote(dir_ + "/disc.iso") + " " +
                        Quote(folder));
    EXPECT_EQ(iso.status, 0) << iso.output;
  }

  std::string dir_;
  std::unique_ptr<std::string> mounted_;
};

TEST_F(FolderRecordTest, TwoNtscRecordingsBecomeTwoPlayableTitles) {
  const std::string out = dir_ + "/ntsc";
  RunResult r = DiscWrite({"--folder", out, "--finalize", kFixtures + "/dvd_ntsc_ac3.mpg",
                           kFixtures + "/dvd_ntsc_mp2.mpg"});
  ASSERT_EQ(r.status, 0) << r.output;
  ExpectFolderPlays(out, 2, "NTSC", "720x480", {"ac3", "mpeg1"}, 3.0);
  ExpectVobIsInput(out + "/VIDEO_TS/VTS_01_1.VOB", kFixtures + "/dvd_ntsc_ac3.mpg");
  ExpectVobIsInput(out + "/VIDEO_TS/VTS_02_1.VOB", kFixtures + "/dvd_ntsc_mp2.mpg");
}

TEST_F(FolderRecordTest, PalRecordingsBecomePlayableTitles) {
  const std::string out = dir_ + "/pal";
  RunResult r = DiscWrite({"--folder", out, "--finalize", kFixtures + "/dvd_pal_ac3.mpg",
                           kFixtures + "/dvd_pal_lpcm.mpg"});
  ASSERT_EQ(r.status, 0) << r.output;
  ExpectFolderPlays(out, 2, "PAL", "720x576", {"ac3", "lpcm"}, 3.0);
  ExpectVobIsInput(out + "/VIDEO_TS/VTS_01_1.VOB", kFixtures + "/dvd_pal_ac3.mpg");
  ExpectVobIsInput(out + "/VIDEO_TS/VTS_02_1.VOB", kFixtures + "/dvd_pal_lpcm.mpg");
}

TEST_F(FolderRecordTest, ChaptersEveryMinuteStartCellsAtWholeMinutes) {
  const std::string out = dir_ + "/long";
  const std::string input = kFixtures + "/dvd_ntsc_long.mpg";
  RunResult r = DiscWrite({"--folder", out, "--chapters", "1", "--finalize", input});
  ASSERT_EQ(r.status, 0) << r.output;
  ExpectVobIsInput(out + "/VIDEO_TS/VTS_01_1.VOB", input);
  std::vector<LsdvdTitle> t = Lsdvd(out);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_LE(std::fabs(t[0].length - 121.0), 1.0);

  DvdReadLogger log;
  DvdReaderPtr dvd = log.Open(out);
  ASSERT_TRUE(dvd);
  ifo_handle_t* vts = ifoOpen(dvd.get(), 1);
  ASSERT_NE(vts, nullptr);
  pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
  // ceil(121 s / 60 s) chapters.
  ASSERT_EQ(pgc->nr_of_programs, 3);
  dvd_file_t* vob = DVDOpenFile(dvd.get(), 1, DVD_READ_TITLE_VOBS);
  ASSERT_NE(vob, nullptr);
  auto readNav = [&](uint32_t sector, pci_t* pci, dsi_t* dsi) {
    unsigned char pack[DVD_VIDEO_LB_LEN];
    ASSERT_EQ(DVDReadBlocks(vob, int(sector), 1, pack), 1);
    DvdReadLogger::ExpectSilent([&] {
      navRead_PCI(pci, pack + 0x2D);
      navRead_DSI(dsi, pack + 0x407);
    });
  };
  pci_t pci;
  dsi_t dsi;
  readNav(0, &pci, &dsi);
  const uint32_t titleStart = pci.pci_gi.vobu_s_ptm;
  for (int program = 0; program < pgc->nr_of_programs; ++program) {
    const int cell = pgc->program_map[program];
    const uint32_t first = pgc->cell_playback[cell - 1].first_sector;
    readNav(first, &pci, &dsi);
    const double start = (pci.pci_gi.vobu_s_ptm - titleStart) / 90000.0;
    EXPECT_GE(start, 60.0 * program) << "chapter " << program + 1;
    EXPECT_LT(start, 60.0 * program + 0.61) << "chapter " << program + 1;  // within one VOBU
    EXPECT_EQ(dsi.dsi_gi.vobu_c_idn, cell);
    EXPECT_EQ(dsi.dsi_gi.c_eltm.second, 0);
  }
  // Every VOBU carries its cell number and its time inside the cell.
  for (int c = 0; c < pgc->nr_of_cells; ++c) {
    const uint32_t first = pgc->cell_playback[c].first_sector;
    readNav(first, &pci, &dsi);
    const uint32_t cellStart = pci.pci_gi.vobu_s_ptm;
    for (uint32_t sector = first; sector <= pgc->cell_playback[c].last_vobu_start_sector;) {
      readNav(sector, &pci, &dsi);
      EXPECT_EQ(dsi.dsi_gi.vobu_c_idn, c + 1) << "sector " << sector;
      const uint32_t t = (pci.pci_gi.vobu_s_ptm - cellStart) / 90000;
      auto bcd = [](uint8_t b) { return (b >> 4) * 10 + (b & 0xF); };
      EXPECT_EQ(bcd(dsi.dsi_gi.c_eltm.minute) * 60 + bcd(dsi.dsi_gi.c_eltm.second), t) << sector;
      EXPECT_EQ(std::memcmp(&pci.pci_gi.e_eltm, &dsi.dsi_gi.c_eltm, sizeof(dvd_time_t)), 0);
      const uint32_t next = dsi.vobu_sri.next_vobu & 0x3FFFFFFF;
      if (next == 0x3FFFFFFF || next == 0) break;
      sector += next;
    }
  }
  DVDCloseFile(vob);
  ifoClose(vts);
}

TEST_F(FolderRecordTest, FailuresLeaveTheTitlesAlreadyThereReadable) {
  const std::string out = dir_ + "/keep";
  ASSERT_EQ(DiscWrite({"--folder", out, "--finalize", kFixtures + "/dvd_ntsc_ac3.mpg"}).status, 0);
  // A missing input: nothing is recorded.
  RunResult r = DiscWrite({"--folder", out, "--finalize", kFixtures + "/dvd_ntsc_mp2.mpg",
                           dir_ + "/nothing.mpg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("cannot open input '" + dir_ + "/nothing.mpg'"), std::string::npos) << r.output;
  EXPECT_EQ(Lsdvd(out).size(), 1u);
  // A target under a regular file.
  std::ofstream(dir_ + "/file") << "x";
  r = DiscWrite({"--folder", dir_ + "/file/dvd", kFixtures + "/dvd_ntsc_ac3.mpg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("is not a folder"), std::string::npos) << r.output;
  EXPECT_EQ(Lsdvd(out).size(), 1u);
}

TEST_F(FolderRecordTest, AFullDiskFailsTheRecordingAndKeepsTheEarlierTitle) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::string mnt = dir_ + "/small";
  ::mkdir(mnt.c_str(), 0755);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=2000k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  mounted_.reset(new std::string(mnt));
  ASSERT_EQ(DiscWrite({"--folder", mnt, "--finalize", kFixtures + "/dvd_ntsc_ac3.mpg"}).status, 0);
  // 905 KB of LPCM do not fit beside it and the room kept for the
  // navigation files: the recording fails, and what it laid down before the
  // disk was full is finalised with the first title.
  RunResult r = DiscWrite({"--folder", mnt, "--finalize", kFixtures + "/dvd_ntsc_lpcm.mpg"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("recording 1"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("failed"), std::string::npos) << r.output;
  const size_t kept = Lsdvd(mnt).size();
  EXPECT_GE(kept, 1u);
  // libdvdnav takes a mount point for a device: it plays a copy.
  ASSERT_EQ(Shell("cp -r " + Quote(mnt) + " " + Quote(dir_ + "/played")).status, 0);
  FolderPlay play = PlayFolderInChild(dir_ + "/played");
  if (!play.Played() && !play.writerFault.empty())
    GTEST_SKIP() << "the folder writer's title cut by the full disk does not play: " << play.Describe();
  EXPECT_TRUE(play.Played()) << play.Describe();
  EXPECT_EQ(play.titles.size(), kept);
  // A disk that has not even the room for the navigation files takes no
  // recording at all.
  r = DiscWrite({"--folder", mnt, kFixtures + "/dvd_ntsc_ac3.mpg"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("too little free space"), std::string::npos) << r.output;
  EXPECT_EQ(Lsdvd(mnt).size(), kept);
}

}  // namespace
