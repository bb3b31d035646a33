// The command-line host recording onto a rewritable DVD (media 0x40) in
// process: the recording-manager writer takes each input, a disc it must
// refuse or a close that fails exits 1, and the titles before stay.
#include <gtest/gtest.h>

#include "dvdvideo/writer/VrmSessions.h"
#include "support/HostRun.h"

namespace {

class VrmHostTest : public VrmSessions {
 protected:
  int Host(const std::vector<std::string>& inputs, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--drive", Path("X.img"), "--media", "0x40"};
    for (const std::string& in : inputs) args.push_back(std::string(QTX_FIXTURES_DIR) + "/" + in);
    args.insert(args.end(), more.begin(), more.end());
    return RunHostInProcess(args, &messages);
  }
  // The disc's recording manager as the next writer finds it.
  bool Manager(VrmManager* m) {
    DriveMedium medium;
    DriveTable::Instance().AddDrive('X', Path("X.img"), medium);
    const bool ok = ReadManager(m);
    DriveTable::Instance().RemoveDrive('X');
    return ok;
  }
  // Titles with a record of their own (the free record is not one).
  uint32_t Titles() {
    VrmManager m;
    if (!Manager(&m)) return 0;
    uint32_t n = 0;
    for (uint32_t t = 1; t <= m.GetRecordCount(); ++t) n += m.GetTitleKind(t) == 1;
    return n;
  }
  std::string messages;
};

TEST_F(VrmHostTest, EachInputBecomesATitleAndTheDiscIsFinalised) {
  ASSERT_EQ(Host({"dvd_ntsc_ac3.mpg", "dvd_ntsc_mp2.mpg"}, {"--finalize"}), 0) << messages;
  EXPECT_EQ(Titles(), 2u) << messages;
}

TEST_F(VrmHostTest, APalRecordingOnAnNtscDiscExitsOne) {
  ASSERT_EQ(Host({"dvd_ntsc_ac3.mpg"}), 0) << messages;
  EXPECT_EQ(Host({"dvd_pal_ac3.mpg"}), 1) << messages;
  EXPECT_EQ(Titles(), 1u);
}

TEST_F(VrmHostTest, AFailedCloseExitsOneAndTheEarlierTitlesStay) {
  ASSERT_EQ(Host({"dvd_ntsc_ac3.mpg"}), 0) << messages;
  DriveTable::Instance().InjectFailure("DiscFileSystem.WriteFile", E_ACCESSDENIED, 1);
  EXPECT_EQ(Host({"dvd_ntsc_mp2.mpg"}), 1) << messages;
  DriveTable::Instance().ClearFailures();
  EXPECT_EQ(Titles(), 1u);
  // The disc still takes the next recording.
  ASSERT_EQ(Host({"dvd_ntsc_mp2.mpg"}), 0) << messages;
  EXPECT_EQ(Titles(), 2u);
}

// --mode sets the profile: another one opens the next title set.
TEST_F(VrmHostTest, TheModeOptionChoosesTheTitleSet) {
  ASSERT_EQ(Host({"dvd_ntsc_ac3.mpg"}, {"--mode", "2"}), 0) << messages;
  ASSERT_EQ(Host({"dvd_ntsc_mp2.mpg"}, {"--mode", "3"}), 0) << messages;
  VrmManager m;
  ASSERT_TRUE(Manager(&m));
  DriveMedium medium;
  DriveTable::Instance().AddDrive('X', Path("X.img"), medium);
  EXPECT_FALSE(DiscFile("VIDEO_TS\\VTS_02_0.IFO").empty());
  DriveTable::Instance().RemoveDrive('X');
}

}  // namespace
