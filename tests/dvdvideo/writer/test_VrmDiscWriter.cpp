// The recording-manager writer on a virtual rewritable disc: its records,
// its title sets by profile, the discs it refuses and the failures of its
// close.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "components/IMenuRenderer.h"
#include "dvdvideo/menu/FakeMenuRenderer.h"
#include "dvdvideo/writer/VrmSessions.h"
#include "filter/HostSettings.h"
#include "platform/Registry.h"
#include "mpeg/NavPackBuilder.h"
#include "mpeg/NavPackPatcher.h"
#include "platform/ByteOrder.h"
#include "platform/ModuleFolder.h"
#include "support/ProgressGraph.h"
#include "support/ScratchFolder.h"

namespace {

class VrmWriterTest : public VrmSessions {
 protected:
  // Bytes of the image at a byte address.
  static std::vector<uint8_t> At(uint64_t address, size_t n) { return ImageBytes(address, n); }
  // Changes bytes of the image (a disc recorded elsewhere, or damaged).
  static void Patch(uint64_t address, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> sector = At(address - address % kSector, kSector);
    sector.resize(kSector);
    std::copy(bytes.begin(), bytes.end(), sector.begin() + long(address % kSector));
    ASSERT_EQ(DriveTable::Instance().WriteSectors('X', uint32_t(address / kSector), kSector, sector.data()), S_OK);
  }
  static const uint8_t* Record1(const VrmManager& m) { return m.GetTitleRecord(1); }
};

TEST_F(VrmWriterTest, ABlankDiscTakesItsFirstRecordingAndGetsEveryFile) {
  AddDrive(kMediaDvdRam);
  DriveTable::Instance().EnableCallLog(true);
  {
    VrmDiscWriter w;
    // No file system yet: the writer records and its close lays one.
    ASSERT_EQ(OpenWriter(w), S_OK);
    EXPECT_EQ(w.RangeStart(), uint64_t(VrmDiscWriter::kAreaSector) * kSector);
    uint32_t code = 0;
    EXPECT_EQ(w.GetFormatCode(&code), S_OK);
    EXPECT_EQ(code, 2u);
    ASSERT_EQ(w.BeginRecording(), S_OK);
    w.Seek(0, 1);
    ASSERT_EQ(Feed(w, ReadFixture("dvd_ntsc_ac3.mpg")), S_OK);
    w.Finish();
    ASSERT_EQ(w.EndRecording(), S_OK);
  }
  EXPECT_EQ(DriveTable::Instance().CountCalls("DiscFileSystem.Format(X:\\, QTX_DVD, 768"), 1u);
  for (const char* f : {"VIDEO_RM\\VIDEO_RM.DAT", "VIDEO_RM\\VIDEO_RM.IFO", "VIDEO_RM\\VIDEO_RM.BUP",
                        "VIDEO_TS\\VIDEO_TS.IFO", "VIDEO_TS\\VIDEO_TS.BUP", "VIDEO_TS\\VIDEO_TS.VOB",
                        "VIDEO_TS\\VTS_01_0.IFO", "VIDEO_TS\\VTS_01_0.BUP"})
    EXPECT_FALSE(DiscFile(f).empty()) << f;
  // The IFOs at their fixed places.
  EXPECT_EQ(At(VrmDiscWriter::kVmgIfoAddress, 12), std::vector<uint8_t>(std::begin("DVDVIDEO-VMG"), std::end("DVDVIDEO-VMG") - 1));
  EXPECT_EQ(At(0x3C00ull * kSector, 12), std::vector<uint8_t>(std::begin("DVDVIDEO-VTS"), std::end("DVDVIDEO-VTS") - 1));
  EXPECT_EQ(DiscFile("VIDEO_RM\\VIDEO_RM.IFO"), At(VrmDiscWriter::kRmIfoAddress, VrmManager::kImageSize));
  EXPECT_EQ(DiscFile("VIDEO_RM\\VIDEO_RM.IFO"), DiscFile("VIDEO_RM\\VIDEO_RM.BUP"));
  EXPECT_EQ(DiscFile("VIDEO_TS\\VTS_01_0.IFO"), DiscFile("VIDEO_TS\\VTS_01_0.BUP"));
  // A recording of 191 sectors: the five VOB parts together cover the 192
  // sectors of the recorded area (at least 80), the later ones empty.
  size_t vobs = 0;
  for (int k = 1; k <= 5; ++k) vobs += DiscFile("VIDEO_TS\\VTS_01_" + std::to_string(k) + ".VOB").size();
  EXPECT_EQ(vobs, 192u * kSector);
}

// An old menu file of the recording manager is overwritten with zeros,
// piece by piece however large it is, and deleted.
TEST_F(VrmWriterTest, AnOldMenuFileIsWipedAndDeleted) {
  AddDrive(kMediaDvdRam);
  ASSERT_EQ(Record("dvd_ntsc_ac3.mpg").end, S_OK);
  const uint64_t address = 12288ull * kSector;  // free: between the menu VOB and VIDEO_TS.BUP
  const std::vector<uint8_t> old(200000, 0xAA);
  {
    ComPtr<IDiscFileSystem> fs;
    ASSERT_EQ(CoCreateInstance(CLSID_DiscFileSystem, nullptr, 7, IID_IDiscFileSystem, fs.ReceiveVoid()), S_OK);
    BStr drive = Drive();
    ASSERT_EQ(fs->Mount(drive.Get(), Index()), S_OK);
    BStr path(u"X:\\VIDEO_RM\\VIDEO_MN.DAT");
    uint32_t h = 0, written = 0;
    ASSERT_EQ(fs->CreateFile(path.Get(), kFileAccessRead | kFileAccessWrite, 0, kCreateAlways, 0, &h), S_OK);
    ASSERT_EQ(fs->SetFileLocation(h, uint32_t(address), uint32_t(address >> 32)), S_OK);
    ASSERT_EQ(fs->WriteFile(h, old.data(), uint32_t(old.size()), &written), S_OK);
    fs->CloseHandle(h);
    ASSERT_EQ(fs->Unmount(), S_OK);
  }
  ASSERT_EQ(DiscFile("VIDEO_RM\\VIDEO_MN.DAT"), old);
  ASSERT_EQ(Record("dvd_ntsc_mp2.mpg").end, S_OK);
  EXPECT_TRUE(DiscFile("VIDEO_RM\\VIDEO_MN.DAT").empty());
  EXPECT_EQ(At(address, old.size()), std::vector<uint8_t>(old.size(), 0));
}

// A recording that ends past the first 4 GiB of the disc: the backups
// after the recorded area lie there too, not wrapped onto the start of the
// volume over the recording manager's files.
TEST_F(VrmWriterTest, BackupsPastFourGiBStayAfterTheRecordedArea) {
  AddDrive(kMediaDvdRam);
  ASSERT_EQ(Record("dvd_ntsc_ac3.mpg").end, S_OK);
  const uint32_t high = 2100000;  // sectors: beyond byte 2^32
  SetNextWritable(high);
  ASSERT_EQ(Record("dvd_ntsc_mp2.mpg").end, S_OK);
  ComPtr<IDiscFileSystem> fs;
  ASSERT_EQ(CoCreateInstance(CLSID_DiscFileSystem, nullptr, 7, IID_IDiscFileSystem, fs.ReceiveVoid()), S_OK);
  BStr drive = Drive();
  ASSERT_EQ(fs->Mount(drive.Get(), Index()), S_OK);
  for (const char16_t* name : {u"X:\\VIDEO_TS\\VTS_01_0.BUP", u"X:\\VIDEO_RM\\VIDEO_RM.BUP"}) {
    BStr path(name);
    uint32_t h = 0;
    uint64_t address = 0;
    ASSERT_EQ(fs->CreateFile(path.Get(), kFileAccessRead, 0, kOpenExisting, 0, &h), S_OK);
    EXPECT_EQ(fs->GetFileLocation(h, &address), S_OK);
    EXPECT_GT(address, uint64_t(high) * kSector);
    fs->CloseHandle(h);
  }
  fs->Unmount();
  EXPECT_EQ(DiscFile("VIDEO_RM\\VIDEO_RM.IFO"), DiscFile("VIDEO_RM\\VIDEO_RM.BUP"));
  VrmManager m;
  ASSERT_TRUE(ReadManager(&m));
  EXPECT_EQ(m.GetRecordCount(), 3u);
}

TEST_F(VrmWriterTest, TheRecordingManagerHoldsTheTitleRecordsAndChapterEntries) {
  AddDrive(kMediaDvdRam);
  ASSERT_EQ(Record("dvd_ntsc_ac3.mpg").end, S_OK);
  ASSERT_EQ(Record("dvd_ntsc_mp2.mpg").end, S_OK);
  const std::vector<uint8_t> ifo = DiscFile("VIDEO_RM\\VIDEO_RM.IFO");
  ASSERT_EQ(ifo.size(), VrmManager::kImageSize);
  EXPECT_EQ(ifo[VrmManager::kStandardAt] >> 6, 0);  // NTSC
  EXPECT_EQ(ifo[VrmManager::kRecordCountAt], 3);   // two titles and the free record
  EXPECT_EQ(ifo[VrmManager::kChapterCountAt], 2);
  const uint8_t expected1[64] = {
      // kind, 00 D0 60, 3 bytes, date 2026-12-27 (a Sunday) 21:05:09
      1, 0x00, 0xD0, 0x60, 0, 0, 0, 0x20, 0x26, 0x12, 0x27, 0, 0x21, 0x05, 0x09, 0,
      // playing time 00:00:03 at 30 frames, then the last sector 191
      0x00, 0x00, 0x03, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 191,
      // one chapter; byte 53 = 1; first sector 0; 0x11, name length, 0x12
      1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x11, 11, 0x12, 0};
  const uint8_t* rec1 = ifo.data() + VrmManager::kRecordsAt;
  EXPECT_EQ(std::vector<uint8_t>(rec1, rec1 + 64), std::vector<uint8_t>(expected1, expected1 + 64));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec1 + 64), 11), "R01 09:05PM");
  const uint8_t* rec2 = rec1 + VrmManager::kRecordSize;
  EXPECT_EQ(rec2[0], 1);
  EXPECT_EQ(bytes::GetBe32(rec2 + VrmManager::kFirstSectorAt), 192u);
  EXPECT_EQ(bytes::GetBe32(rec2 + VrmManager::kLastSectorAt), 383u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec2 + 64), 11), "R02 09:05PM");
  EXPECT_NE(rec2[VrmManager::kRecordSize], 1);  // the free record
  // A new writer reads it back and goes on after the second title.
  VrmDiscWriter w;
  ASSERT_EQ(OpenWriter(w), S_OK);
  EXPECT_EQ(w.RangeStart(), uint64_t(VrmDiscWriter::kAreaSector + 384) * kSector);
  EXPECT_EQ(w.Manager().GetRecordCount(), 3u);
  // A chapter entry per recording, at each title's first sector.
  EXPECT_EQ(w.Manager().GetChapterEntrySector(0), 0u);
  EXPECT_EQ(w.Manager().GetChapterEntrySector(1), 192u);
}

TEST_F(VrmWriterTest, AnotherProfileOpensTheNextTitleSet) {
  AddDrive(kMediaDvdRam);
  ASSERT_EQ(Record("dvd_ntsc_ac3.mpg", 2).end, S_OK);  // SP
  ASSERT_EQ(Record("dvd_ntsc_mp2.mpg", 3).end, S_OK);  // EP
  ASSERT_EQ(Record("dvd_ntsc_ac3.mpg", 2).end, S_OK);  // SP again: set 1
  VrmDiscWriter w;
  ASSERT_EQ(OpenWriter(w), S_OK);
  VrmManager& m = w.Manager();
  EXPECT_EQ(m.GetTitleSetCount(), 2u);
  EXPECT_EQ(m.GetPictureSizeCode(1), 2);
  EXPECT_EQ(m.GetPictureSizeCode(2), 3);
  EXPECT_EQ(m.GetTitleSetOfTitle(1), 1u);
  EXPECT_EQ(m.GetTitleSetOfTitle(2), 2u);
  EXPECT_EQ(m.GetTitleSetOfTitle(3), 1u);
  EXPECT_FALSE(DiscFile("VIDEO_TS\\VTS_02_0.IFO").empty());
}

// The profile from the host's setting "DefaultODEProf", when the host set
// none: only the exact names count; a setting that cannot be read is the
// default profile, so recordings do not each open a title set of their own.
class VrmProfileTest : public VrmWriterTest {
 protected:
  void SetUp() override {
    VrmWriterTest::SetUp();
    Registry::Instance().Reset();
    unsetenv(kHostKeyVariable);
  }
  void TearDown() override {
    unsetenv(kHostKeyVariable);
    Registry::Instance().Reset();
    VrmWriterTest::TearDown();
  }
  // The profile a recording takes, and the disc's title sets after it.
  static uint32_t RecordedProfile(uint32_t* sets, uint32_t mode = 0xFFFFFFFFu) {
    VrmDiscWriter w;
    EXPECT_EQ(OpenWriter(w), S_OK);
    if (mode != 0xFFFFFFFFu) {
      EXPECT_EQ(w.SetRecordMode(&mode), S_OK);
    }
    EXPECT_EQ(w.BeginRecording(), S_OK);
    w.Seek(0, 1);
    EXPECT_EQ(Feed(w, ReadFixture("dvd_ntsc_ac3.mpg")), S_OK);
    const uint32_t profile = w.Profile();
    w.Finish();
    EXPECT_EQ(w.EndRecording(), S_OK);
    *sets = w.Manager().GetTitleSetCount();
    return profile;
  }
};

TEST_F(VrmProfileTest, TheHostSettingGivesTheProfile) {
  const char* kKey = "Software\\Quillotrex\\Recorder";
  struct Case {
    const char* what;
    bool variable;
    int type;  // 0 none, 1 REG_SZ, 2 REG_DWORD
    const char* text;
    uint32_t profile;
  };
  const Case cases[] = {
      {"EP", true, 1, "EP", 3},          {"LP", true, 1, "LP", 2},         {"SP", true, 1, "SP", 2},
      {"SP and a letter", true, 1, "SPX", 0}, {"another name", true, 1, "XP", 0}, {"empty", true, 1, "", 0},
      {"a number", true, 2, "", 0},       {"no value", true, 0, "", 0},     {"no variable", false, 1, "EP", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DriveTable::Instance().Reset();
    std::remove(Path("X.img").c_str());
    std::remove(Path("X.img.medium").c_str());
    Registry::Instance().Reset();
    if (c.variable) {
      ASSERT_EQ(setenv(kHostKeyVariable, kKey, 1), 0);
    } else {
      unsetenv(kHostKeyVariable);
    }
    if (c.type == 1) Registry::Instance().SetString(HKEY_LOCAL_MACHINE, kKey, "DefaultODEProf", c.text);
    if (c.type == 2) Registry::Instance().SetDword(HKEY_LOCAL_MACHINE, kKey, "DefaultODEProf", 3);
    AddDrive(kMediaDvdRam);
    uint32_t sets = 0;
    EXPECT_EQ(RecordedProfile(&sets), c.profile);
    // A second recording with the same setting joins the first one's set;
    // the host's own mode wins over the setting.
    EXPECT_EQ(RecordedProfile(&sets), c.profile);
    EXPECT_EQ(sets, 1u);
    EXPECT_EQ(RecordedProfile(&sets, c.profile == 2 ? 3 : 2), c.profile == 2 ? 3u : 2u);
    EXPECT_EQ(sets, 2u);
  }
}

// Set 3's picture size taken by a fourth profile (a disc recorded
// elsewhere): a recording that needs a fourth set takes nothing, and the
// sectors before the recording area, where set 3's IFO lies, stay.
TEST_F(VrmWriterTest, AFourthProfileIsRefusedAndTitleSetThreeKeepsItsIfo) {
  AddDrive(kMediaDvdRam);
  ASSERT_EQ(Record("dvd_ntsc_ac3.mpg", 2).end, S_OK);
  ASSERT_EQ(Record("dvd_ntsc_mp2.mpg", 3).end, S_OK);
  ASSERT_EQ(Record("dvd_ntsc_ac3.mpg", 0).end, S_OK);
  const uint64_t set3 = 0x3E00ull * kSector;
  std::vector<uint8_t> video = At(set3 + 0x200, 2);
  video[1] = uint8_t((video[1] & ~0x38) | 1 << 3);
  Patch(set3 + 0x200, video);
  const std::vector<uint8_t> before = At(set3, 0x200 * kSector);
  const std::vector<uint8_t> index = DiscFile("VIDEO_RM\\VIDEO_RM.IFO");
  Session s = Record("dvd_ntsc_mp2.mpg", 0);
  EXPECT_EQ(s.open, S_OK);
  EXPECT_EQ(s.write, E_FAIL);
  EXPECT_EQ(At(set3, 0x200 * kSector), before);
  EXPECT_EQ(DiscFile("VIDEO_RM\\VIDEO_RM.IFO"), index);
}

// A disc whose files do not hold together is refused before its device is
// opened: nothing of it changes, not even when the writer is closed.
TEST_F(VrmWriterTest, AnInconsistentFileRefusesTheDisc) {
  struct Case {
    const char* what;
    uint64_t address;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"record count past 49", VrmDiscWriter::kRmIfoAddress + VrmManager::kRecordCountAt, {200}},
      {"video manager tag", VrmDiscWriter::kVmgIfoAddress, {'X'}},
      {"title set tag", 0x3C00ull * kSector, {'X'}},
      {"title search table pointer past the file", VrmDiscWriter::kVmgIfoAddress + 0xC4, {0, 0, 0x10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DriveTable::Instance().Reset();
    std::remove(Path("X.img").c_str());
    std::remove(Path("X.img.medium").c_str());
    AddDrive(kMediaDvdRam);
    ASSERT_EQ(Record("dvd_ntsc_ac3.mpg").end, S_OK);
    Patch(c.address, c.bytes);
    DriveTable::Instance().Save('X');
    const std::vector<uint8_t> before = At(0, 0x4000 * kSector + 512 * kSector);
    {
      VrmDiscWriter w;
      EXPECT_EQ(OpenWriter(w), S_FALSE);
      EXPECT_FALSE(w.HasDevice());
      EXPECT_EQ(w.BeginRecording(), S_OK);
      EXPECT_EQ(w.Write(ReadFixture("dvd_ntsc_mp2.mpg").data(), kSector, 1), S_FALSE);
      EXPECT_EQ(w.EndRecording(), S_FALSE);
      EXPECT_EQ(w.Close(), S_OK);
    }
    DriveTable::Instance().Save('X');
    EXPECT_TRUE(At(0, before.size()) == before);
  }
}

TEST_F(VrmWriterTest, AStandardChangeWithinTheDiscIsRefused) {
  AddDrive(kMediaDvdRam);
  ASSERT_EQ(Record("dvd_ntsc_ac3.mpg").end, S_OK);
  const std::vector<uint8_t> index = DiscFile("VIDEO_RM\\VIDEO_RM.IFO");
  Session s = Record("dvd_pal_ac3.mpg");
  EXPECT_EQ(s.open, S_OK);
  EXPECT_EQ(s.write, S_FALSE);
  EXPECT_EQ(DiscFile("VIDEO_RM\\VIDEO_RM.IFO"), index);
}

// A DVD-Video disc without the recording manager's file: its titles are
// not the writer's to list, so the disc is refused and left as it was.
TEST_F(VrmWriterTest, ADvdVideoDiscWithoutTheManagerIsRefusedAndKept) {
  AddDrive(kMediaDvdRam);
  ASSERT_EQ(Record("dvd_ntsc_ac3.mpg").end, S_OK);
  {
    ComPtr<IDiscFileSystem> fs;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_DiscFileSystem, nullptr, 7, IID_IDiscFileSystem, fs.ReceiveVoid())));
    BStr drive = Drive();
    ASSERT_EQ(fs->Mount(drive.Get(), Index()), S_OK);
    for (const char16_t* name : {u"X:\\VIDEO_RM\\VIDEO_RM.IFO", u"X:\\VIDEO_RM\\VIDEO_RM.DAT", u"X:\\VIDEO_RM\\VIDEO_RM.BUP"}) {
      BStr path(name);
      ASSERT_EQ(fs->DeleteFile(path.Get()), S_OK);
    }
    ASSERT_EQ(fs->Unmount(), S_OK);
  }
  ASSERT_FALSE(DiscFile("VIDEO_TS\\VIDEO_TS.IFO").empty());
  DriveTable::Instance().Save('X');
  const std::vector<uint8_t> before = At(0, 0x4000 * kSector + 4096 * kSector);
  Session s = Record("dvd_ntsc_mp2.mpg");
  EXPECT_EQ(s.open, QTX_E_NOTPOSSIBLE);
  DriveTable::Instance().Save('X');
  EXPECT_TRUE(At(0, before.size()) == before);
}

// A stream whose navigation packs were left blank (ffmpeg's DVD muxer
// writes them so) names neither the frame rate nor the VOBU times: it is
// refused at its first pack, and the disc keeps what it held.
TEST_F(VrmWriterTest, AStreamWithBlankNavigationPacksIsRefused) {
  std::vector<uint8_t> blank = ReadFixture("dvd_ntsc_mp2.mpg");
  for (size_t at = 0; at + kSector <= blank.size(); at += kSector) {
    uint8_t* pack = blank.data() + at;
    if (!NavPackPatcher::IsNavPack(pack, kSector)) continue;
    std::fill(pack + kNavPciBodyOffset, pack + kNavDsiPacketOffset, 0);
    std::fill(pack + kNavDsiBodyOffset, pack + kSector, 0);
  }
  AddDrive(kMediaDvdRam);
  // On a blank disc nothing is written: the disc stays without a file system.
  Session first = Record(blank);
  EXPECT_EQ(first.write, S_FALSE);
  EXPECT_TRUE(DiscFile("VIDEO_RM\\VIDEO_RM.IFO").empty());
  // On a recorded disc its titles stay.
  ASSERT_EQ(Record("dvd_ntsc_ac3.mpg").end, S_OK);
  const std::vector<uint8_t> index = DiscFile("VIDEO_RM\\VIDEO_RM.IFO");
  const std::vector<uint8_t> vts = DiscFile("VIDEO_TS\\VTS_01_0.IFO");
  Session second = Record(blank);
  EXPECT_EQ(second.open, S_OK);
  EXPECT_EQ(second.write, S_FALSE);
  EXPECT_EQ(DiscFile("VIDEO_RM\\VIDEO_RM.IFO"), index);
  EXPECT_EQ(DiscFile("VIDEO_TS\\VTS_01_0.IFO"), vts);
}

// A program stream without navigation packs gives no cell and so no
// title: the recording is answered as failed, and the disc's files stay.
TEST_F(VrmWriterTest, AStreamWithoutNavigationPacksFailsAndLeavesTheDisc) {
  const std::vector<uint8_t> fixture = ReadFixture("dvd_ntsc_mp2.mpg");
  std::vector<uint8_t> plain;
  for (size_t at = 0; at + kSector <= fixture.size(); at += kSector)
    if (!NavPackPatcher::IsNavPack(fixture.data() + at, kSector))
      plain.insert(plain.end(), fixture.begin() + long(at), fixture.begin() + long(at + kSector));
  ASSERT_FALSE(plain.empty());
  AddDrive(kMediaDvdRam);
  ASSERT_EQ(Record("dvd_ntsc_ac3.mpg").end, S_OK);
  const std::vector<uint8_t> index = DiscFile("VIDEO_RM\\VIDEO_RM.IFO");
  Session s = Record(plain);
  EXPECT_EQ(s.open, S_OK);
  EXPECT_EQ(s.write, S_OK);
  EXPECT_EQ(s.end, E_FAIL);
  EXPECT_EQ(DiscFile("VIDEO_RM\\VIDEO_RM.IFO"), index);
  // An empty recording did nothing and fails nothing.
  EXPECT_EQ(Record(std::vector<uint8_t>()).end, S_OK);
}

// The recording manager lists at most 49 titles. With 48 on the disc the
// next recording takes the last record; the one after it would be written
// but never listed, so it is refused at its first pack and the disc stays.
TEST_F(VrmWriterTest, ARecordingPastTheLastTitleRecordIsRefused) {
  AddDrive(kMediaDvdRam);
  ASSERT_EQ(Record("dvd_ntsc_ac3.mpg").end, S_OK);
  VrmManager m;
  ASSERT_TRUE(ReadManager(&m));
  uint32_t next = m.GetNextFreeSector();
  for (int t = 2; t <= 48; ++t, next += 16) ASSERT_TRUE(m.AddTitle(next, next + 15, next + 15, 1, 1));
  std::vector<uint8_t> image(VrmManager::kImageSize);
  ASSERT_EQ(m.Serialize(image.data(), image.size()), image.size());
  ASSERT_EQ(DriveTable::Instance().WriteSectors('X', VrmDiscWriter::kRmIfoAddress / kSector, uint32_t(image.size()),
                                                image.data()),
            S_OK);
  SetNextWritable(VrmDiscWriter::kAreaSector + next);

  ASSERT_EQ(Record("dvd_ntsc_mp2.mpg").end, S_OK);
  ASSERT_TRUE(ReadManager(&m));
  EXPECT_EQ(m.GetRecordCount(), 49u);
  EXPECT_EQ(m.GetTitleKind(49), 1u);

  DriveTable::Instance().Save('X');
  const std::vector<uint8_t> before = At(0, 0x4000 * kSector);
  Session s = Record("dvd_ntsc_mp2.mpg");
  EXPECT_EQ(s.open, S_OK);
  EXPECT_EQ(s.write, S_FALSE);
  DriveTable::Instance().Save('X');
  EXPECT_TRUE(At(0, before.size()) == before);
}

TEST_F(VrmWriterTest, PropertiesTakeTheirRanges) {
  VrmDiscWriter w;
  struct Case {
    uint32_t value;
    HRESULT duration, mode;
  };
  for (const Case& c : {Case{0, E_INVALIDARG, S_OK}, Case{1, E_INVALIDARG, E_INVALIDARG}, Case{2, E_INVALIDARG, S_OK},
                        Case{3, S_OK, S_OK}, Case{120, S_OK, E_INVALIDARG}, Case{121, E_INVALIDARG, E_INVALIDARG},
                        Case{0xFFFFFFFFu, S_OK, E_INVALIDARG}}) {
    SCOPED_TRACE(c.value);
    uint32_t v = c.value;
    EXPECT_EQ(w.SetMaxDuration(&v), c.duration);
    EXPECT_EQ(w.SetRecordMode(&v), c.mode);
  }
  EXPECT_EQ(w.QueryMediaProperty(1, 2), S_OK);
}

// Format 1 (the option flag cleared) lists each title once.
TEST_F(VrmWriterTest, TheOptionFlagGivesTheSingleListing) {
  for (uint8_t flag : {1, 0}) {
    SCOPED_TRACE(int(flag));
    DriveTable::Instance().Reset();
    std::remove(Path("X.img").c_str());
    std::remove(Path("X.img.medium").c_str());
    AddDrive(kMediaDvdRam);
    VrmDiscWriter w;
    w.SetOptionFlag(flag);
    ASSERT_EQ(OpenWriter(w), S_OK);
    ASSERT_EQ(w.BeginRecording(), S_OK);
    w.Seek(0, 1);
    ASSERT_EQ(Feed(w, ReadFixture("dvd_ntsc_ac3.mpg")), S_OK);
    w.Finish();
    ASSERT_EQ(w.EndRecording(), S_OK);
    const std::vector<uint8_t> vmgi = DiscFile("VIDEO_TS\\VIDEO_TS.IFO");
    ASSERT_GE(vmgi.size(), 2048u);
    const uint32_t tt = bytes::GetBe32(vmgi.data() + 0xC4) * kSector;
    ASSERT_LT(tt + 2, vmgi.size());
    EXPECT_EQ(bytes::GetBe16(vmgi.data() + tt), flag ? 4 : 2);  // the title and the free record
  }
}

// The close's failures reach the host: the close answers them, the writer
// takes no more data and the graph hears EC_USERABORT; the disc keeps what
// it held.
class VrmCloseFailureTest : public VrmWriterTest {
 protected:
  void SetUp() override {
    VrmWriterTest::SetUp();
    events_ = std::make_unique<ProgressGraph>();
  }
  void TearDown() override {
    events_.reset();
    VrmWriterTest::TearDown();
  }
  HRESULT RecordWithSink(const std::string& fixture, bool* aborted) {
    VrmDiscWriter w;
    EXPECT_EQ(OpenWriter(w), S_OK);
    w.SetEventSink(events_->Sink());
    EXPECT_EQ(w.BeginRecording(), S_OK);
    w.Seek(0, 1);
    EXPECT_EQ(Feed(w, ReadFixture(fixture)), S_OK);
    w.Finish();
    const HRESULT hr = w.EndRecording();
    *aborted = w.Aborted();
    return hr;
  }
  bool HeardUserAbort() { return events_->Heard(EC_USERABORT); }
  std::unique_ptr<ProgressGraph> events_;
};

TEST_F(VrmCloseFailureTest, AFailedFileWriteIsAnsweredAndTheEarlierTitleStays) {
  AddDrive(kMediaDvdRam);
  ASSERT_EQ(Record("dvd_ntsc_ac3.mpg").end, S_OK);
  const std::vector<uint8_t> index = DiscFile("VIDEO_RM\\VIDEO_RM.IFO");
  DriveTable::Instance().InjectFailure("DiscFileSystem.WriteFile", E_ACCESSDENIED, 1);
  bool aborted = false;
  EXPECT_EQ(RecordWithSink("dvd_ntsc_mp2.mpg", &aborted), E_ACCESSDENIED);
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(HeardUserAbort());
  DriveTable::Instance().ClearFailures();
  EXPECT_EQ(DiscFile("VIDEO_RM\\VIDEO_RM.IFO"), index);
  VrmDiscWriter w;
  ASSERT_EQ(OpenWriter(w), S_OK);
  EXPECT_EQ(w.Manager().GetRecordCount(), 2u);
}

// A title set whose IFO would not fit its room fails the close before any
// file is written: the navigation files still describe the titles before.
TEST_F(VrmCloseFailureTest, AnImageThatDoesNotFitWritesNothing) {
  AddDrive(kMediaDvdRam);
  ASSERT_EQ(Record("dvd_ntsc_ac3.mpg").end, S_OK);
  const std::vector<uint8_t> vmgi = DiscFile("VIDEO_TS\\VIDEO_TS.IFO");
  const std::vector<uint8_t> index = DiscFile("VIDEO_RM\\VIDEO_RM.IFO");
  VrmDiscWriter w;
  ASSERT_EQ(OpenWriter(w), S_OK);
  w.SetEventSink(events_->Sink());
  ASSERT_EQ(w.BeginRecording(), S_OK);
  w.Seek(0, 1);
  ASSERT_EQ(Feed(w, ReadFixture("dvd_ntsc_mp2.mpg")), S_OK);
  // VOBUs enough to fill the 256 sectors of set 1's IFO area on their own.
  for (uint32_t i = 0; i < 131000; ++i) w.TitleSet(1).AddVobu(400 + i);
  w.Finish();
  EXPECT_EQ(w.EndRecording(), QTX_E_LIMIT);
  EXPECT_TRUE(w.Aborted());
  EXPECT_TRUE(HeardUserAbort());
  EXPECT_EQ(DiscFile("VIDEO_TS\\VIDEO_TS.IFO"), vmgi);
  EXPECT_EQ(DiscFile("VIDEO_RM\\VIDEO_RM.IFO"), index);
}

// A mount that fails for another reason than a missing file system never
// formats the disc: its files stay.
TEST_F(VrmCloseFailureTest, OnlyADiscWithoutAFileSystemIsFormatted) {
  AddDrive(kMediaDvdRam);
  ASSERT_EQ(Record("dvd_ntsc_ac3.mpg").end, S_OK);
  const std::vector<uint8_t> index = DiscFile("VIDEO_RM\\VIDEO_RM.IFO");
  DriveTable::Instance().EnableCallLog(true);
  // The first mount is the writer's Open, the second its close.
  DriveTable::Instance().InjectFailure("DiscFileSystem.Mount", E_DISK_CORRUPT, 2);
  bool aborted = false;
  EXPECT_EQ(RecordWithSink("dvd_ntsc_mp2.mpg", &aborted), E_DISK_CORRUPT);
  EXPECT_TRUE(HeardUserAbort());
  EXPECT_EQ(DriveTable::Instance().CountCalls("DiscFileSystem.Format("), 0u);
  DriveTable::Instance().ClearFailures();
  EXPECT_EQ(DiscFile("VIDEO_RM\\VIDEO_RM.IFO"), index);
}

// The button texts, as the menu renderer is given them.
class VrmButtonTextTest : public VrmWriterTest {
 protected:
  void SetUp() override {
    VrmWriterTest::SetUp();
    for (const char* name : {"background.bmp", "disc_ntsc.bmp", "disc_pal.bmp", "empty.bmp"})
      std::ofstream(bitmaps_.Path(name)) << "BM";
    ModuleFolder::SetOverride(bitmaps_.path());
    fake_ = std::make_unique<FakeMenuRenderer>();
    FakeMenuRenderer* f = fake_.get();
    ClassTable::Instance().Register(CLSID_MenuRenderer,
                                    [f](IUnknown*, REFIID iid, void** out) { return f->QueryInterface(iid, out); });
  }
  void TearDown() override {
    ClassTable::Instance().Reset();
    ModuleFolder::Reset();
    VrmWriterTest::TearDown();
  }
  ScratchFolder bitmaps_{"qtx-vrmbitmaps"};
  std::unique_ptr<FakeMenuRenderer> fake_;
};

TEST_F(VrmButtonTextTest, TheNewestTitleShowsItsTime) {
  AddDrive(kMediaDvdRam);
  ASSERT_EQ(Record("dvd_ntsc_ac3.mpg").end, S_OK);
  std::vector<std::string> titles;
  for (const std::string& t : fake_->itemTexts)
    if (t.find(" - SP") != std::string::npos) titles.push_back(t);
  ASSERT_EQ(titles.size(), 1u) << ::testing::PrintToString(fake_->itemTexts);
  EXPECT_EQ(titles[0], "R01 09:05PM\n00:00:03 - SP\nSun 12/27/2026");
}

TEST_F(VrmButtonTextTest, AnUnknownDayAndALongNameAreHeldInBounds) {
  AddDrive(kMediaDvdRam);
  ASSERT_EQ(Record("dvd_ntsc_ac3.mpg").end, S_OK);
  const uint64_t rec = VrmDiscWriter::kRmIfoAddress + VrmManager::kRecordsAt;
  // Day of the week 7 with December; a name length of 255 over 64 bytes of
  // name and a second name field without a terminator.
  Patch(rec + 9, {0xF2});
  Patch(rec + VrmManager::kNameLengthAt, {0xFF});
  Patch(rec + VrmManager::kNameAt, std::vector<uint8_t>(64, 'A'));
  Patch(rec + VrmManager::kSecondNameAt, std::vector<uint8_t>(64, 'B'));
  VrmDiscWriter w;
  ASSERT_EQ(OpenWriter(w), S_OK);
  EXPECT_EQ(w.MakeButtonText(1), std::string(64, 'A') + "\n00:00:03 - SP\n12/27/2026");
  EXPECT_EQ(w.MakeButtonText(0), "");
  EXPECT_EQ(w.MakeButtonText(3), "");
}

// Cells close after their VOBU count; the last VOBUs of a cell point
// nowhere past it. Navigation packs are fed one by one, without a disc.
class VrmNavPackTest : public VrmWriterTest {
 protected:
  // A navigation pack of the fixture with the VOBU's times, every search
  // entry pointing at a video VOBU.
  static std::vector<uint8_t> Pack(uint32_t start, uint32_t end) {
    std::vector<uint8_t> p = ReadFixture("dvd_ntsc_ac3.mpg");
    p.resize(kSector);
    bytes::PutBe32(p.data() + kNavPciBodyOffset + kPciVobuStartTime, start);
    bytes::PutBe32(p.data() + kNavPciBodyOffset + kPciVobuEndTime, end);
    for (int j = 0; j < kVobuSearchEntryCount; ++j)
      bytes::PutBe32(p.data() + kNavDsiBodyOffset + kDsiVobuSearchBodyOffset + 4 * j, 0x80000010u + uint32_t(j));
    return p;
  }
  static uint32_t Entry(const std::vector<uint8_t>& p, int j) {
    return bytes::GetBe32(p.data() + kNavDsiBodyOffset + kDsiVobuSearchBodyOffset + 4 * j);
  }
};

// Within ninety seconds of a three-minute maximum the next cell is cut to
// the VOBUs left: one here. Its only VOBU is also its last: every forward
// entry is none.
TEST_F(VrmNavPackTest, ACellOfFewerThanTenVobusPointsNowhereAhead) {
  VrmDiscWriter w;
  uint32_t minutes = 3;
  ASSERT_EQ(w.SetMaxDuration(&minutes), S_OK);
  constexpr uint32_t kVobu = 67000;
  for (uint32_t i = 0; i < VrmDiscWriter::kDefaultVobusPerCell; ++i) {
    std::vector<uint8_t> p = Pack(i * kVobu, (i + 1) * kVobu);
    ASSERT_EQ(w.HandleNavPack(p.data()), S_OK);
    // The first cell: only its last ten VOBUs lose forward entries.
    if (i == 100) {
      EXPECT_EQ(Entry(p, 1), 0x80000011u);
    }
    if (i == VrmDiscWriter::kDefaultVobusPerCell - 1) {
      EXPECT_EQ(Entry(p, 1), kVobuSearchNone);
    }
  }
  std::vector<uint8_t> p = Pack(240 * kVobu, 241 * kVobu);
  ASSERT_EQ(w.HandleNavPack(p.data()), S_OK);
  ASSERT_EQ(w.VobusPerCell(), 1u);
  for (int j = 1; j <= 19; ++j) EXPECT_EQ(Entry(p, j), kVobuSearchNone) << j;
  EXPECT_EQ(Entry(p, kSearchNextVobu), kVobuSearchNone);
  EXPECT_EQ(Entry(p, kSearchNextVideo), 0xBFFFFFFFu);
  // Its first VOBU has nothing of the cell behind it.
  EXPECT_EQ(Entry(p, kSearchPrevVobu + 1), kVobuSearchNone);
  // VOB 1, the reserved byte after it 0 (libdvdread checks it), cell 2.
  EXPECT_EQ(bytes::GetBe16(p.data() + kNavDsiBodyOffset + kDsiVobNumber), 1);
  EXPECT_EQ(p[kNavDsiBodyOffset + kDsiVobNumber + 2], 0);
  EXPECT_EQ(p[kNavDsiBodyOffset + kDsiCellNumber], 2);
}

}  // namespace
