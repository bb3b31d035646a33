// The DVD-Video disc writer session by session: where title sets, IFOs and
// the temporary VMGI go on the random-access and the write-once kinds, the
// discs it refuses before writing anything, and the navigation packs it
// places and patches.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dvdvideo/ifo/TempVmgi.h"
#include "dvdvideo/writer/DiscWriterSessions.h"
#include "dvdvideo/writer/DvdVideoDiscWriter.h"
#include "dvdvideo/writer/DvdVideoFinalizer.h"
#include "mpeg/NavPackPatcher.h"
#include "platform/ByteOrder.h"

namespace {

constexpr uint32_t kNavLbnAt = 0x40B;  // NV_PCK_LBN in the DSI packet

class DiscWriterTest : public DiscWriterSessions {
 protected:
  // The temporary VMGI the disc holds at a sector.
  bool ParseTempVmgi(uint32_t sector, TempVmgi* out) {
    const std::vector<uint8_t> b = ImageBytes(uint64_t(sector) * kSector, DvdVideoDiscWriter::kBlockBytes);
    return out->Parse(b.data(), b.size());
  }
  uint32_t TitleSetsFound() {
    DvdVideoDiscWriter w;
    EXPECT_EQ(OpenWriter(w), S_OK);
    return w.Directory().GetTitleSetCount();
  }
  void Damage(uint32_t sector) {
    std::vector<uint8_t> junk(DvdVideoDiscWriter::kBlockBytes, 0xA5);
    ASSERT_EQ(DriveTable::Instance().WriteSectors('X', sector, uint32_t(junk.size()), junk.data()), S_OK);
  }
};

struct KindCase {
  uint32_t media;
  bool sequential;
};

class DiscWriterKinds : public DiscWriterTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(DiscWriterKinds, ThreeSessionsLayTitleSetsOneAfterAnother) {
  AddDisc(GetParam().media);
  const std::vector<std::vector<uint8_t>> streams = ThreeStreams();
  std::vector<uint32_t> firstVobs;
  for (size_t i = 0; i < streams.size(); ++i) {
    EXPECT_EQ(TitleSetsFound(), i);
    uint32_t first = 0;
    ASSERT_EQ(RecordSession(streams[i], &first), S_OK);
    firstVobs.push_back(first);
  }
  DvdVideoDiscWriter w;
  ASSERT_EQ(OpenWriter(w), S_OK);
  TempVmgi& d = w.Directory();
  ASSERT_EQ(d.GetTitleSetCount(), 3u);
  // A new disc: the first title set's IFO area at 12288, its VOB at 12544.
  EXPECT_EQ(d.GetIfoStart(1), 12288u);
  EXPECT_EQ(firstVobs[0], 12544u);
  for (uint32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(d.GetVobStart(n), firstVobs[n - 1]);
    EXPECT_EQ(d.GetIfoStart(n), firstVobs[n - 1] - 256);
    // The VOB is the stream, the navigation packs patched in place.
    const std::vector<uint8_t>& in = streams[n - 1];
    EXPECT_EQ(d.GetVobSize(n), (in.size() + kSector - 1) / kSector);
    const std::vector<uint8_t> vob = ImageBytes(uint64_t(d.GetVobStart(n)) * kSector, in.size());
    ASSERT_EQ(vob.size(), in.size());
    size_t navPacks = 0;
    for (size_t at = 0; at + kSector <= in.size(); at += kSector) {
      if (NavPackPatcher::IsNavPack(in.data() + at, kSector)) {
        ++navPacks;
        // Every navigation pack names the sector it really lies at.
        EXPECT_EQ(bytes::GetBe32(vob.data() + at + kNavLbnAt), at / kSector) << "pack " << at / kSector;
      } else {
        EXPECT_EQ(std::memcmp(vob.data() + at, in.data() + at, kSector), 0) << "pack " << at / kSector;
      }
    }
    EXPECT_GT(navPacks, 0u);
    // IFO and BUP: the same whole blocks, the BUP right after the VOB.
    const uint32_t ifoBytes = d.GetIfoSectors(n) * kSector;
    ASSERT_GT(ifoBytes, 0u);
    const std::vector<uint8_t> ifo = ImageBytes(uint64_t(d.GetIfoStart(n)) * kSector, ifoBytes);
    EXPECT_EQ(std::memcmp(ifo.data(), "DVDVIDEO-VTS", 12), 0);
    EXPECT_EQ(ImageBytes(uint64_t(d.GetBupStart(n)) * kSector, ifoBytes), ifo);
    EXPECT_GE(d.GetBupStart(n), d.GetVobStart(n) + d.GetVobSize(n));
  }
  TempVmgi at;
  if (GetParam().sequential) {
    // Each title set's temporary VMGI lies 32 sectors before its VOB.
    ASSERT_TRUE(ParseTempVmgi(firstVobs[1] - 32, &at));
    EXPECT_EQ(at.GetTitleSetCount(), 2u);
    ASSERT_TRUE(ParseTempVmgi(firstVobs[2] - 32, &at));
    EXPECT_EQ(at.GetTitleSetCount(), 3u);
  } else {
    ASSERT_TRUE(ParseTempVmgi(DvdVideoDiscWriter::kTempVmgiSector, &at));
    EXPECT_EQ(at.GetTitleSetCount(), 3u);
    ASSERT_TRUE(ParseTempVmgi(DvdVideoDiscWriter::kTempVmgiCopySector, &at));
    EXPECT_EQ(at.GetTitleSetCount(), 3u);
    const std::vector<uint8_t> bitmap = ImageBytes(uint64_t(DvdVideoDiscWriter::kBitmapSector) * kSector, 12);
    EXPECT_EQ(std::string(bitmap.begin(), bitmap.end()), "TMP-SPACEBMP");
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DiscWriterKinds,
                         ::testing::Values(KindCase{0x10, true}, KindCase{0x20, false}, KindCase{0x80, false}),
                         [](const ::testing::TestParamInfo<KindCase>& i) {
                           return "Media" + std::to_string(i.param.media);
                         });

TEST_F(DiscWriterTest, ADamagedTemporaryVmgiIsReadFromItsCopy) {
  AddDisc(0x20);
  ASSERT_EQ(RecordSession(ReadFixture("dvd_ntsc_ac3.mpg")), S_OK);
  Damage(DvdVideoDiscWriter::kTempVmgiSector);
  EXPECT_EQ(TitleSetsFound(), 1u);
  // The next title set goes after the first, not over it.
  uint32_t first = 0;
  ASSERT_EQ(RecordSession(ReadFixture("dvd_ntsc_mp2.mpg"), &first), S_OK);
  EXPECT_GT(first, 12544u);
  EXPECT_EQ(TitleSetsFound(), 2u);
}

TEST_F(DiscWriterTest, BothCopiesDamagedOnADiscHoldingDataRefuseTheDiscWritingNothing) {
  AddDisc(0x20);
  ASSERT_EQ(RecordSession(ReadFixture("dvd_ntsc_ac3.mpg")), S_OK);
  Damage(DvdVideoDiscWriter::kTempVmgiSector);
  Damage(DvdVideoDiscWriter::kTempVmgiCopySector);
  DriveTable::Instance().Save('X');
  const std::vector<uint8_t> before = Image();
  DvdVideoDiscWriter w;
  EXPECT_EQ(OpenWriter(w), S_FALSE);
  EXPECT_FALSE(w.HasDevice());
  EXPECT_EQ(Image(), before);
}

TEST_F(DiscWriterTest, AFormattedDiscWithoutTemporaryVmgiIsTakenAsNew) {
  AddDisc(0x80);
  uint32_t first = 0;
  ASSERT_EQ(RecordSession(ReadFixture("dvd_ntsc_ac3.mpg"), &first), S_OK);
  EXPECT_EQ(first, 12544u);
}

TEST_F(DiscWriterTest, ADiscWithNinetyNineTitleSetsIsRefusedWritingNothing) {
  AddDisc(0x20);
  TempVmgi full;
  for (uint32_t n = 0; n < 99; ++n) {
    const uint32_t vob = 12544 + n * 1024;
    ASSERT_EQ(full.AddTitle(vob, vob + 99, vob + 99, 0, 256), n + 1);
  }
  std::vector<uint8_t> block(DvdVideoDiscWriter::kBlockBytes);
  ASSERT_GT(full.Serialise(block.data(), block.size(), 0), 0u);
  for (uint32_t s : {DvdVideoDiscWriter::kTempVmgiSector, DvdVideoDiscWriter::kTempVmgiCopySector})
    ASSERT_EQ(DriveTable::Instance().WriteSectors('X', s, uint32_t(block.size()), block.data()), S_OK);
  DriveTable::Instance().Save('X');
  const std::vector<uint8_t> before = Image();
  DriveTable::Instance().EnableCallLog(true);
  DvdVideoDiscWriter w;
  EXPECT_EQ(OpenWriter(w), S_FALSE);
  EXPECT_EQ(DriveTable::Instance().CountCalls("DiscDevice."), 0u);
  EXPECT_EQ(Image(), before);
}

TEST_F(DiscWriterTest, OnlyWholeNavigationPacksFlaggedAsSyncArePatched) {
  AddDisc(0x20);
  const std::vector<uint8_t> in = ReadFixture("dvd_ntsc_ac3.mpg");
  DvdVideoDiscWriter w;
  ASSERT_EQ(OpenWriter(w), S_OK);
  ASSERT_EQ(w.BeginRecording(), S_OK);
  // Every pack a sample and every sample flagged: only the navigation packs
  // are navigation packs; a navigation pack cut short is none either.
  std::vector<uint8_t> cut(in.begin(), in.begin() + 1000);
  ASSERT_TRUE(NavPackPatcher::IsNavPack(in.data(), kSector));
  ASSERT_EQ(w.Write(in.data(), kSector, 1), S_OK);
  ASSERT_EQ(w.Write(cut.data(), uint32_t(cut.size()), 1), S_OK);
  std::vector<uint8_t> padding(kSector - cut.size(), 0);
  ASSERT_EQ(w.Write(padding.data(), uint32_t(padding.size()), 0), S_OK);
  for (size_t at = kSector; at + kSector <= in.size(); at += kSector)
    ASSERT_EQ(w.Write(in.data() + at, kSector, 1), S_OK);
  const uint32_t first = w.FirstVobSector();
  w.Finish();
  ASSERT_EQ(w.EndRecording(), S_OK);
  EXPECT_EQ(ImageBytes(uint64_t(first + 1) * kSector, cut.size()), cut);
  const std::vector<uint8_t> vob = ImageBytes(uint64_t(first + 2) * kSector, in.size() - kSector);
  for (size_t at = kSector; at + kSector <= in.size(); at += kSector) {
    if (NavPackPatcher::IsNavPack(in.data() + at, kSector)) continue;
    EXPECT_EQ(std::memcmp(vob.data() + at - kSector, in.data() + at, kSector), 0) << "pack " << at / kSector;
  }
}

TEST_F(DiscWriterTest, ASecondOpenAndACloseWithoutRecordingChangeNothing) {
  AddDisc(0x10);
  ASSERT_EQ(RecordSession(ReadFixture("dvd_ntsc_ac3.mpg")), S_OK);
  DvdVideoDiscWriter w;
  ASSERT_EQ(OpenWriter(w), S_OK);
  // One recording per writer: a second Open on an open session does nothing.
  EXPECT_EQ(OpenWriter(w), S_FALSE);
  uint32_t code = 0;
  EXPECT_EQ(w.GetFormatCode(&code), S_OK);
  EXPECT_EQ(code, 1u);
  // Nothing recorded: closing writes no title.
  EXPECT_EQ(w.Close(), S_OK);
  EXPECT_EQ(TitleSetsFound(), 1u);
}

TEST_F(DiscWriterTest, ADiscWithoutATitleIsNotFinalised) {
  // It would be closed as a DVD of no title sets, which players refuse.
  AddDisc(0x10);
  const std::vector<uint8_t> before = Image();
  DvdVideoDiscWriter w;
  ASSERT_EQ(OpenWriter(w), S_OK);
  EXPECT_TRUE(FAILED(w.Finalize(0)));
  EXPECT_FALSE(w.Worker().HasWorker());
  EXPECT_EQ(w.Close(), S_OK);
  EXPECT_EQ(Image(), before);
}

}  // namespace

namespace {

TEST(DvdVideoFinalizerLayout, AVobOfOneGibibyteBecomesTwoPartsAfterTheManagerFiles) {
  TempVmgi d;
  const uint32_t vob = 12544, sectors = 0x80000;
  ASSERT_EQ(d.AddTitle(vob, vob + sectors - 1, vob + sectors - 1, 0, 256), 1u);
  d.SetIfoSectors(1, 16);
  const std::vector<DvdVideoFinalizer::FileExtent> files = DvdVideoFinalizer::Layout(d, 10240, 0);
  ASSERT_EQ(files.size(), 6u);
  EXPECT_EQ(files[0].path, "\\VIDEO_TS\\VIDEO_TS.IFO");
  // Without a menu the backup follows the VMGI's 80-sector buffer.
  EXPECT_EQ(files[1].path, "\\VIDEO_TS\\VIDEO_TS.BUP");
  EXPECT_EQ(files[1].start, 0x950u);
  EXPECT_EQ(files[2].path, "\\VIDEO_TS\\VTS_01_0.IFO");
  EXPECT_EQ(files[2].start, 12288u);
  EXPECT_EQ(files[3].path, "\\VIDEO_TS\\VTS_01_1.VOB");
  EXPECT_EQ(files[3].bytes, 0x7FF00u * 2048);
  EXPECT_EQ(files[4].path, "\\VIDEO_TS\\VTS_01_2.VOB");
  EXPECT_EQ(files[4].start, vob + 0x7FF00);
  EXPECT_EQ(files[4].bytes, 0x100u * 2048);
  EXPECT_EQ(files[5].path, "\\VIDEO_TS\\VTS_01_0.BUP");
  EXPECT_EQ(files[5].start, vob + sectors);
}

}  // namespace
