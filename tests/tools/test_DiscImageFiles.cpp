// discimage format, ls and export: a new DVD-VR disc image, and the files of
// an image's file system listed and copied out, as a user runs the program.
#include <fstream>

#include "components/IDiscFileSystem.h"
#include "support/RecorderTest.h"
#include "tools/DiscImageTestDisc.h"

namespace {

using discimage_test::RunProgram;
// Sector numbers times this give the byte addresses Put takes.
constexpr uint32_t kSector = 2048;

class DiscImageFilesTest : public RecorderTest {
 protected:
  DiscImageFilesTest() : RecorderTest("qtx-discimage-files") {}

  // The drive letter must already be in DriveTable. The checks are EXPECT because gtest's ASSERT
  // macros need a function returning void, so after a failure here the test still goes on with the
  // returned pointer.
  static ComPtr<IDiscFileSystem> Mounted(char letter = 'X') {
    ComPtr<IDiscFileSystem> fs;
    EXPECT_EQ(CoCreateInstance(CLSID_DiscFileSystem, nullptr, 7, IID_IDiscFileSystem, fs.ReceiveVoid()), S_OK);
    BStr d(AnsiToWide((std::string(1, letter) + ":\\").c_str()).c_str());
    EXPECT_EQ(fs->Mount(d.Get(), 0), S_OK);
    return fs;
  }
  // Creates or replaces a file whose data starts at a chosen byte address, passed on as its low
  // and high 32 bits. The location is set before the write, while the file has no data yet. A
  // failed ASSERT leaves only this helper, not the test that called it.
  static void Put(IDiscFileSystem* fs, const std::string& path, uint64_t address, const std::vector<uint8_t>& data) {
    BStr p(AnsiToWide(path.c_str()).c_str());
    uint32_t h = 0;
    ASSERT_EQ(fs->CreateFile(p.Get(), kFileAccessRead | kFileAccessWrite, 0, kCreateAlways, 0, &h), S_OK);
    ASSERT_EQ(fs->SetFileLocation(h, uint32_t(address), uint32_t(address >> 32)), S_OK);
    ASSERT_EQ(fs->WriteFile(h, data.data(), uint32_t(data.size()), nullptr), S_OK);
    ASSERT_EQ(fs->CloseHandle(h), S_OK);
  }
  // A repeatable pattern: seed 1 gives 1, 14, 27 and so on, wrapping at 256. Two seeds differ at
  // every offset, so one file's bytes cannot pass for the other's.
  static std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 13);
    return v;
  }
};

// A round trip: the program formats the image, the test writes two files into it through the
// mounted file system, and the program then has to list and export those same files.
TEST_F(DiscImageFilesTest, FormatMakesANewDvdVrDiscThatLsAndExportRead) {
  const std::string image = Path("vr.img");
  auto r = RunProgram(DISCIMAGE_PATH, {"format", "--media", "0x20", image, "--label", "MY DISC"});
  ASSERT_EQ(r.status, 0) << r.output;

  // The side file carries the medium; the disc mounts with its empty
  // management file, and the host's recording goes on from there.
  ASSERT_EQ(DriveTable::Instance().AddDrive('X', image, DriveMedium::ForCode(kMediaDvdPlusRw)), S_OK);
  DriveMedium m;
  ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &m));
  // The drive was added with a DVD+RW medium, so finding DVD-RW here shows that the medium came
  // from the side file and not from the argument.
  EXPECT_EQ(m.mediaCode, uint32_t(kMediaDvdRw));
  // Looks at the first recorded range starting at sector 512 or later: there must be none, or it
  // must start within the last 2816 sectors.
  EXPECT_TRUE(m.recorded.lower_bound(512) == m.recorded.end() ||
              m.recorded.lower_bound(512)->first >= m.capacity - 2816);  // no data sector touched
  auto fs = Mounted();
  BStr ifo(u"X:\\DVD_RTAV\\VR_MANGR.IFO");
  // size starts at 1, so the 0 expected below has to come from GetFileSize.
  uint32_t h = 0, size = 1;
  ASSERT_EQ(fs->CreateFile(ifo.Get(), kFileAccessRead, 0, kOpenExisting, 0, &h), S_OK);
  ASSERT_EQ(fs->GetFileSize(h, &size), S_OK);
  EXPECT_EQ(size, 0u);
  ASSERT_EQ(fs->CloseHandle(h), S_OK);
  // 10 * 2048 + 7 = 20487 bytes: the last sector is only partly used, so ls and export must go by
  // the exact length, not by whole sectors.
  const auto movie = Bytes(10 * kSector + 7, 1), manager = Bytes(4096, 2);
  // Replaces the empty management file made by format.
  Put(fs.Get(), "X:\\DVD_RTAV\\VR_MANGR.IFO", 512 * kSector, manager);
  Put(fs.Get(), "X:\\DVD_RTAV\\VR_MOVIE.VRO", 16384 * kSector, movie);
  ASSERT_EQ(fs->Unmount(), S_OK);
  DriveTable::Instance().Reset();

  r = RunProgram(DISCIMAGE_PATH, {"ls", image});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("label: MY DISC"), std::string::npos) << r.output;
  // Start sector, length in bytes, then path; the padding is part of the match, so the column
  // widths are checked too.
  EXPECT_NE(r.output.find("     16384          20487  DVD_RTAV/VR_MOVIE.VRO"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("       512           4096  DVD_RTAV/VR_MANGR.IFO"), std::string::npos) << r.output;

  // Nothing in this test creates these folders, so export has to.
  const std::string out = Path("out/tree");
  r = RunProgram(DISCIMAGE_PATH, {"export", image, out});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(FileBytes(out + "/DVD_RTAV/VR_MOVIE.VRO", 0, 1 << 20), movie);
  EXPECT_EQ(FileBytes(out + "/DVD_RTAV/VR_MANGR.IFO", 0, 1 << 20), manager);
}

TEST_F(DiscImageFilesTest, UsageErrorsAndFailures) {
  const std::string plus = Path("plus.img");
  ASSERT_EQ(RunProgram(DISCIMAGE_PATH, {"format", "--media", "0x80", plus}).status, 0);
  // It can be opened but holds only zeros, so ls and export get past opening and fail on the
  // missing file system.
  std::ofstream(Path("blank.img")) << std::string(100000, '\0');
  // Status 2 marks a wrong command line, 1 a command that was understood but failed; message need
  // only occur somewhere in the output.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {.args = {"format"}, .status = 2, .message = "--media is required"},
      {.args = {"format", "--media", "0x10", Path("a.img")}, .status = 2, .message = "0x20 (DVD-RW) or 0x80"},
      {.args = {"format", "--media", "0x20"}, .status = 2, .message = "no IMAGE"},
      {.args = {"format", "--media", "0x20", Path("a.img"), "--size"}, .status = 2, .message = "unknown option"},
      {.args = {"format", "--media", "0x20", Path("a.img"), "--label"}, .status = 2, .message = "needs a value"},
      {.args = {"format", "--media", "0x20", plus}, .status = 1, .message = "already holds a medium of code 0x80"},
      {.args = {"format", "--media", "0x20", Path("no/such/dir/a.img")}, .status = 1, .message = "cannot use"},
      {.args = {"ls"}, .status = 2, .message = "expected IMAGE"},
      {.args = {"ls", Path("missing.img")}, .status = 1, .message = "cannot open"},
      {.args = {"ls", Path("blank.img")}, .status = 1, .message = "holds no file system"},
      {.args = {"export", plus}, .status = 2, .message = "expected IMAGE DIR"},
      {.args = {"export", Path("blank.img"), Path("x")}, .status = 1, .message = "holds no file system"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const auto r = RunProgram(DISCIMAGE_PATH, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
  // A refused format leaves the disc as it was.
  auto r = RunProgram(DISCIMAGE_PATH, {"ls", plus});
  EXPECT_EQ(r.status, 0) << r.output;
  // plus.img was formatted without --label, so this is the default label.
  EXPECT_NE(r.output.find("label: QTX"), std::string::npos) << r.output;
}

}  // namespace
