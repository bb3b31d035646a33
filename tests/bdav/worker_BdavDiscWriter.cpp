// The disc writer and its navigation-file thread on a virtual BD recorder.
#include "bdav/BdavDiscWriter.h"

#include <gtest/gtest.h>

#include "BdavModels.h"
#include "BdavRecording.h"
#include "bdav/BdavClipInfoM2ts.h"
#include "bdav/BdavInfoFile.h"
#include "bdav/BdavPlayListFile.h"
#include "components/IDiscFileSystem.h"
#include "support/RecorderTest.h"

using namespace bdavtest;

namespace {

constexpr uint32_t kMediaBd = 0x4000;

// A missing file and an empty one both leave data empty, so only found tells them apart.
struct DiscFile {
  uint64_t address = 0;
  std::vector<uint8_t> data;
  bool found = false;
};

// Each test starts with one BD drive added in SetUp. The recordings of a test go one after another
// to that same disc, so a later one has to find its numbers and addresses beside what is already
// there.
class BdavDiscWriterTest : public RecorderTest {
 protected:
  BdavDiscWriterTest() : RecorderTest("qtx-bdav-disc") {}
  void SetUp() override {
    RecorderTest::SetUp();
    AddDrive(kMediaBd);
  }
  // Loaded once and returned by reference. Tests rely on every recording getting identical input
  // when they compare one stream with another.
  static const std::vector<uint8_t>& Mpeg2() {
    static const std::vector<uint8_t> d = ReadAll(Fixture("ts_mpeg2_mp2.ts"));
    return d;
  }
  // Makes one whole recording with a writer of its own, so nothing carries over in memory between
  // two calls; only the disc does. The first HRESULT from opening or feeding that is not S_OK ends
  // it early, otherwise the result is that of EndRecording. The default sample of 256 * 188 =
  // 48128 bytes holds whole transport packets.
  HRESULT Record(const std::vector<uint8_t>& data, uint32_t format = 9, size_t sample = 256 * 188) {
    BdavDiscWriter w;
    BStr label(u"QTX");
    w.SetVolumeLabel(label.Get());
    HRESULT hr = OpenWriter(w, "X:\\", format);
    if (hr != S_OK) return hr;
    hr = Feed(w, data, sample);
    if (hr != S_OK) return hr;
    w.Finish();
    return w.EndRecording();
  }
  // A file of the disc with its address, read through the file system.
  static DiscFile Read(const std::string& path) {
    // Returned unchanged, with found false, when the file system can't be created or mounted. A
    // file that can't be opened gives the same result after the unmount.
    DiscFile f;
    ComPtr<IDiscFileSystem> fs;
    if (FAILED(CoCreateInstance(CLSID_DiscFileSystem, nullptr, 7, IID_IDiscFileSystem, fs.ReceiveVoid()))) return f;
    BStr d(u"X:\\");
    if (FAILED(fs->Mount(d.Get(), 0))) return f;
    BStr p(AnsiToWide(("X:\\" + path).c_str()).c_str());
    uint32_t h = 0;
    if (SUCCEEDED(fs->CreateFile(p.Get(), kFileAccessRead, 0, kOpenExisting, 0, &h))) {
      ComPtr<IDiscFileSystem64> fs64;
      fs->QueryInterface(IID_IDiscFileSystem64, fs64.ReceiveVoid());
      uint64_t size = 0;
      fs64->GetFileSize64(h, &size);
      fs->GetFileLocation(h, &f.address);
      f.data.resize(size_t(size));
      uint32_t got = 0;
      // An empty file is still found, but there is no buffer to read into.
      if (size) fs->ReadFile(h, f.data.data(), uint32_t(size), &got);
      fs->CloseHandle(h);
      f.found = true;
    }
    fs->Unmount();
    return f;
  }
  // Gives the playlist numbers in the order INFO.BDAV lists them. A missing or unparsable file
  // gives an empty list, so a comparison with expected numbers fails.
  static std::vector<uint32_t> PlayLists() {
    DiscFile info = Read("BDAV\\INFO.BDAV");
    BdavInfoFile f;
    std::vector<uint32_t> out;
    if (!info.found || !Parse(f, info.data, info.data.size())) return out;
    for (size_t i = 0; i < f.PlayListCount(); ++i) {
      uint32_t n = 0;
      f.PlayListNumber(i, &n);
      out.push_back(n);
    }
    return out;
  }
};

}  // namespace

TEST_F(BdavDiscWriterTest, TwoRecordingsAtTheirAddresses) {
  ASSERT_EQ(Record(Mpeg2()), S_OK);
  ASSERT_EQ(Record(Mpeg2()), S_OK);
  EXPECT_EQ(PlayLists(), (std::vector<uint32_t>{0, 1}));
  struct Case {
    const char* path;
    uint64_t address;
  } cases[] = {
      {.path = "BDAV\\INFO.BDAV", .address = 0x800000},
      {.path = "BDAV\\MENU.TIDX", .address = 0x810000},
      {.path = "BDAV\\MARK.TIDX", .address = 0x820000},
      {.path = "BDAV\\PLAYLIST\\00000.RPLS", .address = 0x1000000},
      {.path = "BDAV\\PLAYLIST\\00001.RPLS", .address = 0x1010000},
      {.path = "BDAV\\CLIPINF\\00000.CLPI", .address = 0x1800000},
      {.path = "BDAV\\CLIPINF\\00001.CLPI", .address = 0x1810000},
      {.path = "BDAV\\STREAM\\00000.M2TS", .address = 0x2000000},
  };
  for (const Case& c : cases) {
    DiscFile f = Read(c.path);
    ASSERT_TRUE(f.found) << c.path;
    EXPECT_EQ(f.address, c.address) << c.path;
    EXPECT_EQ(ImageBytes(f.address, f.data.size()), f.data) << c.path;  // the bytes lie at the address
  }
  DiscFile first = Read("BDAV\\STREAM\\00000.M2TS");
  DiscFile second = Read("BDAV\\STREAM\\00001.M2TS");
  ASSERT_TRUE(second.found);
  // 6144 bytes are 32 source packets of 192 bytes and also 3 sectors of 2048, so the stream ends
  // on both boundaries.
  EXPECT_EQ(first.data.size() % 6144, 0u);
  uint64_t end = first.address + first.data.size();
  // The next stream starts at the first 32-sector (65536-byte) boundary at or after the end. For
  // example, an end of 0x2001800 is sector 16387; (16387 + 31) / 32 * 32 gives 16416, which is
  // address 0x2010000. An end already on a boundary stays as it is.
  EXPECT_EQ(second.address, ((end + 2047) / 2048 + 31) / 32 * 32 * 2048);
  EXPECT_EQ(second.data, first.data);

  // the clip file is padded to its sector; its packet count is the stream's
  DiscFile clip = Read("BDAV\\CLIPINF\\00000.CLPI");
  EXPECT_EQ(clip.data.size() % 2048, 0u);
  BdavClipInfoM2ts info(0);
  ASSERT_TRUE(Parse(info, clip.data, clip.data.size()));
  // Widened before multiplying, so that the byte count can't wrap at 32 bits.
  EXPECT_EQ(uint64_t(info.PacketCount()) * 192, first.data.size());
}

// MPEG-2, an empty recording, MPEG-2: three clips, each playlist naming its
// own clip, the first stream untouched.
TEST_F(BdavDiscWriterTest, EmptyRecordingTakesItsOwnNumber) {
  ASSERT_EQ(Record(Mpeg2()), S_OK);
  std::vector<uint8_t> first = Read("BDAV\\STREAM\\00000.M2TS").data;
  // No data is fed, yet the recording must succeed and use up number 1, which puts the next stream
  // in 00002.M2TS.
  ASSERT_EQ(Record({}), S_OK);
  ASSERT_EQ(Record(Mpeg2()), S_OK);
  EXPECT_EQ(PlayLists(), (std::vector<uint32_t>{0, 1, 2}));
  for (uint32_t n = 0; n < 3; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "BDAV\\PLAYLIST\\%05u.RPLS", n);
    DiscFile p = Read(name);
    BdavPlayListFile pl;
    ASSERT_TRUE(Parse(pl, p.data, p.data.size())) << n;
    ASSERT_EQ(pl.Items().size(), 1u) << n;
    EXPECT_EQ(pl.Items()[0].clipNumber, n);
  }
  EXPECT_EQ(Read("BDAV\\STREAM\\00000.M2TS").data, first);
  EXPECT_EQ(Read("BDAV\\STREAM\\00002.M2TS").data, first);
}

// A failure of the file system reaches Close, and INFO.BDAV does not list
// what was not written.
TEST_F(BdavDiscWriterTest, FileSystemFailureReachesClose) {
  ASSERT_EQ(Record(Mpeg2()), S_OK);
  std::vector<uint8_t> info = Read("BDAV\\INFO.BDAV").data;
  // Set only after the first recording and the copy of INFO.BDAV, which need working writes. The
  // DriveTable instance is shared, so the failure is cleared again before the disc is examined.
  DriveTable::Instance().InjectFailure("DiscFileSystem.WriteFile", E_FAIL, 0);
  EXPECT_TRUE(FAILED(Record(Mpeg2())));
  DriveTable::Instance().ClearFailures();
  EXPECT_EQ(Read("BDAV\\INFO.BDAV").data, info);
  EXPECT_EQ(PlayLists(), std::vector<uint32_t>{0});
}

TEST_F(BdavDiscWriterTest, FinalizeDuringARecordingIsRefused) {
  BdavDiscWriter w;
  ASSERT_EQ(OpenWriter(w, "X:\\", 9), S_OK);
  ASSERT_EQ(Feed(w, Mpeg2(), 256 * 188), S_OK);
  // The refusal must not disturb the open recording: Close still succeeds and the format code
  // remains 9.
  EXPECT_EQ(w.Finalize(0), QTX_E_NOTPOSSIBLE);
  EXPECT_EQ(w.Close(), S_OK);
  uint32_t code = 0;
  w.GetFormatCode(&code);
  EXPECT_EQ(code, 9u);
}

// A tree whose last playlist file ends at the clip region leaves no room for
// another: the writer refuses before it records anything.
TEST_F(BdavDiscWriterTest, PlaylistRegionFullIsALimit) {
  ASSERT_EQ(Record(Mpeg2()), S_OK);
  {
    // move the playlist file to the last 32 sectors of its region
    ComPtr<IDiscFileSystem> fs;
    ASSERT_EQ(CoCreateInstance(CLSID_DiscFileSystem, nullptr, 7, IID_IDiscFileSystem, fs.ReceiveVoid()), S_OK);
    BStr d(u"X:\\");
    ASSERT_EQ(fs->Mount(d.Get(), 0), S_OK);
    // Read before the file is reopened below, because kCreateAlways discards the old contents.
    std::vector<uint8_t> playList = Read("BDAV\\PLAYLIST\\00000.RPLS").data;
    BStr p(u"X:\\BDAV\\PLAYLIST\\00000.RPLS");
    uint32_t h = 0;
    ASSERT_EQ(fs->CreateFile(p.Get(), kFileAccessRead | kFileAccessWrite, 0, kCreateAlways, 0, &h), S_OK);
    // 0x1800000 is where the first clip file goes, so this is 0x17F0000, the last 32-sector slot
    // before it. A further playlist at the next slot would land on the clip files.
    const uint32_t at = 0x1800000 - 32 * 2048;
    ASSERT_EQ(fs->SetFileLocation(h, at, 0), S_OK);
    uint32_t written = 0;
    ASSERT_EQ(fs->WriteFile(h, playList.data(), uint32_t(playList.size()), &written), S_OK);
    ASSERT_EQ(fs->CloseHandle(h), S_OK);
    // The change is completed and unmounted before the writer opens the disc and looks for room.
    ASSERT_EQ(fs->Unmount(), S_OK);
  }
  BdavDiscWriter w;
  EXPECT_EQ(OpenWriter(w, "X:\\", 9), QTX_E_LIMIT);
  EXPECT_EQ(PlayLists(), std::vector<uint32_t>{0});
}
