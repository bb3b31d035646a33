// discwrite --format data: AVI inputs staged with byte offsets (or through
// the pin's IStream), burnt disc after disc onto the images --next-disc
// names, each finished image read back with xorriso.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "ToolRun.h"

namespace {

// Each test works in a temporary folder of its own: images, work folders and extracted files all
// go there, and TearDown deletes it. discwrite runs through the shell helpers, then Extract pulls
// one recording out of each image for a byte-for-byte comparison with the fixture that went in.
// Two runs that must fail follow, told apart by their exit status.
class DiscWriteDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char tmpl[] = "/tmp/qtx_data_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { (void)std::system(("rm -rf " + Quote(dir_)).c_str()); }
  static std::string Fixture(const char* name) {
    return std::string(QTX_FIXTURES_DIR) + "/" + name;
  }
  std::vector<uint8_t> Extract(const std::string& image, const std::string& path) {
    // Every extraction reuses this name, so the old file goes first; otherwise a failed extraction
    // could hand back the previous recording's bytes.
    const std::string out = dir_ + "/extracted";
    (void)std::remove(out.c_str());
    RunResult r = Shell("xorriso -osirrox on -indev " + Quote(image) + " -extract " + Quote(path) +
                        " " + Quote(out));
    // Not fatal, since ASSERT_ macros need a void function; without an extracted file the result
    // is empty and the caller's comparison fails too.
    EXPECT_EQ(r.status, 0) << r.output;
    return ReadFile(out);
  }
  std::string dir_;
};

TEST_F(DiscWriteDataTest, ThreeRecordingsDiscAfterDisc) {
  const std::vector<std::string> inputs = {
      Fixture("avi_mpeg4_mp2.avi"), Fixture("avi_mjpeg_pcm.avi"), Fixture("avi_mpeg4_small.avi")};
  struct Case {
    const char* media;
    bool istream;
  } cases[] = {{"cd-rw", false}, {"dvd+rw", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.media);
    const std::string base = dir_ + "/" + c.media;
    // Three inputs get three images: --drive names the first, the two --next-disc options the
    // others.
    std::vector<std::string> args = {"--drive",     base + "-1.img", "--media",     c.media,
                                     "--format",    "data",          "--label",     "Trip",
                                     "--work",      base + "-work",  "--next-disc", base + "-2.img",
                                     "--next-disc", base + "-3.img", "--finalize",  "--quiet"};
    if (c.istream) args.push_back("--istream");
    args.insert(args.end(), inputs.begin(), inputs.end());
    RunResult r = DiscWrite(args);
    ASSERT_EQ(r.status, 0) << r.output;
    // Indexed by disc: i = 2 looks in the "-3.img" image for /Trip/Trip01.avi, the last disc's
    // name having no disc number.
    const char* const paths[] = {"/Trip_01/Trip_0101.avi", "/Trip_02/Trip_0201.avi",
                                 "/Trip/Trip01.avi"};
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(Extract(base + "-" + std::to_string(i + 1) + ".img", paths[i]), ReadFile(inputs[i]))
          << paths[i];
  }
  // One disc short: the job stops and says what it needs.
  RunResult r =
      DiscWrite({"--drive", dir_ + "/short-1.img", "--media", "cd-rw", "--format", "data", "--work",
                 dir_ + "/short-work", "--finalize", "--quiet", inputs[0], inputs[2]});
  // Two inputs but only the --drive image.
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("give one --next-disc IMAGE for each further disc"), std::string::npos) << r.output;
  // --next-disc together with --folder exits with 2, not the 1 of a job that stopped.
  EXPECT_EQ(DiscWrite({"--folder", dir_, "--next-disc", "x.img", inputs[0]}).status, 2);
}

}  // namespace
