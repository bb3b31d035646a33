// Discs recorded session by session by the DVD-Video disc writer and
// finalised by its worker (the first attempt failing on the device), judged
// by lsdvd, isoinfo, libdvdread and libdvdnav.
#include <gtest/gtest.h>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "components/IMenuRenderer.h"
#include "dvdvideo/writer/DiscWriterSessions.h"
#include "mpeg/NavPackPatcher.h"
#include "platform/ByteOrder.h"
#include "platform/Sleeper.h"
#include "support/DvdReadLogger.h"
#include "support/DvdnavPlayback.h"
#include "support/NavPackEdits.h"
#include "support/ReaderOutput.h"

namespace {

constexpr uint32_t kNavLbnAt = 0x40B;

class DiscWriterReaderTest : public DiscWriterSessions, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    DiscWriterSessions::SetUp();
    Sleeper::Instance().SetVirtual(true);
  }
  void TearDown() override {
    Sleeper::Instance().Reset();
    DiscWriterSessions::TearDown();
  }
  // A new writer's finalising, the nth device write of the job failing
  // when failingWrite is not 0.
  static void FinalizeAndWait(uint32_t failingWrite = 0) {
    DvdVideoDiscWriter w;
    ASSERT_EQ(OpenWriter(w), S_OK);
    if (failingWrite) DriveTable::Instance().InjectFailure("DiscDevice.WriteSectors", E_FAIL, failingWrite);
    ASSERT_EQ(w.Finalize(0), S_OK);
    while (w.Worker().HasWorker()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    DriveTable::Instance().ClearFailures();
  }
};

TEST_P(DiscWriterReaderTest, ThreeSessionsFinalisedAfterAFailureReadAndPlayAsADvd) {
  AddDisc(GetParam());
  RecordThree();
  // No menu renderer: the disc is finalised without a menu.
  ClassTable::Instance().SetFailure(CLSID_MenuRenderer, E_FAIL);
  // The first attempt fails while the video manager is written; the retry
  // of a new writer finalises the disc.
  FinalizeAndWait(2);
  FinalizeAndWait();
  DriveTable::Instance().Save('X');
  const std::string image = DriveTable::Instance().ImagePath('X');

  const std::string listing = Output("lsdvd -x '" + image + "'");
  const std::vector<double> lengths = TitleLengths(listing);
  ASSERT_EQ(lengths.size(), 3u) << listing;
  EXPECT_NEAR(lengths[0], 3.0, 0.2) << listing;
  EXPECT_NEAR(lengths[1], 3.0, 0.2) << listing;
  EXPECT_NEAR(lengths[2], 121.0, 1.0) << listing;

  const std::string files = Output("isoinfo -l -i '" + image + "'");
  EXPECT_NE(files.find("[   2304 00]  VIDEO_TS.IFO;1"), std::string::npos) << files;
  EXPECT_NE(files.find("[  12288 00]  VTS_01_0.IFO;1"), std::string::npos) << files;
  EXPECT_NE(files.find("[   2384 00]  VIDEO_TS.BUP;1"), std::string::npos) << files;
  EXPECT_EQ(files.find("VIDEO_TS.VOB"), std::string::npos) << files;

  // Every address of the cell and VOBU tables is a navigation pack that
  // names its own sector.
  DvdReadLogger log;
  DvdReaderPtr dvd = log.Open(image);
  ASSERT_TRUE(dvd);
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    ifo_handle_t* ifo = ifoOpen(dvd.get(), n);
    ASSERT_NE(ifo, nullptr);
    ASSERT_TRUE(ifoRead_C_ADT(ifo));
    ASSERT_TRUE(ifoRead_VOBU_ADMAP(ifo));
    std::vector<uint32_t> sectors;
    const c_adt_t* cells = ifo->vts_c_adt;
    const size_t cellCount = (cells->last_byte + 1 - C_ADT_SIZE) / sizeof(cell_adr_t);
    for (size_t i = 0; i < cellCount; ++i) sectors.push_back(cells->cell_adr_table[i].start_sector);
    const vobu_admap_t* map = ifo->vts_vobu_admap;
    for (size_t i = 0; i < (map->last_byte + 1 - VOBU_ADMAP_SIZE) / 4; ++i) sectors.push_back(map->vobu_start_sectors[i]);
    EXPECT_GT(sectors.size(), 2u);
    dvd_file_t* vob = DVDOpenFile(dvd.get(), n, DVD_READ_TITLE_VOBS);
    ASSERT_NE(vob, nullptr);
    std::vector<uint8_t> block(DVD_VIDEO_LB_LEN);
    for (uint32_t s : sectors) {
      ASSERT_EQ(DVDReadBlocks(vob, int(s), 1, block.data()), 1) << s;
      EXPECT_TRUE(NavPackPatcher::IsNavPack(block.data(), block.size())) << s;
      EXPECT_EQ(bytes::GetBe32(block.data() + kNavLbnAt), s);
    }
    DVDCloseFile(vob);
    ifoClose(ifo);
  }

  // Without a menu, first play leads through the titles in order; the
  // video manager's title menu chain then starts again at title 1.
  const DvdnavPlayback play = PlayThrough(image, 20000);
  ASSERT_GE(play.titles.size(), 4u);
  EXPECT_EQ(std::vector<int>(play.titles.begin(), play.titles.begin() + 4), (std::vector<int>{1, 2, 3, 1}));
}

TEST_P(DiscWriterReaderTest, WithTheRendererTheDiscStartsInItsThumbnailMenu) {
  AddDisc(GetParam());
  RecordThree();
  FinalizeAndWait();
  DriveTable::Instance().Save('X');
  const std::string image = DriveTable::Instance().ImagePath('X');
  const std::string files = Output("isoinfo -l -i '" + image + "'");
  ASSERT_NE(files.find("[   2384 00]  VIDEO_TS.VOB;1"), std::string::npos) << files;
  EXPECT_EQ(TitleLengths(Output("lsdvd '" + image + "'")).size(), 3u);
  // The menu VOB as the file system places it: its pages carry sub-pictures.
  unsigned vobBytes = 0;
  ASSERT_EQ(std::sscanf(files.substr(files.rfind('\n', files.find("VIDEO_TS.VOB"))).c_str(),
                        "\n---------- %*d %*d %*d %u", &vobBytes), 1) << files;
  const std::string vob = Path("menu.vob");
  Output("dd if='" + image + "' of='" + vob + "' bs=2048 skip=2384 count=" + std::to_string(vobBytes / kSector));
  EXPECT_NE(Output("ffprobe -v error -show_entries stream=codec_name -of csv '" + vob + "'").find("dvd_subtitle"),
            std::string::npos);
  // First play leads into the video manager's menu.
  dvdnav_logger_cb logger{&DvdnavTestLog};
  dvdnav_t* nav = nullptr;
  ASSERT_EQ(dvdnav_open2(&nav, nullptr, &logger, image.c_str()), DVDNAV_STATUS_OK);
  std::vector<uint8_t> block(DVD_VIDEO_LB_LEN);
  bool inMenu = false;
  for (int i = 0; i < 2000 && !inMenu; ++i) {
    int event = 0, len = 0;
    ASSERT_EQ(dvdnav_get_next_block(nav, block.data(), &event, &len), DVDNAV_STATUS_OK);
    inMenu = event == DVDNAV_NAV_PACKET && dvdnav_is_domain_vmgm(nav);
  }
  dvdnav_close(nav);
  EXPECT_TRUE(inMenu);
}

TEST_P(DiscWriterReaderTest, StreamsWithBlankNavigationPacksPlayThrough) {
  // As ffmpeg's DVD multiplexer writes them: every PCI and DSI field zero,
  // so that no pack says where its VOBU ends or the next begins. A
  // write-once disc cannot take the packs back once they are written.
  // The long one's first VOBU runs over 600 sectors (a GOP of a second at
  // the highest rate a DVD takes): its navigation packs 2-120 are left out.
  AddDisc(GetParam());
  std::vector<std::vector<uint8_t>> streams = ThreeStreams();
  std::vector<uint8_t> longVobu;
  size_t vobus = 0;
  for (size_t at = 0; at + kSector <= streams[2].size(); at += kSector) {
    const bool nav = NavPackPatcher::IsNavPack(&streams[2][at], kSector);
    vobus += nav;
    if (!nav || vobus < 2 || vobus > 120) longVobu.insert(longVobu.end(), &streams[2][at], &streams[2][at] + kSector);
  }
  streams[2] = longVobu;
  for (const std::vector<uint8_t>& s : streams) ASSERT_EQ(RecordSession(BlankNavPacks(s)), S_OK);
  ClassTable::Instance().SetFailure(CLSID_MenuRenderer, E_FAIL);
  FinalizeAndWait();
  DriveTable::Instance().Save('X');
  const DvdnavPlayback play = PlayThrough(DriveTable::Instance().ImagePath('X'), 20000);
  ASSERT_GE(play.titles.size(), 4u);
  EXPECT_EQ(std::vector<int>(play.titles.begin(), play.titles.begin() + 4), (std::vector<int>{1, 2, 3, 1}));
}

TEST_P(DiscWriterReaderTest, AStreamCutShortInAVobuPlaysToItsEnd) {
  // The last VOBU's navigation pack says it runs on past where the stream
  // stops (a damaged pack refused, an input cut short, a stop).
  AddDisc(GetParam());
  std::vector<uint8_t> cut = ReadFixture("dvd_ntsc_ac3.mpg");
  cut.resize(150 * kSector);
  ASSERT_FALSE(NavPackPatcher::IsNavPack(&cut[149 * kSector], kSector));
  ASSERT_EQ(RecordSession(cut), S_OK);
  ASSERT_EQ(RecordSession(ReadFixture("dvd_ntsc_mp2.mpg")), S_OK);
  ClassTable::Instance().SetFailure(CLSID_MenuRenderer, E_FAIL);
  FinalizeAndWait();
  DriveTable::Instance().Save('X');
  const DvdnavPlayback play = PlayThrough(DriveTable::Instance().ImagePath('X'), 20000);
  ASSERT_GE(play.titles.size(), 3u);
  EXPECT_EQ(std::vector<int>(play.titles.begin(), play.titles.begin() + 3), (std::vector<int>{1, 2, 1}));
}

TEST_P(DiscWriterReaderTest, ARecordingWithoutNavigationPacksLeavesTheDiscToTheNextOnes) {
  // No title comes of a program stream without navigation packs; on a
  // write-once disc its session is spent, and the next writer must still
  // find the titles before it.
  AddDisc(GetParam());
  const std::vector<uint8_t> filled = ReadFixture("dvd_ntsc_ac3.mpg");
  std::vector<uint8_t> bare;
  for (size_t at = 0; at + kSector <= filled.size(); at += kSector)
    if (!NavPackPatcher::IsNavPack(&filled[at], kSector)) bare.insert(bare.end(), &filled[at], &filled[at] + kSector);
  ASSERT_EQ(RecordSession(filled), S_OK);
  ASSERT_EQ(RecordSession(bare), S_OK);
  ASSERT_EQ(RecordSession(std::vector<uint8_t>()), S_OK);
  ASSERT_EQ(RecordSession(ReadFixture("dvd_ntsc_mp2.mpg")), S_OK);
  ClassTable::Instance().SetFailure(CLSID_MenuRenderer, E_FAIL);
  FinalizeAndWait();
  DriveTable::Instance().Save('X');
  const std::string listing = Output("lsdvd -x '" + DriveTable::Instance().ImagePath('X') + "'");
  EXPECT_EQ(TitleLengths(listing).size(), 2u) << listing;
  const DvdnavPlayback play = PlayThrough(DriveTable::Instance().ImagePath('X'), 20000);
  ASSERT_GE(play.titles.size(), 3u);
  EXPECT_EQ(std::vector<int>(play.titles.begin(), play.titles.begin() + 3), (std::vector<int>{1, 2, 1}));
}

TEST_P(DiscWriterReaderTest, TheFinalisedVolumeClosesWithASecondAnchor) {
  // Readers look for an anchor in the volume's last sector as well as at
  // 256: 7-Zip calls a volume without it damaged, udfinfo warns. The
  // closing block follows everything recorded (on a write-once disc the
  // link after the last track).
  AddDisc(GetParam());
  ASSERT_EQ(RecordSession(ReadFixture("dvd_ntsc_ac3.mpg")), S_OK);
  ASSERT_EQ(RecordSession(ReadFixture("dvd_ntsc_mp2.mpg")), S_OK);
  DriveMedium m;
  ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &m));
  const uint32_t used = std::max(m.RecordedEnd(), m.nextWritable);
  ClassTable::Instance().SetFailure(CLSID_MenuRenderer, E_FAIL);
  FinalizeAndWait();
  DriveTable::Instance().Save('X');
  const std::string image = DriveTable::Instance().ImagePath('X');
  const size_t sectors = Image().size() / kSector;
  EXPECT_EQ(sectors, used + 16u);

  const std::string listing = Output("{ 7z l '" + image + "'; echo \"exit $?\"; }");
  EXPECT_NE(listing.find("exit 0"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("Headers Error"), std::string::npos) << listing;
  EXPECT_NE(listing.find("VIDEO_TS/VTS_02_1.VOB"), std::string::npos) << listing;

  const std::string info = Output("{ udfinfo '" + image + "'; echo \"exit $?\"; }");
  EXPECT_NE(info.find("exit 0"), std::string::npos) << info;
  EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
  EXPECT_NE(info.find("start=" + std::to_string(sectors - 1) + ", blocks=1, type=ANCHOR"), std::string::npos) << info;

  // The ISO 9660 volume ends with the same sector.
  const std::string volume = Output("isoinfo -d -i '" + image + "'");
  EXPECT_NE(volume.find("Volume size is: " + std::to_string(sectors) + "\n"), std::string::npos) << volume;
  const std::string titles = Output("lsdvd -x '" + image + "'");
  EXPECT_EQ(TitleLengths(titles).size(), 2u) << titles;
}

INSTANTIATE_TEST_SUITE_P(Kinds, DiscWriterReaderTest, ::testing::Values(0x10u, 0x20u, 0x80u),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                           return "Media" + std::to_string(i.param);
                         });

}  // namespace
