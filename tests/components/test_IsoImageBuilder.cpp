// IsoImageBuilder: the sectors it writes and those it leaves, the volume
// size per flags, the UDF bridge read back by our reader, its calls in the
// call log and failing by name.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "components/ComponentsFixture.h"
#include "components/IIsoImageBuilder.h"
#include "components/UdfReader.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"

namespace {

constexpr uint32_t kSector = 2048;
// Buffers are filled with this before a build, so a sector that still holds nothing else was left
// alone.
constexpr uint8_t kFill = 0xA5;

class IsoImageBuilderTest : public ComponentsTest {
 protected:
  // Returns null when creation fails, so callers check the result before use. The checks are
  // EXPECT because a fatal gtest assertion cannot be used in a function that returns a value. The
  // label is widened one char at a time, which is right for ASCII only.
  ComPtr<IIsoImageBuilder> NewBuilder(uint32_t flags, const std::string& label, uint32_t sectors) {
    ComPtr<IIsoImageBuilder> b;
    EXPECT_EQ(CoCreateInstance(CLSID_IsoImageBuilder, nullptr, 7, IID_IIsoImageBuilder, b.ReceiveVoid()), S_OK);
    if (b) {
      BStr l(std::u16string(label.begin(), label.end()).c_str());
      EXPECT_EQ(b->Init(flags, l.Get(), sectors), S_OK);
    }
    return b;
  }
  // AddFile has to come first, since SetExtent refuses a path that was never added. The first
  // failure is returned, so a test sees which code stopped it.
  static HRESULT Add(IIsoImageBuilder* b, const std::u16string& path, uint32_t kind, uint32_t start, uint32_t bytes) {
    BStr p(path.c_str());
    HRESULT hr = b->AddFile(p.Get(), kind);
    if (FAILED(hr)) return hr;
    const IsoExtent e{start, bytes, 1};
    return b->SetExtent(p.Get(), 1, &e);
  }
  static bool SectorIs(const std::vector<uint8_t>& buf, uint32_t sector, uint8_t value) {
    for (uint32_t i = 0; i < kSector; ++i)
      if (buf[size_t(sector) * kSector + i] != value) return false;
    return true;
  }
  // Reads the little-endian half of the volume space size, at byte 80 of the primary volume
  // descriptor in sector 16.
  static uint32_t VolumeSize(const std::vector<uint8_t>& buf) { return bytes::GetLe32(buf.data() + 16 * kSector + 80); }
};

TEST_F(IsoImageBuilderTest, BuildWritesOnlyItsOwnSectors) {
  struct Case {
    uint32_t flags, built, recordsEnd;
  };
  // The DVD build may use its whole 704 sectors, so only the guard sector is checked after it. The
  // CD build covers 512 but keeps its records below 150, so sectors 150 to 512 must all keep the
  // fill.
  for (const Case& c : {Case{kIsoFlagsDvdVideo, 704, 704}, Case{kIsoFlagsCd, 512, 150}}) {
    SCOPED_TRACE(c.flags);
    auto b = NewBuilder(c.flags, "LABEL", c.flags == kIsoFlagsCd ? 333748 : 4000);
    ASSERT_TRUE(b);
    BStr audio(u"\\AUDIO_TS");
    ASSERT_EQ(b->AddDirectory(audio.Get()), S_OK);
    ASSERT_EQ(Add(b.Get(), u"\\VIDEO_TS\\VIDEO_TS.IFO", 0, 2304, 12288), S_OK);
    ASSERT_EQ(Add(b.Get(), u"\\VCD\\INFO.VCD", 4, 150, 2048), S_OK);  // what the caller put there stays
    // One sector more than it builds: the guard after the buffer stays too.
    std::vector<uint8_t> buf(size_t(c.built + 1) * kSector, kFill);
    ASSERT_EQ(b->Build(buf.data()), S_OK);
    for (uint32_t s = 0; s < 16; ++s) EXPECT_TRUE(SectorIs(buf, s, kFill)) << s;
    for (uint32_t s = c.recordsEnd; s <= c.built; ++s) EXPECT_TRUE(SectorIs(buf, s, kFill)) << s;
    // Byte 0 of a volume descriptor is its type; the standard identifier follows it.
    EXPECT_EQ(std::memcmp(buf.data() + 16 * kSector + 1, "CD001", 5), 0);
    EXPECT_FALSE(SectorIs(buf, 17, kFill));  // the terminator
    if (c.flags == kIsoFlagsDvdVideo) {
      // The bridge reads back with the file at its sector.
      UdfTree tree;
      UdfReader::Volume volume;
      std::string error;
      // The guard sector is kept out of the size, so the reader sees exactly what was built.
      ASSERT_TRUE(UdfReader::ReadBuffer(buf.data(), size_t(c.built) * kSector, &tree, &volume, &error)) << error;
      EXPECT_EQ(tree.label, "LABEL");
      EXPECT_EQ(volume.recognitionSector, 18u);
      // UDF block addresses count up from the start of the partition, so a file at sector 2304 can
      // be reached only if the partition begins no later.
      EXPECT_LE(volume.partitionStart, 2304u);
      // Looked up in lower case although it was added in upper case: the tree's search ignores
      // case.
      const UdfTree::Node* ifo = tree.Find("video_ts/video_ts.ifo");
      ASSERT_TRUE(ifo);
      ASSERT_EQ(ifo->extents.size(), 1u);
      EXPECT_EQ(ifo->extents[0].sector, 2304u);
      EXPECT_EQ(ifo->extents[0].bytes, 12288u);
      ASSERT_TRUE(tree.Find("AUDIO_TS"));
      EXPECT_TRUE(tree.Find("AUDIO_TS")->directory);
    }
  }
}

// The dates are local times: they carry the zone's distance from UTC, or
// every reader shows them hours off.
TEST_F(IsoImageBuilderTest, DatesCarryTheLocalZone) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the string getenv returned. Afterwards the old pointer is
  // only tested for null.
  const std::string saved = old ? old : "";
  // Five hours west of UTC with no daylight saving rule, so a July date keeps the same offset.
  setenv("TZ", "EST5", 1);
  tzset();
  Clock::Instance().SetFixed(2024, 7, 1, 20, 15, 0);
  auto b = NewBuilder(kIsoFlagsCd, "Zone", 333748);
  std::vector<uint8_t> buf(size_t(kIsoCdSectors) * kSector, 0);
  // The steps are chained into one flag instead of asserted, because a failed ASSERT would return
  // before the clock and the time zone are put back, and later tests would run with both changed.
  const bool built = b && Add(b.Get(), u"\\Zone\\Zone01.avi", 0, 512, 5000) == S_OK && b->Build(buf.data()) == S_OK;
  Clock::Instance().Reset();
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  ASSERT_TRUE(built);
  const uint8_t* pvd = buf.data() + 16 * kSector;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 813), 16), "2024070120150000");
  // The zone is a signed count of quarter hours: five hours west is -5 * 4 = -20. It follows the
  // 16 digits of the date.
  EXPECT_EQ(int8_t(pvd[813 + 16]), -20);  // creation date
  EXPECT_EQ(int8_t(pvd[830 + 16]), -20);  // modification date
  EXPECT_EQ(pvd[847 + 16], 0);            // expiration: not given
  // The root directory record begins at byte 156 of the descriptor and its date at byte 18 of the
  // record. That date is binary, one byte a field: the hour is the fourth and the zone the
  // seventh.
  EXPECT_EQ(pvd[156 + 18 + 3], 20);       // the root record's hour
  EXPECT_EQ(int8_t(pvd[156 + 18 + 6]), -20);
}

TEST_F(IsoImageBuilderTest, VolumeSizeFollowsTheFlags) {
  struct Case {
    uint32_t flags, given, lastEnd, expected;
  };
  const Case cases[] = {
      {kIsoFlagsDvdVideo, 50000, 13000, 50000},  // the disc's size covers the files
      {kIsoFlagsDvdVideo, 12000, 13000, 13000},  // the last extent's end is larger
      {kIsoFlagsCd, 333748, 9000, 9000},        // a CD volume ends with its last file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    auto b = NewBuilder(c.flags, "V", c.given);
    ASSERT_TRUE(b);
    ASSERT_EQ(Add(b.Get(), u"\\A\\FIRST.DAT", 0, 2304, 2048), S_OK);
    // The length is 100 bytes short of ten sectors, so it must be rounded up to end at lastEnd.
    // For 13000 the file starts at 12990; rounding down would end it at 12999.
    ASSERT_EQ(Add(b.Get(), u"\\A\\LAST.DAT", 0, c.lastEnd - 10, 10 * kSector - 100), S_OK);
    std::vector<uint8_t> buf(size_t(kIsoDvdVideoSectors) * kSector, 0);
    ASSERT_EQ(b->Build(buf.data()), S_OK);
    EXPECT_EQ(VolumeSize(buf), c.expected);
  }
}

TEST_F(IsoImageBuilderTest, ArgumentsPathsAndStates) {
  ComPtr<IIsoImageBuilder> b;
  ASSERT_EQ(CoCreateInstance(CLSID_IsoImageBuilder, nullptr, 7, IID_IIsoImageBuilder, b.ReceiveVoid()), S_OK);
  std::vector<uint8_t> buf(size_t(kIsoDvdVideoSectors) * kSector, 0);
  BStr label(u"L"), dir(u"\\VIDEO_TS"), file(u"\\video_ts\\VIDEO_TS.IFO"), other(u"/VIDEO_TS/video_ts.ifo");
  // Nothing but Init is accepted on a new builder.
  EXPECT_EQ(b->Build(buf.data()), E_UNEXPECTED);
  EXPECT_EQ(b->AddDirectory(dir.Get()), E_UNEXPECTED);
  EXPECT_EQ(b->Init(0x123, label.Get(), 1000), E_INVALIDARG);
  // The refused Init above does not spoil the object; a valid one still works.
  ASSERT_EQ(b->Init(kIsoFlagsCd, label.Get(), 1000), S_OK);
  EXPECT_EQ(b->AddFile(file.Get(), 3), E_INVALIDARG);
  const IsoExtent e{600, 2048, 1};
  EXPECT_EQ(b->SetExtent(file.Get(), 1, &e), MakeHr(0x80070002u));  // never added
  ASSERT_EQ(b->AddDirectory(dir.Get()), S_OK);
  ASSERT_EQ(b->AddFile(file.Get(), 0), S_OK);
  // Backslashes or slashes, any case: the same file.
  EXPECT_EQ(b->SetExtent(other.Get(), 1, &e), S_OK);
  EXPECT_EQ(b->SetExtent(other.Get(), 2, &e), E_INVALIDARG);
  EXPECT_EQ(b->SetExtent(other.Get(), 1, nullptr), E_POINTER);
  // The CD bound: no extent past it.
  const IsoExtent past{999, 4096, 1};
  // From sector 999, 4096 bytes take two sectors and end at 1001, past the 1000 given to Init.
  EXPECT_EQ(b->SetExtent(other.Get(), 1, &past), QTX_E_LIMIT);
  // A folder is not a file, nor a file a folder.
  EXPECT_EQ(b->AddFile(dir.Get(), 0), E_INVALIDARG);
  EXPECT_EQ(b->AddDirectory(file.Get()), E_INVALIDARG);
  EXPECT_EQ(b->Build(nullptr), E_POINTER);
  ASSERT_EQ(b->Build(buf.data()), S_OK);
  // The extent from 600 with one sector ends at 601. The refused SetExtent calls therefore left
  // the accepted extent as it was.
  EXPECT_EQ(VolumeSize(buf), 601u);
}

TEST_F(IsoImageBuilderTest, TooManyRecordsFailAndLeaveTheBufferAlone) {
  // The CD's records must stay in sectors 16-149.
  auto b = NewBuilder(kIsoFlagsCd, "many", 333748);
  ASSERT_TRUE(b);
  // Adding never fails here: the lack of room shows only in Build, which has 134 sectors for all
  // the records.
  for (uint32_t i = 0; i < 2000; ++i) {
    const std::string name = "\\Movie\\A recording with a long name " + std::to_string(i) + ".avi";
    ASSERT_EQ(Add(b.Get(), std::u16string(name.begin(), name.end()), 0, 512 + i, 100), S_OK);
  }
  std::vector<uint8_t> buf(size_t(kIsoCdSectors) * kSector, kFill);
  EXPECT_EQ(b->Build(buf.data()), QTX_E_LIMIT);
  // Build must find out that the records do not fit before it writes its first sector, or the
  // descriptors from sector 16 on would already have replaced the fill.
  for (uint32_t s = 0; s < kIsoCdSectors; ++s) ASSERT_TRUE(SectorIs(buf, s, kFill)) << s;
}

TEST_F(IsoImageBuilderTest, LabelsNeverMakeABuildFail) {
  // Empty, longer than the 32-byte identifier field, beyond ASCII with a surrogate pair, and full
  // of separators and punctuation.
  const std::u16string labels[] = {u"", std::u16string(300, u'x'), u"Caf\u00e9 \u65e5\u672c \U0001F3A5", u"a/b\\c:*?"};
  for (uint32_t flags : {kIsoFlagsDvdVideo, kIsoFlagsCd}) {
    for (const std::u16string& l : labels) {
      ComPtr<IIsoImageBuilder> b;
      ASSERT_EQ(CoCreateInstance(CLSID_IsoImageBuilder, nullptr, 7, IID_IIsoImageBuilder, b.ReceiveVoid()), S_OK);
      BStr label(l.c_str());
      ASSERT_EQ(b->Init(flags, label.Get(), 333748), S_OK);
      ASSERT_EQ(Add(b.Get(), u"\\D\\F.DAT", 0, 3000, 2048), S_OK);
      std::vector<uint8_t> buf(size_t(kIsoDvdVideoSectors) * kSector, 0);
      EXPECT_EQ(b->Build(buf.data()), S_OK) << WideToAnsi(label.Get());
    }
  }
  // In the d-characters of the volume identifier a character beyond ASCII
  // is one '_', whatever its length in UTF-8.
  auto b = NewBuilder(kIsoFlagsCd, "", 333748);
  ASSERT_TRUE(b);
  BStr label(u"Caf\u00e9 \u65e5\U0001F3A5!");
  // A second Init replaces the empty label given through NewBuilder, which could not widen these
  // characters correctly.
  ASSERT_EQ(b->Init(kIsoFlagsCd, label.Get(), 333748), S_OK);
  ASSERT_EQ(Add(b.Get(), u"\\F\u00c9.DAT", 0, 3000, 2048), S_OK);
  std::vector<uint8_t> buf(size_t(kIsoCdSectors) * kSector, 0);
  ASSERT_EQ(b->Build(buf.data()), S_OK);
  // "Caf" is upper-cased, then the accented letter, the space, the ideograph, the emoji and the
  // "!" give one '_' each, though the emoji is two UTF-16 units. That makes 8 characters, padded
  // with 24 spaces to 32.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.data()) + 16 * kSector + 40, 32),
            "CAF_____" + std::string(24, ' '));
}

TEST_F(IsoImageBuilderTest, CallsAreLoggedAndFailByName) {
  DriveTable& table = DriveTable::Instance();
  // Turned on before the builder is made, so that its Init is in the log. Creation itself adds no
  // entry.
  table.EnableCallLog(true);
  auto b = NewBuilder(kIsoFlagsDvdVideo, "LOGGED", 5000);
  ASSERT_TRUE(b);
  ASSERT_EQ(Add(b.Get(), u"\\VIDEO_TS\\VIDEO_TS.IFO", 0, 2304, 4096), S_OK);
  table.InjectFailure("IsoImageBuilder.Build", E_FAIL, 1);
  std::vector<uint8_t> buf(size_t(kIsoDvdVideoSectors) * kSector, 0);
  EXPECT_EQ(b->Build(buf.data()), E_FAIL);
  // A build that ran would have put the primary descriptor here.
  EXPECT_TRUE(SectorIs(buf, 16, 0));  // the failed call wrote nothing
  EXPECT_EQ(b->Build(buf.data()), S_OK);
  const std::vector<std::string> expected = {
      "IsoImageBuilder.Init(768, LOGGED, 5000)",
      "IsoImageBuilder.AddFile(\\VIDEO_TS\\VIDEO_TS.IFO, 0)",
      "IsoImageBuilder.SetExtent(\\VIDEO_TS\\VIDEO_TS.IFO, 1, 2304, 4096, 1)",
      "IsoImageBuilder.Build()",
      "IsoImageBuilder.Build()",
  };
  // Build is listed twice, since the call that failed by injection is logged like the one that
  // succeeded. Flags and sectors are logged in decimal.
  EXPECT_EQ(table.CallLog(), expected);
  // Creation fails through the class table.
  ClassTable::Instance().SetFailure(CLSID_IsoImageBuilder, E_OUTOFMEMORY);
  ComPtr<IIsoImageBuilder> none;
  EXPECT_EQ(CoCreateInstance(CLSID_IsoImageBuilder, nullptr, 7, IID_IIsoImageBuilder, none.ReceiveVoid()),
            E_OUTOFMEMORY);
}

}  // namespace
