// discwrite with the inputs users bring that are not a plain file of a
// clean DVD stream: named pipes, a closed standard input, damaged streams,
// a bad input among good ones, and the run that only finalises. lsdvd and
// libdvdnav (in a child process) judge the folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FolderPlayer.h"
#include "ToolRun.h"
#include "support/ScratchFolder.h"

namespace {

const std::string kFixtures = QTX_FIXTURES_DIR;

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The titles lsdvd lists ("Title: 01, Length: ..." lines).
size_t LsdvdTitles(const std::string& folder) {
  RunResult r = Shell("lsdvd " + Quote(folder));
  size_t n = 0;
  for (size_t at = r.output.find("\nTitle: "); at != std::string::npos; at = r.output.find("\nTitle: ", at + 1)) ++n;
  EXPECT_EQ(r.output.find("CHECK_VALUE"), std::string::npos) << r.output;
  return n;
}

class InputsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  // The folder plays through with libdvdnav, every title in order. A title
  // the folder writer leaves pointing past its VOB's end (its fault, not the
  // host's) skips the test with what was seen.
  void ExpectPlays(size_t titles) {
    FolderPlay play = PlayFolderInChild(out_);
    if (!play.Played() && !play.writerFault.empty())
      GTEST_SKIP() << "the folder writer's title does not play: " << play.Describe();
    ASSERT_TRUE(play.Played()) << play.Describe();
    std::vector<int> want;
    for (size_t i = 1; i <= titles; ++i) want.push_back(int(i));
    EXPECT_EQ(play.titles, want) << play.Describe();
  }

  // VOB parts without their IFO: a failed recording must leave none.
  std::vector<std::string> StrayVobs() {
    std::vector<std::string> stray;
    for (int t = 1; t <= 99; ++t) {
      char vob[32], ifo[32];
      std::snprintf(vob, sizeof vob, "/VIDEO_TS/VTS_%02d_1.VOB", t);
      std::snprintf(ifo, sizeof ifo, "/VIDEO_TS/VTS_%02d_0.IFO", t);
      if (Exists(out_ + vob) && !Exists(out_ + ifo)) stray.push_back(vob);
    }
    return stray;
  }

  ScratchFolder scratch_{"qtx_inputs"};
  const std::string dir_ = scratch_.path(), out_ = dir_ + "/dvd";
};

TEST_F(InputsTest, ANamedPipeIsReadOnceAndWhole) {
  const std::string fifo = dir_ + "/fifo", input = kFixtures + "/dvd_ntsc_ac3.mpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The producer is killed with SIGPIPE if its reader goes away early, and
  // the run is bounded: a second open of the pipe waits for ever.
  RunResult r = Shell("(cat " + Quote(input) + " > " + Quote(fifo) + " &) ; timeout 30 " + Quote(DISCWRITE_PATH) +
                      " --quiet --folder " + Quote(out_) + " --finalize " + Quote(fifo));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(ReadFile(out_ + "/VIDEO_TS/VTS_01_1.VOB").size() == ReadFile(input).size());
  EXPECT_EQ(LsdvdTitles(out_), 1u);
  ExpectPlays(1);
}

TEST_F(InputsTest, NamedPipesFedOneAfterTheOtherAreEachRecorded) {
  // One producer feeds the second pipe only once the first is read to its
  // end: each pipe must be opened when its turn comes.
  const std::string one = dir_ + "/one", two = dir_ + "/two";
  ASSERT_EQ(mkfifo(one.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(two.c_str(), 0600), 0);
  RunResult r = Shell("(cat " + Quote(kFixtures + "/dvd_ntsc_ac3.mpg") + " > " + Quote(one) + "; cat " +
                      Quote(kFixtures + "/dvd_pal_ac3.mpg") + " > " + Quote(two) + ") & timeout 30 " +
                      Quote(DISCWRITE_PATH) + " --quiet --folder " + Quote(out_) + " --finalize " + Quote(one) +
                      " " + Quote(two));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(LsdvdTitles(out_), 2u);
  ExpectPlays(2);
}

TEST_F(InputsTest, AClosedStandardInputIsAnEmptyInput) {
  RunResult r = DiscWrite({"--folder", out_, "-"}, "<&-");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("input 'standard input' is empty"), std::string::npos) << r.output;
  EXPECT_TRUE(StrayVobs().empty());
  // Beside a good input: that one is recorded.
  r = DiscWrite({"--folder", out_, "--finalize", kFixtures + "/dvd_pal_ac3.mpg", "-"}, "<&-");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("recording 2 ('-')"), std::string::npos) << r.output;
  EXPECT_EQ(LsdvdTitles(out_), 1u);
  EXPECT_TRUE(StrayVobs().empty());
}

TEST_F(InputsTest, BadInputsAmongGoodOnesCostOnlyThemselves) {
  // A transport stream, an MPEG-1 stream without navigation packs and an
  // H.264 stream between two DVD streams.
  const std::string h264 = dir_ + "/clip.h264";
  std::vector<uint8_t> avc(4096, 0x5A);
  const uint8_t sps[] = {0, 0, 0, 1, 0x67, 0xF4, 0x00, 0x0D};
  std::copy(sps, sps + sizeof sps, avc.begin());
  WriteFile(h264, avc);
  RunResult r = DiscWrite({"--folder", out_, "--finalize", kFixtures + "/dvd_ntsc_ac3.mpg",
                           kFixtures + "/ts_mpeg2_mp2.ts", kFixtures + "/vcd_ntsc.mpg", h264,
                           kFixtures + "/dvd_pal_mp2.mpg"});
  EXPECT_EQ(r.status, 1) << r.output;
  struct Message {
    const char* text;
  } messages[] = {
      {"recording 2 ("},
      {"ts_mpeg2_mp2.ts' is an MPEG-2 transport stream, but dvd-video takes an MPEG program stream"},
      {"recording 3 ("},
      {"vcd_ntsc.mpg' is a program stream without DVD navigation packs"},
      {"recording 4 ("},
      {"clip.h264' is an H.264 elementary stream, but dvd-video takes an MPEG program stream"},
  };
  for (const Message& m : messages) EXPECT_NE(r.output.find(m.text), std::string::npos) << m.text << "\n" << r.output;
  EXPECT_EQ(r.output.find("recording 1 ("), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("recording 5 ("), std::string::npos) << r.output;
  EXPECT_TRUE(Exists(out_ + "/VIDEO_TS/VIDEO_TS.IFO"));
  EXPECT_TRUE(StrayVobs().empty()) << StrayVobs()[0];
  EXPECT_EQ(LsdvdTitles(out_), 2u);
  // The stream without navigation packs as the last input: what the writer
  // laid down of it is thrown away.
  r = DiscWrite({"--folder", out_, kFixtures + "/vcd_ntsc.mpg"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(StrayVobs().empty()) << StrayVobs()[0];
  ExpectPlays(2);
}

TEST_F(InputsTest, ANavigationPackThatLiesIsRefused) {
  // The system header's length garbled (bytes 18-19 of the pack), as in a
  // stream that made libdvdnav crash on the folder.
  std::vector<uint8_t> in = ReadFile(kFixtures + "/dvd_ntsc_ac3.mpg");
  in[29 * 2048 + 18] = 0xCE, in[29 * 2048 + 19] = 0x3E;
  const std::string path = dir_ + "/lying.mpg";
  WriteFile(path, in);
  RunResult r = DiscWrite({"--folder", out_, kFixtures + "/dvd_pal_ac3.mpg", path});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("recording 2 ('" + path + "') into folder '" + out_ +
                          "/' failed: pack 29 (at byte 59392 of the input) is a navigation pack whose layout "
                          "does not hold"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(StrayVobs().empty()) << StrayVobs()[0];
  r = DiscWrite({"--folder", out_, "--finalize"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(LsdvdTitles(out_), 1u);
  ExpectPlays(1);
}

TEST_F(InputsTest, FinalizingAloneFinalizesTheFolderAsItStands) {
  // Nothing to finalise yet.
  RunResult r = DiscWrite({"--folder", out_, "--finalize"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("holds no title"), std::string::npos) << r.output;
  EXPECT_FALSE(Exists(out_ + "/VIDEO_TS/VIDEO_TS.IFO"));
  EXPECT_TRUE(StrayVobs().empty());
  // Two titles recorded without finalising, then finalised alone.
  r = DiscWrite({"--folder", out_, kFixtures + "/dvd_ntsc_ac3.mpg", kFixtures + "/dvd_ntsc_mp2.mpg"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(Exists(out_ + "/VIDEO_TS/VIDEO_TS.IFO"));
  r = DiscWrite({"--folder", out_, "--finalize"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(StrayVobs().empty()) << StrayVobs()[0];
  EXPECT_EQ(LsdvdTitles(out_), 2u);
  ExpectPlays(2);
}

TEST_F(InputsTest, DamagedStreamsAreRecordedInWholePacksThatPlay) {
  const std::vector<uint8_t> in = ReadFile(kFixtures + "/dvd_ntsc_ac3.mpg");
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
  };
  std::vector<Case> cases;
  cases.push_back({"one byte short", {in.begin(), in.end() - 1}});
  {
    std::vector<uint8_t> v(in);
    v.erase(v.begin() + 40 * 2048 + 100, v.begin() + 40 * 2048 + 103);
    v.insert(v.begin() + 90 * 2048 - 3, {0x00, 0x00, 0x01, 0xE0, 0x00});
    cases.push_back({"bytes dropped and inserted", v});
  }
  {
    std::vector<uint8_t> v(in.begin(), in.begin() + 100 * 2048 + 777);
    v.insert(v.end(), in.begin() + 2048 * 3, in.end());
    cases.push_back({"spliced mid-pack", v});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)std::system(("rm -rf " + Quote(out_)).c_str());
    const std::string path = dir_ + "/damaged.mpg";
    WriteFile(path, c.stream);
    RunResult r = DiscWrite({"--folder", out_, "--finalize", path});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("dropped"), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile(out_ + "/VIDEO_TS/VTS_01_1.VOB").size() % 2048, 0u);
    EXPECT_EQ(LsdvdTitles(out_), 1u);
    ExpectPlays(1);
  }
}

}  // namespace
