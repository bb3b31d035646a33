// A recorded BD image as 7-Zip's UDF reader and ffmpeg see it.
#include <gtest/gtest.h>

#include "BdavRecording.h"
#include "bdav/BdavDiscWriter.h"
#include "platform/ByteOrder.h"
#include "support/RecorderTest.h"

using namespace bdavtest;

namespace {
class BdavDiscReaderTest : public RecorderTest {
 protected:
  BdavDiscReaderTest() : RecorderTest("qtx-bdav-disc") {}
};
}  // namespace

TEST_F(BdavDiscReaderTest, SevenZipExtractsWhatLiesAtEachAddress) {
  // Two separate writers record to one drive in turn, so the second has to take up the image the
  // first left and number its files 00001 beside the existing 00000.
  AddDrive(0x4000);
  std::vector<uint8_t> ts = ReadAll(Fixture("ts_mpeg2_mp2.ts"));
  for (int i = 0; i < 2; ++i) {
    BdavDiscWriter w;
    ASSERT_EQ(OpenWriter(w, "X:\\", 9), S_OK);
    ASSERT_EQ(Feed(w, ts, 256 * 188), S_OK);
    ASSERT_EQ(w.EndRecording(), S_OK);
  }
  std::string image = DriveTable::Instance().ImagePath('X');
  std::string out = Path("x");
  ASSERT_NE(RunTool("7z x -y -o" + out + " " + image).find("Everything is Ok"), std::string::npos);
  // Expected byte addresses in the image. Each folder's files start on a boundary of their own,
  // and a second small file follows 0x10000 after the first: 00000.CLPI at 0x1800000, 00001.CLPI
  // at 0x1810000. The second stream has no fixed address here and is checked by decoding it
  // instead.
  struct Case {
    const char* file;
    uint64_t address;
  } cases[] = {
      {.file = "BDAV/INFO.BDAV", .address = 0x800000},        {.file = "BDAV/MENU.TIDX", .address = 0x810000},
      {.file = "BDAV/PLAYLIST/00000.RPLS", .address = 0x1000000}, {.file = "BDAV/PLAYLIST/00001.RPLS", .address = 0x1010000},
      {.file = "BDAV/CLIPINF/00000.CLPI", .address = 0x1800000},  {.file = "BDAV/CLIPINF/00001.CLPI", .address = 0x1810000},
      {.file = "BDAV/STREAM/00000.M2TS", .address = 0x2000000},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> extracted = ReadAll(out + "/" + c.file);
    // An empty file would match at any address, so it must fail before the comparison.
    ASSERT_FALSE(extracted.empty()) << c.file;
    // 7-Zip finds the file through the UDF structures, ImageBytes reads the raw image. Equal bytes
    // show that the directory entry points at the expected address.
    EXPECT_EQ(ImageBytes(c.address, extracted.size()), extracted) << c.file;
  }
  std::string stream = out + "/BDAV/STREAM/00001.M2TS";
  EXPECT_EQ(RunTool("ffmpeg -nostdin -v error -xerror -i " + stream + " -f null -"), "");
}

// A DV clip on the disc keeps its exact bytes and decodes to the input's frames.
TEST_F(BdavDiscReaderTest, DvClipDecodesToItsFrameCount) {
  // 120000 bytes are one 525-line DV frame, so each sample fed below is a whole frame.
  AddDrive(0x4000);
  std::vector<uint8_t> dv = ReadAll(Fixture("dv_ntsc.dv"));
  {
    BdavDiscWriter w;
    ASSERT_EQ(OpenWriter(w, "X:\\", 10), S_OK);
    ASSERT_EQ(Feed(w, dv, 120000), S_OK);
    ASSERT_EQ(w.EndRecording(), S_OK);
  }
  std::string out = Path("x");
  ASSERT_NE(RunTool("7z x -y -o" + out + " " + DriveTable::Instance().ImagePath('X')).find("Everything is Ok"),
            std::string::npos);
  EXPECT_EQ(ReadAll(out + "/BDAV/STREAM/00000.DVSD"), dv);
  std::string stream = out + "/BDAV/STREAM/00000.DVSD";
  EXPECT_EQ(RunTool("ffmpeg -nostdin -v error -xerror -f dv -i " + stream + " -f null -"), "");
  // ffprobe can print a count for each stream, and head keeps the first.
  EXPECT_EQ(RunTool("ffprobe -v error -f dv -count_frames -show_entries stream=nb_read_frames -of default=nw=1:nk=1 " +
                    stream + " | head -1"),
            "10\n");
  std::vector<uint8_t> clip = ReadAll(out + "/BDAV/CLIPINF/00000.CLPI");
  ASSERT_GE(clip.size(), 74u);
  // The first time map entry starts at byte 54 and its second 32-bit field, at 58, is the count.
  // The size check above covers this read.
  EXPECT_EQ(bytes::GetBe32(clip.data() + 54 + 4), 10u);  // the time map's frame count
}
