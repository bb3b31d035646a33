#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "components/DriveTable.h"
#include "filter/WriterFactory.h"
#include "ToolRun.h"
#include "support/PassThroughWriter.h"
#include "tools/discwrite/DiscWriteHost.h"

namespace {

RunResult RunDiscWrite(const std::vector<std::string>& args) { return DiscWrite(args); }

class DiscWriteHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qtx_host_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    input_ = dir_ + "/in.avi";
    std::vector<uint8_t> avi(300000);
    for (size_t i = 0; i < avi.size(); ++i) avi[i] = uint8_t(i * 7 + i / 251);
    std::memcpy(avi.data(), "RIFF\0\0\0\0AVI LIST", 16);
    std::ofstream(input_, std::ios::binary).write(reinterpret_cast<char*>(avi.data()), avi.size());
  }
  void TearDown() override { (void)std::system(("rm -rf " + Quote(dir_)).c_str()); }
  std::string dir_, input_;
};

TEST_F(DiscWriteHostTest, UsageErrorsAndFailuresEndWithAMessageAndTheirStatus) {
  std::ofstream(dir_ + "/plain") << "a regular file";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"--help"}, 0, "Usage: discwrite [options] INPUT..."},
      {{"--frobnicate", "--folder", dir_, input_}, 2, "unknown option '--frobnicate'"},
      {{"--folder", dir_, "--chapters", "500", input_}, 2, "bad chapter interval '500'"},
      {{"--folder", dir_}, 2, "no input files"},
      {{"--folder", dir_ + "/out", dir_ + "/missing.mpg"}, 1,
       "cannot open input '" + dir_ + "/missing.mpg': No such file or directory"},
      {{"--folder", dir_ + "/plain/sub", input_}, 1, "is not a folder"},
      {{"--folder", dir_ + "/out", dir_ + "/plain"}, 1, "cannot tell what kind of stream"},
      // A medium code --help does not list never reaches the image's side file.
      {{"--drive", dir_ + "/disc.img", "--media", "0x1", input_}, 2, "unknown media '0x1'"},
      {{"--folder", dir_ + "/out", "--mode", "3", input_}, 2, "the folder writers take no recording mode"},
      {{"--folder", dir_ + "/out", "--format", "bdav", std::string(QTX_FIXTURES_DIR) + "/ts_mpeg2_mp2.ts"},
       1,
       "cannot record bdav into folder"},
  };
  for (const Case& c : cases) {
    RunResult r = RunDiscWrite(c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << "want: " << c.message << "\ngot: " << r.output;
  }
  struct stat st {};
  EXPECT_NE(stat((dir_ + "/disc.img.medium").c_str(), &st), 0);
  EXPECT_NE(stat((dir_ + "/disc.img").c_str(), &st), 0);
  // Relative paths are taken from the working folder.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(DiscWriteHost::AbsolutePath("a/b"), std::string(cwd) + "/a/b");
  EXPECT_EQ(DiscWriteHost::AbsolutePath("/x/y"), "/x/y");
}

TEST_F(DiscWriteHostTest, IStreamWritesReachTheWriterByteForByte) {
  WriterFactory::Instance().Reset();
  RegisterPassThroughWriter(WriterKind::DvdVideoDiscWriter, kFormatDvdVideo);
  DriveTable::Instance().Reset();
  const std::string image = dir_ + "/disc.iso";
  const std::string input = std::string(QTX_FIXTURES_DIR) + "/dvd_ntsc_ac3.mpg";
  char* text = nullptr;
  size_t size = 0;
  FILE* err = open_memstream(&text, &size);
  int status;
  {
    DiscWriteHost host(err, false);
    const char* argv[] = {"discwrite", "--drive", image.c_str(), "--media", "0x10", "--format",
                          "dvd-video", "--istream", input.c_str()};
    status = host.Main(int(std::size(argv)), argv);
  }
  std::fclose(err);
  std::string messages(text, size);
  free(text);
  WriterFactory::Instance().Reset();
  DriveTable::Instance().Reset();
  ASSERT_EQ(status, 0) << messages;
  std::vector<uint8_t> in = ReadFile(input);
  EXPECT_EQ(ReadFile(image, in.size()), in);
}

}  // namespace
