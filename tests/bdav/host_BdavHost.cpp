// The command-line host recording BDAV discs in process: a navigation file
// that cannot be written when the last writer closes makes the run exit 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/DriveTable.h"
#include "support/RecorderTest.h"
#include "support/HostRun.h"

namespace {

class BdavHostTest : public RecorderTest {
 protected:
  BdavHostTest() : RecorderTest("qtx-bdav-host") {}

  int Host(const std::vector<std::string>& inputs) {
    std::vector<std::string> args = {"--drive", Path("bd.img"), "--media", "bd-re", "--format", "bdav"};
    for (const std::string& in : inputs) args.push_back(std::string(QTX_FIXTURES_DIR) + "/" + in);
    return RunHostInProcess(args, &messages);
  }
  std::string messages;
};

TEST_F(BdavHostTest, RecordsEachInputAndHearsAFailedClose) {
  ASSERT_EQ(Host({"ts_mpeg2_mp2.ts"}), 0) << messages;
  // Every navigation file write of the next runs fails: the writer reports
  // it to the graph, for the last input as for an earlier one.
  DriveTable::Instance().InjectFailure("DiscFileSystem.WriteFile", E_FAIL, 0);
  EXPECT_EQ(Host({"ts_mpeg2_mp2.ts"}), 1) << messages;
  EXPECT_NE(messages.find("recording 1 ("), std::string::npos) << messages;
  EXPECT_EQ(Host({"ts_mpeg2_mp2.ts", "ts_h264_ac3.ts"}), 1) << messages;
  EXPECT_NE(messages.find("recording 1 ("), std::string::npos) << messages;
  EXPECT_NE(messages.find("recording 2 ("), std::string::npos) << messages;
  DriveTable::Instance().ClearFailures();
  EXPECT_EQ(Host({"ts_h264_ac3.ts"}), 0) << messages;
}

}  // namespace
