// discwrite's Video CD runs in image mode: the recordings go into image
// folders under --work and are burnt at --finalize, disc after disc onto
// the media that --next-disc queues.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolRun.h"
#include "support/ScratchFolder.h"

namespace {

const std::string kFixtures = QTX_FIXTURES_DIR;

bool Completed(const std::string& image) {
  const std::vector<uint8_t> side = ReadFile(image + ".medium");
  const std::string text(side.begin(), side.end());
  // The newlines on both sides match whole lines, so that a value such as "complete 10" does not
  // pass for "complete 1". Both lines must be there, in either order.
  return text.find("\ncomplete 1\n") != std::string::npos && text.find("\nholds-data 1\n") != std::string::npos;
}

TEST(DiscWriteVcd, ImageModeBurnsOneDiscPerRecordingOntoTheQueuedDiscs) {
  ScratchFolder scratch("qtx-discwrite-vcd");
  const std::string a = scratch.Path("a.img"), b = scratch.Path("b.img");
  // Two recordings need two discs: the first goes to a.img and the second to b.img, the one image
  // queued, so the job can end with status 0.
  const RunResult r = DiscWrite({"--drive", a, "--media", "cd-r", "--format", "vcd", "--work", scratch.Path("work"),
                                 "--image-mode", "--next-disc", b, "--quiet", "--finalize",
                                 kFixtures + "/vcd_ntsc.mpg", kFixtures + "/vcd_pal.mpg"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Completed(a));
  EXPECT_TRUE(Completed(b));
}

TEST(DiscWriteVcd, WithoutANextDiscTheJobStopsAndSaysHowToGoOn) {
  ScratchFolder scratch("qtx-discwrite-vcd");
  const std::string a = scratch.Path("a.img");
  // The same file given twice still counts as two recordings. With no disc queued for the second,
  // the run ends with status 1, but only after the first disc has been burnt.
  const RunResult r = DiscWrite({"--drive", a, "--media", "cd-r", "--format", "svcd", "--work", scratch.Path("work"),
                                 "--image-mode", "--quiet", "--finalize", kFixtures + "/svcd_ntsc.mpg",
                                 kFixtures + "/svcd_ntsc.mpg"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("give one --next-disc IMAGE for each further disc"), std::string::npos) << r.output;
  EXPECT_TRUE(Completed(a));  // the first disc is done
}

TEST(DiscWriteVcd, OptionsOfImageMode) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--folder", "/tmp/x", "--image-mode", "--work", "/tmp/w", "in.mpg"}, "--image-mode applies to --drive only"},
      {{"--folder", "/tmp/x", "--next-disc", "b.img", "in.mpg"}, "--next-disc applies to --drive only"},
      {{"--drive", "a.img", "--image-mode", "in.mpg"}, "--image-mode needs --work DIR"},
      {{"--drive", "a.img", "--next-disc", "", "in.mpg"}, "--next-disc needs an image file name"},
      {{"--drive", "a.img", "--image-mode=1", "--work", "w", "in.mpg"}, "option --image-mode takes no value"},
  };
  for (const Case& c : cases) {
    const RunResult r = DiscWrite(c.args);
    // Status 2 stands for a refused command line, as against 1 in the test above for a job that
    // began and could not go on. The message may be surrounded by other output.
    EXPECT_EQ(r.status, 2) << c.message << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.message << "\n" << r.output;
  }
  const RunResult help = DiscWrite({"--help"});
  EXPECT_NE(help.output.find("--image-mode"), std::string::npos);
  EXPECT_NE(help.output.find("--next-disc IMAGE"), std::string::npos);
}

}  // namespace
