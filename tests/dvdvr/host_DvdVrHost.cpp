// The command-line host recording DVD-VR discs in process: a new writer per
// input, and a run whose index update fails exits 1 with the old index left.
#include <gtest/gtest.h>


#include "dvdvr/DvdVrDisc.h"
#include "support/HostRun.h"

namespace {

class DvdVrHostTest : public DvdVrDiscTest {
 protected:
  // A formatted DVD-VR disc image, left for the host to take up.
  void PrepareImage() {
    FormatDvdVr();
    DriveTable::Instance().Save('X');
    ASSERT_EQ(DriveTable::Instance().RemoveDrive('X'), S_OK);
  }
  int Host(const std::vector<std::string>& inputs) {
    std::vector<std::string> args = {"--drive", Path("X.img"), "--media", "0x20", "--format", "dvd-vr"};
    for (const std::string& in : inputs) args.push_back(std::string(QTX_FIXTURES_DIR) + "/" + in);
    return RunHostInProcess(args, &messages);
  }
  // The disc's index as a later reader finds it.
  std::vector<uint8_t> Index() {
    DriveMedium m;
    DriveTable::Instance().AddDrive('X', Path("X.img"), m);
    std::vector<uint8_t> ifo = DiscFile("VR_MANGR.IFO");
    DriveTable::Instance().RemoveDrive('X');
    return ifo;
  }
  std::string messages;
};

TEST_F(DvdVrHostTest, EachInputIsARecordingOfItsOwn) {
  PrepareImage();
  ASSERT_EQ(Host({"dvd_ntsc_ac3.mpg", "dvd_ntsc_mp2.mpg"}), 0) << messages;
  std::vector<uint8_t> ifo = Index();
  VrMangrModel m;
  ASSERT_TRUE(m.Parse(ifo.data(), ifo.size()));
  EXPECT_EQ(m.recordings->programs.size(), 2u);
}

TEST_F(DvdVrHostTest, ALostIndexExitsOne) {
  PrepareImage();
  ASSERT_EQ(Host({"dvd_ntsc_ac3.mpg"}), 0) << messages;
  const std::vector<uint8_t> before = Index();
  ASSERT_FALSE(before.empty());
  // The writer's sixth CreateFile is its new VR_MANGR.IFO.
  DriveTable::Instance().InjectFailure("DiscFileSystem.CreateFile", E_ACCESSDENIED, 6);
  EXPECT_EQ(Host({"dvd_ntsc_mp2.mpg"}), 1) << messages;
  EXPECT_NE(messages.find("failed to close"), std::string::npos) << messages;
  DriveTable::Instance().ClearFailures();
  EXPECT_EQ(Index(), before);
}

// The first recording's index fails when the second input's selection
// replaces its writer.
TEST_F(DvdVrHostTest, ALostIndexOfAnEarlierInputExitsOne) {
  PrepareImage();
  // On a fresh disc the writer opens the index and the movie file, then
  // creates the new index: its third CreateFile.
  DriveTable::Instance().InjectFailure("DiscFileSystem.CreateFile", E_ACCESSDENIED, 3);
  EXPECT_EQ(Host({"dvd_ntsc_ac3.mpg", "dvd_ntsc_mp2.mpg"}), 1) << messages;
  EXPECT_NE(messages.find("failed to close"), std::string::npos) << messages;
}

}  // namespace
