// The exported pair through a public CD reader: cd-info reads the cue
// sheet and the .bin with the disc's track layout and finds the ISO 9660
// volume in the Form 1 sectors of track 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/RecorderTest.h"
#include "tools/DiscImageTestDisc.h"

namespace {

using discimage_test::MakeTestDisc;
using discimage_test::Quote;
using discimage_test::RunProgram;
using discimage_test::TestDisc;

class DiscImageBincueReaderTest : public RecorderTest {
 protected:
  DiscImageBincueReaderTest() : RecorderTest("qtx-bincue-reader") {}
};

TEST_F(DiscImageBincueReaderTest, CdInfoReadsTheTrackLayout) {
  std::filesystem::create_directories(Path("src"));
  std::ofstream(Path("src/README.TXT")) << "a synthetic two-track disc\n";
  const std::string iso = Path("fs.iso");
  ASSERT_EQ(std::system(("genisoimage -quiet -V QTXBINCUE -o " + Quote(iso) + " " + Quote(Path("src"))).c_str()), 0);
  std::ifstream in(iso, std::ios::binary);
  const std::vector<uint8_t> fs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_LE(fs.size(), size_t(TestDisc::kFileSystemSectors) * 2048);

  TestDisc disc;
  MakeTestDisc(Path("vcd.img"), fs, 100, true, &disc);
  const auto r = RunProgram(DISCIMAGE_PATH, {"bincue", Path("vcd.img"), Path("disc.bin")});
  ASSERT_EQ(r.status, 0) << r.output;

  const auto info = RunProgram("cd-info", {"--no-device-info", "--cue-file", Path("disc.cue")});
  ASSERT_EQ(info.status, 0) << info.output;
  // Track 2 at 664 (00:08:64 plus the two seconds before sector 0); the
  // lead-out behind the last track's 152 link sectors.
  for (const char* line : {"CD-ROM Track List (1 - 2)", "  1: 00:02:00  000000 XA", "  2: 00:10:64  000664 XA",
                           "170: 00:14:46  000946 leadout", "ISO 9660: ", "label `QTXBINCUE"})
    EXPECT_NE(info.output.find(line), std::string::npos) << line << "\n" << info.output;
}

}  // namespace
