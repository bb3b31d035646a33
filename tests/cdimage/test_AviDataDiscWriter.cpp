#include <signal.h>
#include <sys/resource.h>

#include "cdimage/AviDataDiscFixture.h"
#include "components/IDriveInfo.h"
#include "platform/WinApi.h"

namespace {

// Each recording lands byte for byte in a disc folder of its own, through
// the sample times and through the IStream (whose header rewrite comes
// after Stop, so the file stays open past the end of the recording).
TEST_F(AviDataDiscTest, RecordingsAreStagedAtTheirOffsets) {
  AddDrive(kMediaCdRw);
  Select();
  const auto first = Fixture("avi_mpeg4_mp2.avi");
  const auto second = Fixture("avi_mpeg4_small.avi");
  ASSERT_GT(first.size(), 50000u);
  RecordBySamples(first);
  RecordByStream(second);
  EXPECT_EQ(Writer()->StagedCount(), 2u);
  EXPECT_EQ(ReadFile(work + "/DISC_1/HDImage/tmp00.avi"), first);
  EXPECT_EQ(ReadFile(work + "/DISC_2/HDImage/tmp00.avi"), second);
  EXPECT_EQ(Writer()->CountFiles(1), 1u);
  EXPECT_EQ(Writer()->CountFiles(3), 0u);
  EXPECT_EQ(graph->CountOf(EC_USERABORT), 0);
  // Reading back through the IStream sees the staged bytes.
  ComPtr<IStream> stream = graph->InputStream();
  uint64_t pos = 0;
  ASSERT_EQ(stream->Seek(8, STREAM_SEEK_SET, &pos), S_OK);
  EXPECT_EQ(pos, 8u);
  uint8_t four[4];
  ULONG n = 0;
  ASSERT_EQ(stream->Read(four, 4, &n), S_OK);
  ASSERT_EQ(n, 4u);
  EXPECT_EQ(std::vector<uint8_t>(four, four + 4),
            std::vector<uint8_t>(second.begin() + 8, second.begin() + 12));
}

TEST_F(AviDataDiscTest, WriterAlone) {
  AviDataDiscWriter w;
  uint32_t code = 0;
  EXPECT_EQ(w.GetFormatCode(&code), S_OK);
  EXPECT_EQ(code, 8u);
  const uint8_t byte = 1;
  EXPECT_EQ(w.Write(&byte, 1, 0), S_FALSE);  // no staging file
  EXPECT_EQ(w.Seek(0, 0), E_FAIL);
  EXPECT_EQ(w.GetPosition(nullptr, 0), E_FAIL);
  uint32_t n = 0;
  EXPECT_EQ(w.Read(nullptr, 0, &n), E_FAIL);
  BStr folder(AnsiToWide(dir.c_str()).c_str());
  EXPECT_EQ(w.Open(BStr(u"X").Get(), folder.Get(), 0, 8), E_FAIL);
  EXPECT_EQ(w.Open(BStr(u"X:\\\\").Get(), folder.Get(), 0, 8), E_FAIL);
  EXPECT_EQ(w.Open(BStr(u"X:").Get(), nullptr, 0, 8), E_FAIL);
  ASSERT_EQ(w.Open(BStr(u"X:").Get(), folder.Get(), 0, 8), S_OK);
  EXPECT_EQ(WideToAnsi(w.TargetDrive()), "X:\\");
  EXPECT_EQ(w.StagingFolder(), dir + "/");
  EXPECT_EQ(w.Finalize(1), QTX_E_NOTPOSSIBLE);  // no worker

  ASSERT_EQ(w.BeginRecording(), S_OK);
  EXPECT_EQ(w.Open(BStr(u"X:").Get(), folder.Get(), 0, 8),
            E_FAIL);  // a file is open
  // A seek past 4 GiB positions the file there; the size reads back whole.
  const int64_t far = (int64_t(1) << 32) + 1000;
  ASSERT_EQ(w.Seek(far, 0), S_OK);
  uint64_t pos = 0;
  ASSERT_EQ(w.GetPosition(&pos, 1), S_OK);
  EXPECT_EQ(pos, uint64_t(far));
  ASSERT_EQ(w.Write(reinterpret_cast<const uint8_t*>("tail"), 4, 0), S_OK);
  EXPECT_EQ(w.Seek(-1, 0), E_FAIL);
  ASSERT_EQ(w.EndRecording(), S_OK);
  uint64_t size = 0;
  ASSERT_TRUE(w.StagedFileSize(1, 0, &size));
  EXPECT_EQ(size, uint64_t(far) + 4);
  EXPECT_FALSE(w.StagedFileSize(1, 1, &size));
  // The next recording goes to the next folder; deleting takes both.
  ASSERT_EQ(w.BeginRecording(), S_OK);
  ASSERT_EQ(w.EndRecording(), S_OK);
  EXPECT_EQ(w.StagedCount(), 2u);
  ASSERT_EQ(w.Close(), S_OK);
  EXPECT_EQ(w.CountFiles(2), 1u);
  w.DeleteStaged();
  EXPECT_EQ(w.CountFiles(1) + w.CountFiles(2), 0u);
  EXPECT_EQ(w.StagedCount(), 0u);
}

// A full disk: the write that the file refuses stops the recording with
// EC_USERABORT instead of leaving a short AVI behind silently.
TEST_F(AviDataDiscTest, AFullDiskAbortsTheRecording) {
  AddDrive(kMediaCdRw);
  Select();
  const auto avi = Fixture("avi_mjpeg_pcm.avi");
  std::vector<GraphDriver::Sample> samples;
  for (size_t at = 0; at < avi.size(); at += 16384)
    samples.push_back(TestGraph::AtOffset(avi.data() + at, std::min<size_t>(16384, avi.size() - at),
                                          int64_t(at)));
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = graph->Record(samples);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(graph->CountOf(EC_USERABORT), 1);
  EXPECT_EQ(r.receive.back(), S_FALSE);
  // The file cut short is no recording to burn: it is gone, and the next
  // recording takes its place.
  EXPECT_EQ(Writer()->StagedCount(), 0u);
  EXPECT_EQ(Writer()->CountFiles(1), 0u);
  EXPECT_EQ(control->StartFinalize(), QTX_E_NOTPOSSIBLE);
  RecordBySamples(Fixture("avi_mpeg4_small.avi"));
  EXPECT_EQ(Writer()->StagedCount(), 1u);
  EXPECT_EQ(ReadFile(Writer()->StagedFilePath(1, 0)), Fixture("avi_mpeg4_small.avi"));
}

// A recording whose file could not be made (the work folder is a file) is
// not counted: a burn would make an empty disc of it.
TEST_F(AviDataDiscTest, ARecordingWithoutItsFileIsNotStaged) {
  AviDataDiscWriter w;
  const std::string plain = dir + "/plain";
  std::ofstream(plain) << "x";
  BStr folder(AnsiToWide(plain.c_str()).c_str());
  ASSERT_EQ(w.Open(BStr(u"X:").Get(), folder.Get(), 0, 8), S_OK);
  EXPECT_EQ(w.BeginRecording(), E_FAIL);
  EXPECT_EQ(w.EndRecording(), S_OK);
  EXPECT_EQ(w.StagedCount(), 0u);
}

TEST_F(AviDataDiscTest, FinalizeRefusals) {
  DriveMedium used = DriveMedium::ForCode(kMediaCdR);
  used.holdsData = true;
  ASSERT_EQ(DriveTable::Instance().AddDrive('X', Path("X.img"), used), S_OK);
  Select();
  EXPECT_EQ(control->StartFinalize(), QTX_E_NOTPOSSIBLE);  // nothing staged
  RecordBySamples(Fixture("avi_mpeg4_small.avi"));
  EXPECT_EQ(control->StartFinalize(), QTX_E_NOTPOSSIBLE);  // a CD-R holding data
  EXPECT_EQ(control->StopFinalize(), QTX_E_NOTPOSSIBLE);   // no worker
  ClassTable::Instance().SetFailure(CLSID_DriveInfo, E_OUTOFMEMORY);
  EXPECT_EQ(control->StartFinalize(), E_FAIL);
  EXPECT_EQ(Writer()->StagedCount(), 1u);
}

TEST(AviDataDiscLabels, SafeNamesAndSuffixes) {
  EXPECT_EQ(AviDataDiscBurner::BaseLabel(""), "Movie");
  EXPECT_EQ(AviDataDiscBurner::BaseLabel("Holiday"), "Holiday");
  // One '_' for each character that is not a letter, digit or '_', however
  // many bytes it takes in UTF-8.
  EXPECT_EQ(AviDataDiscBurner::BaseLabel("\xC3\x9Cmlaut F\xC3\xAAte"), "_mlaut_F_te");
  EXPECT_EQ(AviDataDiscBurner::BaseLabel("\xE6\x97\xA5\xE6\x9C\xAC"), "__");
  const std::string nasty = "..\\up\\..\\" + std::string(31, 'x');  // 40 characters
  const std::string base = AviDataDiscBurner::BaseLabel(nasty);
  EXPECT_EQ(base, "___up____xxxxxxxxxxxxx");
  EXPECT_EQ(base.size(), 22u);
  const std::string label = AviDataDiscBurner::DiscLabel(base, 0, 3);
  EXPECT_EQ(label, base + "_01");
  const std::string path = AviDataDiscBurner::DiscPath(label, 0);
  EXPECT_EQ(path, "\\" + label + "\\" + label + "01.avi");
  EXPECT_EQ(path.substr(path.rfind('\\') + 1).size(),
            31u);  // an ISO level 2 name
  EXPECT_EQ(AviDataDiscBurner::DiscLabel("Movie", 1, 2), "Movie_02");
  EXPECT_EQ(AviDataDiscBurner::DiscLabel("Movie", 2, 1),
            "Movie");  // the last disc
  EXPECT_EQ(AviDataDiscBurner::DiscPath("Movie", 11), "\\Movie\\Movie12.avi");
}

}  // namespace
