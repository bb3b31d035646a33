// Video CDs and Super Video CDs recorded in image mode, finalised onto a
// disc of the virtual recorder and exported as .bin/.cue, read back by
// vcdimager's vcd-info and vcdxrip and by libcdio's cd-info; every sector
// checked by the independent syndrome checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "cdimage/VcdWriter.h"
#include "filter/FilterFixture.h"
#include "support/CdSectorCheck.h"
#include "support/TestGraph.h"
#include "tools/DiscImageTestDisc.h"

namespace {

using namespace std::chrono_literals;
using discimage_test::Quote;
using discimage_test::RunProgram;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The lines of vcd-info's output that warn or report an error.
std::vector<std::string> Warnings(const std::string& output) {
  std::vector<std::string> out;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line))
    if (line.find("WARN") != std::string::npos || line.find("ERROR") != std::string::npos) out.push_back(line);
  return out;
}

class VcdDiscReaderTest : public FilterTest {
 protected:
  void TearDown() override {
    control.Reset();
    unknown.Reset();
    graph.reset();
    FilterTest::TearDown();
  }
  // Records each input as one recording in image mode, finalises every
  // disc and exports each finished one as disc<N>.bin/.cue.
  void MakeDiscs(uint32_t format, const std::vector<std::vector<uint8_t>>& inputs, uint32_t minutes = 0) {
    Sleeper::Instance().SetVirtual(true);
    ASSERT_EQ(DriveTable::Instance().AddDrive('X', Path("X.img"), DriveMedium::ForCode(kMediaCdR)), S_OK);
    for (size_t i = 1; i < inputs.size(); ++i)
      ASSERT_EQ(DriveTable::Instance().QueueMedium('X', Path("X" + std::to_string(i) + ".img"),
                                                   DriveMedium::ForCode(kMediaCdR)),
                S_OK);
    CreateFilter();
    ASSERT_EQ(control->SetDiscFormat(format), S_OK);
    ASSERT_EQ(control->SetWorkFolder(AnsiToWide(dir.c_str()).c_str()), S_OK);
    ASSERT_EQ(control->SetImageMode(1), S_OK);
    ASSERT_EQ(control->SetRecordingDrive(u"X:\\"), S_OK);
    if (minutes) {
      uint32_t m = minutes;
      ASSERT_EQ(Filter()->Writer()->SetMaxDuration(&m), S_OK);
    }
    graph = std::make_unique<TestGraph>(BaseFilter().Get());
    ASSERT_EQ(graph->Connect(), S_OK);
    for (const auto& input : inputs) ASSERT_TRUE(graph->Record(TestGraph::Split(input, {10000})).Ok());
    ASSERT_EQ(control->StartFinalize(), S_OK);
    for (size_t disc = 0; disc < inputs.size(); ++disc) {
      const bool last = disc + 1 == inputs.size();
      ASSERT_TRUE(WaitFor(last ? kStepJobDone : kStepInsertNextDisc, last ? 1 : int(disc) + 1));
      if (disc + 1 < inputs.size()) {
        ASSERT_EQ(control->ResumeFinalize(), S_OK);
      }
    }
    const auto finished = DriveTable::Instance().FinishedImages('X');
    ASSERT_EQ(finished.size(), inputs.size());
    for (size_t disc = 0; disc < finished.size(); ++disc) {
      const auto r = RunProgram(DISCIMAGE_PATH, {"bincue", finished[disc], Bin(disc)});
      ASSERT_EQ(r.status, 0) << r.output;
    }
  }
  bool WaitFor(ProgressStep step, int count) {
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(1ms)) {
      int n = 0;
      for (auto& e : graph->Events().History()) n += e.code == kProgressEvent && e.param1 == step;
      if (n >= count) return true;
    }
    return false;
  }
  std::string Bin(size_t disc) const { return Path("disc" + std::to_string(disc) + ".bin"); }
  std::string Cue(size_t disc) const { return Path("disc" + std::to_string(disc) + ".cue"); }
  // The tracks vcdxrip extracts, in the order of the disc.
  std::vector<std::vector<uint8_t>> Rip(size_t disc) {
    const std::string out = Path("rip" + std::to_string(disc));
    const std::string command = "mkdir -p " + Quote(out) + " && cd " + Quote(out) + " && vcdxrip -q --nofiles -c " +
                                Quote(Cue(disc)) + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::vector<uint8_t>> tracks;
    for (int k = 1; k < 100; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "/avseq%02d.mpg", k);
      std::ifstream f(out + name, std::ios::binary);
      if (!f) break;
      tracks.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return tracks;
  }
  // Every sector of an exported disc passes the syndrome checker.
  void CheckSectors(size_t disc) {
    const std::vector<uint8_t> bin = ReadFile(Bin(disc));
    ASSERT_EQ(bin.size() % 2352, 0u);
    size_t form1 = 0;
    for (size_t lba = 0; lba < bin.size() / 2352; ++lba) {
      int form = 0;
      ASSERT_EQ(cdcheck::Check(bin.data() + lba * 2352, uint32_t(lba), &form), "") << lba;
      form1 += form == 1;
    }
    EXPECT_EQ(form1, 512u);
  }
  std::unique_ptr<TestGraph> graph;
};

std::vector<uint8_t> Fixture(const char* name) { return ReadFile(std::string(QTX_FIXTURES_DIR "/") + name); }

TEST_F(VcdDiscReaderTest, VideoCd) {
  const std::vector<uint8_t> input = Fixture("vcd_ntsc.mpg");
  ASSERT_EQ(input.size() % 2324, 0u);
  MakeDiscs(kFormatVcd, {input});
  const auto info = RunProgram("vcd-info", {"-c", Cue(0)});
  EXPECT_NE(info.output.find("VCD 2.0 detected"), std::string::npos) << info.output;
  for (const auto& w : Warnings(info.output)) ADD_FAILURE() << w;
  const auto tracks = Rip(0);
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_TRUE(tracks[0] == input) << tracks[0].size() << " " << input.size();
  CheckSectors(0);
  const auto cd = RunProgram("cd-info", {"--no-device-info", "--cue-file", Cue(0)});
  EXPECT_NE(cd.output.find("XA sectors"), std::string::npos) << cd.output;
  EXPECT_NE(cd.output.find("Video CD"), std::string::npos) << cd.output;
}

TEST_F(VcdDiscReaderTest, SuperVideoCd) {
  const std::vector<uint8_t> input = Fixture("svcd_ntsc.mpg");
  ASSERT_EQ(input.size() % 2324, 0u);
  MakeDiscs(kFormatSvcd, {input});
  const auto info = RunProgram("vcd-info", {"-c", Cue(0)});
  EXPECT_NE(info.output.find("SVCD detected"), std::string::npos) << info.output;
  // The known ones: the tracks lie in /MPEGAV (the Super Video CD layout
  // has /MPEG2) and there is no /SVCD/SEARCH.DAT, as this writer lays the
  // disc out.
  const std::vector<std::string> known = {"++ WARN: non compliant /MPEGAV folder detected!",
                                          "++ WARN: mandatory /SVCD/SEARCH.DAT not found!"};
  for (const auto& w : Warnings(info.output))
    if (std::find(known.begin(), known.end(), w) == known.end()) ADD_FAILURE() << w;
  const auto tracks = Rip(0);
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_TRUE(tracks[0] == input) << tracks[0].size() << " " << input.size();
  CheckSectors(0);
}

// A stream cut short of a whole payload, recorded twice: each disc holds
// its own recording, padded with zeros to the last sector, and the second
// does not begin with the first one's tail.
TEST_F(VcdDiscReaderTest, PartialPayloadsStayWithTheirRecording) {
  std::vector<uint8_t> input = Fixture("vcd_pal.mpg");
  ASSERT_GT(input.size(), 2000u);
  input.resize(input.size() - 1000);
  MakeDiscs(kFormatVcdAlt, {input, input});
  std::vector<uint8_t> padded = input;
  padded.resize((input.size() + 2323) / 2324 * 2324, 0);
  for (size_t disc = 0; disc < 2; ++disc) {
    SCOPED_TRACE(disc);
    const auto info = RunProgram("vcd-info", {"-c", Cue(disc)});
    EXPECT_NE(info.output.find("VCD 2.0 detected"), std::string::npos) << info.output;
    for (const auto& w : Warnings(info.output)) ADD_FAILURE() << w;
    const auto tracks = Rip(disc);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_TRUE(tracks[0] == padded) << tracks[0].size() << " " << padded.size();
    CheckSectors(disc);
  }
}

// One entry point a minute on a stream of over two minutes (the fixture's
// packs repeated): three entries, which vcd-info lists at the sectors the
// spacing gives, inside the track that the file system and the table of
// contents agree on.
TEST_F(VcdDiscReaderTest, EntryPointsEveryMinute) {
  const std::vector<uint8_t> packs = Fixture("vcd_ntsc.mpg");
  std::vector<uint8_t> input;
  while (input.size() < size_t(2 * 4500 + 100) * 2324) input.insert(input.end(), packs.begin(), packs.end());
  MakeDiscs(kFormatVcd, {input}, 1);
  const auto lists = RunProgram("vcd-info", {"-c", Cue(0), "-L", "-p"});
  EXPECT_NE(lists.output.find("LID[4]: offset = 96 (0x000c)"), std::string::npos) << lists.output;
  for (const auto& w : Warnings(lists.output)) ADD_FAILURE() << w;
  const auto info = RunProgram("vcd-info", {"-c", Cue(0), "-T", "-E", "-F"});
  for (const auto& w : Warnings(info.output)) ADD_FAILURE() << w;
  for (const char* line : {" entries: 3\n", "ENTRY[00]: track#  1 (SEQUENCE[0]), LSN    664 (MSF 00:10:64)",
                           "ENTRY[01]: track#  1 (SEQUENCE[0]), LSN   5164 (MSF 01:10:64)",
                           "ENTRY[02]: track#  1 (SEQUENCE[0]), LSN   9664 (MSF 02:10:64)",
                           "[LSN    664]", "AVSEQ01.DAT;1", "  2: 00:10:64  000664  XA"})
    EXPECT_NE(info.output.find(line), std::string::npos) << line << "\n" << info.output;
  // Three selection lists and the end list.
  EXPECT_NE(lists.output.find("PSD[03] (LID[4] @0x000c): end list descriptor"), std::string::npos) << lists.output;
  const auto tracks = Rip(0);
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_TRUE(tracks[0] == input);
}

// The first sector of track 2 in a cue sheet ("INDEX 01" of "TRACK 02").
uint32_t Track2Start(const std::string& cue) {
  std::ifstream in(cue);
  std::string line;
  bool inTrack2 = false;
  while (std::getline(in, line)) {
    if (line.find("TRACK ") != std::string::npos) inTrack2 = line.find("TRACK 02") != std::string::npos;
    unsigned m = 0, sec = 0, f = 0;
    if (inTrack2 && std::sscanf(line.c_str(), " INDEX 01 %u:%u:%u", &m, &sec, &f) == 3) return (m * 60 + sec) * 75 + f;
  }
  return 0;
}

bool HasStreamCode(const uint8_t* payload) {
  for (size_t i = 5; i <= 2320; ++i)
    if (payload[i] == 0 && payload[i + 1] == 0 && payload[i + 2] == 1 && (payload[i + 3] == 0xE0 || payload[i + 3] == 0xC0))
      return true;
  return false;
}

// Our MPEG track against vcdimager's of the same stream, sector by sector:
// the same 30 empty sectors and the same payloads in the same order. The
// sub-headers differ only where this writer's rules differ from vcdimager's,
// and each such difference is named here.
TEST_F(VcdDiscReaderTest, TrackSectorsBesideVcdimagers) {
  const std::vector<uint8_t> input = Fixture("vcd_ntsc.mpg");
  MakeDiscs(kFormatVcd, {input});
  const std::string theirCue = Path("theirs.cue"), theirBin = Path("theirs.bin");
  ASSERT_TRUE(std::system(("vcdimager -q -t vcd2 -c " + Quote(theirCue) + " -b " + Quote(theirBin) + " " +
                           Quote(QTX_FIXTURES_DIR "/vcd_ntsc.mpg") + " >/dev/null 2>&1").c_str()) == 0);
  const std::vector<uint8_t> ours = ReadFile(Bin(0)), theirs = ReadFile(theirBin);
  const uint32_t ourStart = Track2Start(Cue(0)), theirStart = Track2Start(theirCue);
  ASSERT_EQ(ourStart, 664u);
  ASSERT_GT(theirStart, 0u);
  const size_t data = input.size() / 2324, lead = 30;
  ASSERT_GE(ours.size() / 2352, ourStart + lead + data);
  ASSERT_GE(theirs.size() / 2352, theirStart + lead + data);
  int endOfRecord = 0, noStreamData = 0;
  for (size_t k = 0; k < lead + data; ++k) {
    SCOPED_TRACE(k);
    const uint8_t* o = ours.data() + (ourStart + k) * 2352 + 16;
    const uint8_t* t = theirs.data() + (theirStart + k) * 2352 + 16;
    ASSERT_TRUE(std::equal(o + 8, o + 8 + 2324, t + 8)) << "payload";
    if (std::equal(o, o + 8, t)) continue;
    // vcdimager ends a record (submode bit 0) with the track's last data
    // sector; this writer sets no end-of-record bit.
    if (o[0] == t[0] && o[1] == t[1] && (o[2] | 0x01) == t[2] && o[3] == t[3]) {
      ++endOfRecord;
      continue;
    }
    // A pack that holds only a system header and padding: vcdimager gives it
    // the audio sub-header, this writer the video one, its default.
    if (!HasStreamCode(o + 8) && o[2] == 0x62) {
      ++noStreamData;
      continue;
    }
    ADD_FAILURE() << std::hex << "ours " << int(o[0]) << " " << int(o[1]) << " " << int(o[2]) << " " << int(o[3])
                  << ", vcdimager's " << int(t[0]) << " " << int(t[1]) << " " << int(t[2]) << " " << int(t[3]);
  }
  EXPECT_EQ(endOfRecord, 1);  // the fixture's last sector
  EXPECT_EQ(noStreamData, 1);
  // The rear margin: vcdimager follows the data with 45 empty sectors, the
  // last one ending the file (submode 0xE0); this writer's track ends with
  // its data, the drive's link sectors behind it.
  const uint8_t* rear = theirs.data() + (theirStart + lead + data + 44) * 2352 + 16;
  EXPECT_EQ(rear[2], 0xE0);
  const uint8_t* after = ours.data() + (ourStart + lead + data) * 2352 + 16;
  EXPECT_NE(after[2], 0x62);
  EXPECT_NE(after[2], 0x64);
}

}  // namespace
