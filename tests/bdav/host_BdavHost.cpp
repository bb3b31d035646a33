// The command-line host recording BDAV discs in process: a navigation file
// that cannot be written when the last writer closes makes the run exit 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "components/DriveTable.h"
#include "support/RecorderTest.h"
#include "tools/discwrite/DiscWriteHost.h"

namespace {

class BdavHostTest : public RecorderTest {
 protected:
  BdavHostTest() : RecorderTest("qtx-bdav-host") {}

  int Host(const std::vector<std::string>& inputs) {
    std::vector<std::string> args = {"discwrite", "--drive", Path("bd.img"), "--media", "bd-re", "--format", "bdav"};
    for (const std::string& in : inputs) args.push_back(std::string(QTX_FIXTURES_DIR) + "/" + in);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    FILE* err = std::tmpfile();
    int status;
    {
      DiscWriteHost host(err, false);
      status = host.Main(int(argv.size()), argv.data());
    }
    std::rewind(err);
    char text[4096];
    messages.clear();
    while (size_t n = std::fread(text, 1, sizeof text, err)) messages.append(text, n);
    std::fclose(err);
    return status;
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
