// Finished data discs read by public readers: xorriso extracts every file
// (Joliet names), iso-read reads them by their ISO 9660 names.
#include <algorithm>

#include "cdimage/AviDataDiscFixture.h"
#include "platform/Sleeper.h"

namespace {

std::string RunTool(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

class AviDiscReaderTest : public AviDataDiscTest {
 protected:
  void SetUp() override {
    AviDataDiscTest::SetUp();
    Sleeper::Instance().SetVirtual(true);
  }
  // Every file of an image, extracted by xorriso, by its path.
  std::vector<std::string> ListFiles(const std::string& image) {
    int status = -1;
    const std::string out = RunTool(
        "xorriso -indev '" + image + "' -find / -type f -exec lsdl 2>/dev/null | awk '{print $NF}'",
        &status);
    std::vector<std::string> names;
    size_t at = 0;
    while (at < out.size()) {
      size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      std::string line = out.substr(at, end - at);
      if (!line.empty() && line.front() == '\'') line = line.substr(1, line.size() - 2);
      if (!line.empty() && line.front() == '/') names.push_back(line);
      at = end + 1;
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<uint8_t> Extract(const std::string& image, const std::string& path) {
    const std::string out = dir + "/extracted";
    std::remove(out.c_str());
    int status = -1;
    const std::string log =
        RunTool("xorriso -osirrox on -indev '" + image + "' -extract '" + path + "' '" + out + "'",
                &status);
    EXPECT_EQ(status, 0) << log;
    return ReadFile(out);
  }
};

// Three recordings over three discs (a CD-RW that holds data, erased
// first, then a blank CD-R and a blank CD-RW queued), staged through the
// sample times and the IStream: each image holds its file under the label
// with its suffix (none on the last disc), equal to the input.
TEST_F(AviDiscReaderTest, ThreeRecordingsOnThreeCds) {
  DriveMedium used = DriveMedium::ForCode(kMediaCdRw);
  used.holdsData = true;
  ASSERT_EQ(DriveTable::Instance().AddDrive('X', Path("X.img"), used), S_OK);
  ASSERT_EQ(
      DriveTable::Instance().QueueMedium('X', Path("second.img"), DriveMedium::ForCode(kMediaCdR)),
      S_OK);
  ASSERT_EQ(
      DriveTable::Instance().QueueMedium('X', Path("third.img"), DriveMedium::ForCode(kMediaCdRw)),
      S_OK);
  Select(u"Holiday");
  const std::vector<std::vector<uint8_t>> inputs = {
      Fixture("avi_mpeg4_mp2.avi"), Fixture("avi_mjpeg_pcm.avi"), Fixture("avi_mpeg4_small.avi")};
  RecordBySamples(inputs[0]);
  RecordByStream(inputs[1]);
  RecordBySamples(inputs[2]);
  ASSERT_EQ(control->StartFinalize(), S_OK);
  for (int disc = 1; disc <= 2; ++disc) {
    ASSERT_TRUE(WaitForStep(kStepInsertNextDisc, disc));
    ASSERT_EQ(control->ResumeFinalize(), S_OK);
  }
  ASSERT_TRUE(WaitForStep(kStepJobDone));
  ASSERT_TRUE(WaitForIdle());
  const auto images = DriveTable::Instance().FinishedImages('X');
  ASSERT_EQ(images.size(), 3u);
  const char* const paths[] = {"/Holiday_01/Holiday_0101.avi", "/Holiday_02/Holiday_0201.avi",
                               "/Holiday/Holiday01.avi"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_EQ(ListFiles(images[i]), std::vector<std::string>{paths[i]});
    EXPECT_EQ(Extract(images[i], paths[i]), inputs[i]);
  }
}

// A DVD-RW that holds data (formatted first) and a label with a
// backslash, ".." and 40 characters: legal names on the disc, read by both
// readers.
TEST_F(AviDiscReaderTest, AHostileLabelOnADvd) {
  DriveMedium used = DriveMedium::ForCode(kMediaDvdRw);
  used.holdsData = true;
  ASSERT_EQ(DriveTable::Instance().AddDrive('X', Path("X.img"), used), S_OK);
  const std::u16string label = u"..\\up\\..\\" + std::u16string(31, u'x');
  Select(label.c_str());
  const auto input = Fixture("avi_mpeg4_mp2.avi");
  RecordByStream(input);
  ASSERT_EQ(control->StartFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepJobDone));
  ASSERT_TRUE(WaitForIdle());
  const auto images = DriveTable::Instance().FinishedImages('X');
  ASSERT_EQ(images.size(), 1u);
  const std::string base = "___up____xxxxxxxxxxxxx";
  const std::string path = "/" + base + "/" + base + "01.avi";
  EXPECT_EQ(ListFiles(images[0]), std::vector<std::string>{path});
  EXPECT_EQ(Extract(images[0], path), input);
  // iso-read by the same path.
  int status = -1;
  const std::string out = dir + "/iso-read.avi";
  const std::string log =
      RunTool("iso-read -i '" + images[0] + "' -e '" + path + "' -o '" + out + "'", &status);
  int listed = -1;
  ASSERT_EQ(status, 0) << log << RunTool("iso-info -l -i '" + images[0] + "'", &listed);
  EXPECT_EQ(ReadFile(out), input);
}

// A staged file past 4 GiB on a DVD (the multiplexer seeked there after
// Stop, so the file is sparse) is laid out in ISO 9660 extents of under
// 4 GiB each; xorriso reads its whole size, its head and its last byte.
// It burns 2 million sectors (about two minutes), so it runs only on
// request: --gtest_also_run_disabled_tests.
TEST_F(AviDiscReaderTest, DISABLED_AFilePastFourGiBOnADvd) {
  AddDrive(kMediaDvdPlusRw);
  Select();
  const auto input = Fixture("avi_mpeg4_small.avi");
  RecordBySamples(input);
  const uint64_t last = (uint64_t(1) << 32) + 999;
  const uint8_t byte = 0x5A;
  ASSERT_EQ(graph->WriteAt(last, &byte, 1), S_OK);
  ASSERT_EQ(control->StartFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepJobDone, 1, 600000));
  ASSERT_TRUE(WaitForIdle());
  const auto images = DriveTable::Instance().FinishedImages('X');
  ASSERT_EQ(images.size(), 1u);
  int status = -1;
  const std::string listing =
      RunTool("xorriso -indev '" + images[0] + "' -find / -type f -exec lsdl", &status);
  EXPECT_NE(listing.find(std::to_string(last + 1)), std::string::npos) << listing;
  const std::string head = dir + "/head", tail = dir + "/tail";
  const std::string cut =
      "xorriso -osirrox on -indev '" + images[0] + "' -extract_cut /Movie/Movie01.avi ";
  RunTool(cut + "0 " + std::to_string(input.size()) + " '" + head + "'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(head), input);
  RunTool(cut + std::to_string(last) + " 1 '" + tail + "'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(tail), std::vector<uint8_t>{byte});
  std::remove(images[0].c_str());
}

}  // namespace
