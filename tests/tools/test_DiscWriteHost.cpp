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

// What the drive would take for a blank disc but is not one: a file with
// bytes and no side file (a copy of an image, any file named by mistake),
// or one image named for two discs of a job. Neither is touched.
TEST_F(DiscWriteHostTest, FilesThatAreNoBlankDiscAreNotRecordedOver) {
  const std::string fixtures = QTX_FIXTURES_DIR;
  const std::string precious = dir_ + "/copy.img";
  std::ofstream(precious, std::ios::binary) << std::string(100000, 'v');
  const std::string image = dir_ + "/disc.img";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--drive", precious, "--media", "dvd-r", fixtures + "/dvd_ntsc_ac3.mpg"}, "as a disc image: it holds 100000"},
      {{"--drive", image, "--media", "cd-r", "--format", "data", "--work", dir_ + "/w", "--next-disc", precious,
        input_, input_},
       "cannot queue '" + precious + "' as a next disc"},
      {{"--drive", image, "--media", "cd-rw", "--format", "vcd", "--work", dir_ + "/w", "--image-mode",
        "--next-disc", dir_ + "/./disc.img", input_},
       "is named twice"},
  };
  for (const Case& c : cases) {
    RunResult r = RunDiscWrite(c.args);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << "want: " << c.message << "\ngot: " << r.output;
  }
  std::ifstream in(precious, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
            std::string(100000, 'v'));
  struct stat st {};
  EXPECT_NE(stat((precious + ".medium").c_str(), &st), 0);
}

// On a disc the DVD formats record navigation packs' VOBUs only: a stream
// without them (here a Video CD's packs, none of them a DVD pack) records
// nothing, and the run says so instead of "done".
TEST_F(DiscWriteHostTest, AStreamWithoutNavigationPacksFailsOnADisc) {
  const std::string fixtures = QTX_FIXTURES_DIR;
  for (const char* media : {"dvd-r", "dvd-rw", "dvd-ram"}) {
    RunResult r = RunDiscWrite({"--drive", dir_ + "/" + media + ".img", "--media", media, "--format",
                                std::string(media) == "dvd-ram" ? "dvd-vrm" : "dvd-video",
                                fixtures + "/vcd_ntsc.mpg"});
    EXPECT_EQ(r.status, 1) << media << ": " << r.output;
    EXPECT_NE(r.output.find("without DVD navigation packs"), std::string::npos) << media << ": " << r.output;
  }
}

// "vcd" and "svcd" follow the stream's picture standard; a code given by
// number stays as given.
TEST_F(DiscWriteHostTest, VideoCdFormatsByNameFollowThePictureStandard) {
  const std::string fixtures = QTX_FIXTURES_DIR;
  RunResult r = RunDiscWrite({"--drive", dir_ + "/a.img", "--media", "cd-r", "--format", "vcd", "--work",
                              dir_ + "/w", "--quiet", fixtures + "/vcd_pal.mpg"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("recording vcd as PAL (format code 5)"), std::string::npos) << r.output;
  r = RunDiscWrite({"--drive", dir_ + "/b.img", "--media", "cd-r", "--format", "vcd", "--work", dir_ + "/w2",
                    "--quiet", fixtures + "/vcd_ntsc.mpg"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("format code"), std::string::npos) << r.output;
  r = RunDiscWrite({"--drive", dir_ + "/c.img", "--media", "cd-r", "--format", "4", "--work", dir_ + "/w3",
                    "--quiet", fixtures + "/vcd_pal.mpg"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("format code"), std::string::npos) << r.output;
}

// Data discs as a user meets them: the wrong target, a working folder that
// cannot be one, a recording larger than the disc (refused before it is
// staged, the others go on), and a run without --finalize, which burns
// nothing and says so.
TEST_F(DiscWriteHostTest, DataDiscMistakesAreToldBeforeAnythingIsStaged) {
  std::ofstream(dir_ + "/plain") << "a regular file";
  // Beyond what an 80-minute CD's file system places, below its raw size.
  const std::string large = dir_ + "/large.avi";
  std::ofstream(large, std::ios::binary) << std::string("RIFF\0\0\0\0AVI LIST", 16);
  ASSERT_EQ(truncate(large.c_str(), 690000000), 0);
  const std::string work = dir_ + "/work", image = dir_ + "/cd.img";
  const std::vector<std::string> cd = {"--drive", image, "--media", "cd-r", "--format", "data", "--quiet"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = cd;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"--folder", dir_ + "/out", "--format", "data", input_}, 2, "data discs are recorded onto a --drive"},
      {with({"--work", dir_ + "/plain/sub", "--finalize", input_}), 1, "'" + dir_ + "/plain' is not a folder"},
      {{"--drive", dir_ + "/bd.img", "--media", "bd-re", "--format", "data", input_}, 1, "not bd-re"},
      {with({"--work", work, "--finalize"}), 1, "nothing to burn: no recording was staged in this run"},
      // Two recordings make two discs: refused before anything is made.
      {{"--drive", dir_ + "/short.img", "--format", "data", "--finalize", input_, input_}, 1,
       "2 recordings make 2 data discs, one each; give one --next-disc IMAGE for each further disc"},
      {with({"--work", work, "--next-disc", dir_ + "/cd2.img", "--finalize", large, input_}), 1,
       "(690000000 bytes) does not fit on one disc: a cd-r data disc holds a recording of at most"},
      // The cd-r of the case before holds data now, as the first disc or a later one.
      {with({"--work", work, "--finalize", input_}), 1, "the cd-r in disc image '" + image + "' already holds data"},
      {{"--drive", dir_ + "/new.img", "--media", "cd-r", "--format", "data", "--next-disc", image, "--finalize",
        input_, input_},
       1, "the cd-r in disc image '" + image + "' already holds data"},
      {{"--drive", dir_ + "/fresh.img", "--format", "data", "--next-disc", dir_ + "/none/next.img", input_}, 1,
       "cannot open disc image '" + dir_ + "/none/next.img': No such file or directory"},
      {{"--drive", dir_ + "/unused.img", "--format", "data", "--work", dir_ + "/work2", input_}, 0,
       "note: a data disc is burnt at --finalize"},
  };
  for (const Case& c : cases) {
    RunResult r = RunDiscWrite(c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << "want: " << c.message << "\ngot: " << r.output;
  }
  // The large recording was never staged; the other one is on the disc.
  const std::vector<uint8_t> in = ReadFile(input_);
  std::ifstream disc(image, std::ios::binary);
  disc.seekg(512 * 2048);
  std::vector<uint8_t> onDisc(in.size());
  disc.read(reinterpret_cast<char*>(onDisc.data()), std::streamsize(onDisc.size()));
  EXPECT_EQ(onDisc, in);
  struct stat st {};
  EXPECT_NE(stat((work + "/DISC_1/HDImage/tmp00.avi").c_str(), &st), 0);
  EXPECT_NE(stat((dir_ + "/short.img").c_str(), &st), 0);
  const std::string help = RunDiscWrite({"--help"}).output;
  EXPECT_EQ(help.find("--next-disc"), help.rfind("--next-disc")) << help;

  // Without --media a disc image made before keeps its medium, and the
  // discs queued behind it are of the same kind.
  const std::string rw = dir_ + "/rw.img", rw2 = dir_ + "/rw2.img";
  EXPECT_EQ(RunDiscWrite({"--drive", rw, "--media", "cd-rw", "--format", "data", "--finalize", input_}).status, 0);
  const RunResult again = RunDiscWrite({"--drive", rw, "--format", "data", "--next-disc", rw2, "--finalize", input_, input_});
  EXPECT_EQ(again.status, 0) << again.output;
  const std::vector<uint8_t> side = ReadFile(rw2 + ".medium");
  EXPECT_NE(std::string(side.begin(), side.end()).find("media-code 4\n"), std::string::npos);

  // Without --work each run stages in a folder of its own in the temporary
  // folder (runs side by side would burn each other's files), gone after a
  // burn.
  const std::string temp = dir_ + "/temp";
  ASSERT_EQ(mkdir(temp.c_str(), 0755), 0);
  const std::string run = "TMPDIR=" + Quote(temp) + " " + Quote(DISCWRITE_PATH) + " --quiet --format data --drive ";
  const RunResult a = Shell(run + Quote(dir_ + "/a.img") + " " + Quote(input_) + " & " + run +
                            Quote(dir_ + "/b.img") + " --finalize " + Quote(input_) + "; wait");
  EXPECT_EQ(a.status, 0) << a.output;
  EXPECT_NE(a.output.find("stay in '" + temp + "/discwrite-"), std::string::npos) << a.output;
  EXPECT_EQ(Shell("ls -A " + Quote(temp) + "/*/DISC_1/HDImage").output, "tmp00.avi\n");
}

// A staging file the disk refuses (a file-size limit stands in for a full
// disk): the recording fails with a message that says so, on both roads,
// and nothing cut short is left to burn.
TEST_F(DiscWriteHostTest, AFullDiskFailsADataRecordingClearly) {
  std::vector<uint8_t> avi(1 << 20, 0x33);
  std::memcpy(avi.data(), "RIFF\0\0\0\0AVI LIST", 16);
  const std::string big = dir_ + "/big.avi";
  WriteFile(big, avi);
  for (const bool istream : {false, true}) {
    SCOPED_TRACE(istream);
    const std::string work = dir_ + (istream ? "/work-i" : "/work-s");
    std::string cmd = "trap '' XFSZ; ulimit -f 200; " + Quote(DISCWRITE_PATH) +
                      " --quiet --format data --drive " + Quote(dir_ + (istream ? "/i.img" : "/s.img")) +
                      " --work " + Quote(work) + (istream ? " --istream " : " ") + Quote(big);
    const RunResult r = Shell(cmd);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(istream ? "the writer took no more data through IStream (full"
                                    : "the writer took no more data (full"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(Shell("ls -A " + Quote(work + "/DISC_1/HDImage")).output, "");
  }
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

// Without --format a BD recording takes bdav for a transport stream and
// bdav-dv for DV (the medium's default code would record DV), and says so.
TEST_F(DiscWriteHostTest, BdRecordingChoosesTheFormatByTheInput) {
  const std::string fixtures = QTX_FIXTURES_DIR;
  RunResult r = RunDiscWrite({"--drive", dir_ + "/bd.img", "--media", "bd-re", "--quiet",
                              fixtures + "/ts_mpeg2_mp2.ts", fixtures + "/dv_ntsc.dv"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("transport stream: recording bdav\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("DV stream: recording bdav-dv\n"), std::string::npos) << r.output;
}
