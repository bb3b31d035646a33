#include "support/DvdReadLogger.h"

#include <dvdread/ifo_read.h>
#include <gtest/gtest-spi.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A VIDEO_TS folder whose VMGI holds only its identifier: ifoOpen runs into
// failed consistency checks. Each test gets a folder of its own: CTest runs
// them side by side, and a file rewritten under another test's ifoOpen reads
// back short.
std::filesystem::path BrokenVideoTs() {
  const auto dir = std::filesystem::path(QTX_BINARY_DIR) /
                   (std::string("dvdreadlogger_") +
                    testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(dir / "VIDEO_TS");
  std::vector<char> ifo(3 * 2048, 0);
  std::copy_n("DVDVIDEO-VMG", 12, ifo.begin());
  for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP"})
    std::ofstream(dir / "VIDEO_TS" / name, std::ios::binary).write(ifo.data(), std::streamsize(ifo.size()));
  return dir;
}

void OpenVmgi(DvdReadLogger& log, const std::filesystem::path& dir) {
  DvdReaderPtr dvd = log.Open(dir.string());
  ASSERT_TRUE(dvd);
  if (ifo_handle_t* ifo = ifoOpen(dvd.get(), 0)) ifoClose(ifo);
}

TEST(DvdReadLogger, CollectsCheckValueWarnings) {
  DvdReadLogger log(false);
  OpenVmgi(log, BrokenVideoTs());
  const auto problems = log.Problems();
  ASSERT_FALSE(problems.empty());
  bool sawCheck = false;
  for (const auto& p : problems) sawCheck |= p.find("CHECK_VALUE") != std::string::npos;
  EXPECT_TRUE(sawCheck);
}

TEST(DvdReadLogger, WarningFailsTheTest) {
  const auto dir = BrokenVideoTs();
  testing::TestPartResultArray failures;
  {
    testing::ScopedFakeTestPartResultReporter intercept(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    DvdReadLogger log;
    OpenVmgi(log, dir);
  }
  ASSERT_GT(failures.size(), 0);
  for (int i = 0; i < failures.size(); ++i) {
    const std::string msg = failures.GetTestPartResult(i).message();
    EXPECT_EQ(msg.find("Encrypted DVD"), std::string::npos);
    EXPECT_NE(msg.find("libdvdread"), std::string::npos) << msg;
  }
}

TEST(DvdReadLogger, HostNoticesAreNoProblems) {
  // Opening a folder logs the missing libdvdcss and the missing device; a
  // clean open must stay clean.
  const auto dir = BrokenVideoTs();
  DvdReadLogger log;
  DvdReaderPtr dvd = log.Open(dir.string());
  ASSERT_TRUE(dvd);
  EXPECT_TRUE(log.Problems().empty());
}

TEST(DvdReadLogger, ExpectSilentCatchesPrintedWarnings) {
  EXPECT_NONFATAL_FAILURE(DvdReadLogger::ExpectSilent([] { std::printf("libdvdread: oops\n"); }), "oops");
  EXPECT_EQ(DvdReadLogger::ExpectSilent([] { std::printf("fine\n"); }), "fine\n");
}

}  // namespace
