// A rewritable disc recorded by the recording-manager writer (two
// recordings, then one that overwrites inside the first title), its image
// read as a disc by lsdvd, libdvdread and libdvdnav.
#include <gtest/gtest.h>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "dvdvideo/writer/VrmSessions.h"
#include "mpeg/NavPackPatcher.h"
#include "platform/ByteOrder.h"
#include "support/DvdReadLogger.h"
#include "support/DvdnavPlayback.h"
#include "support/ReaderOutput.h"

namespace {

// The page button below the others: it turns to the next page.
int NextPageButton(const std::vector<btni_t>& buttons) {
  int found = 0;
  for (size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i].auto_action_mode && (!found || buttons[i].y_start > buttons[size_t(found - 1)].y_start))
      found = int(i + 1);
  return found;
}

class VrmReaderTest : public VrmSessions {
 protected:
  // The disc image as it stands, read the way a player reads a disc: its
  // own UDF reader finds the files.
  std::string Image() {
    DriveTable::Instance().Save('X');
    return DriveTable::Instance().ImagePath('X');
  }
  // libdvdread's warnings but for the two the format keeps (the free slots
  // of the fixed-slot cell table, the word at 0x2E of the VMGI_MAT).
  static std::vector<std::string> Unexpected(const DvdReadLogger& log) {
    std::vector<std::string> out;
    for (const std::string& p : log.Problems())
      if (p.find("cell_adr_table[i].start_sector < c_adt->cell_adr_table[i].last_sector") == std::string::npos &&
          p.find("vmgi_mat->zero_3 : 0x00000000010000") == std::string::npos)
        out.push_back(p);
    return out;
  }
  // From first play through the menu: the title that button n of the
  // button page plays.
  static int TitleOfButton(const std::string& folder, int n, size_t buttons) {
    DvdnavRemote remote(folder);
    if (!remote.RunToMenu()) return -1;
    for (int turns = 0; TitleButtons(remote.Buttons()).empty(); ++turns) {
      const int page = NextPageButton(remote.Buttons());
      if (turns == 4 || page == 0 || !remote.MoveTo(page) || !remote.RunToMenu()) return -2;
    }
    const std::vector<int> titles = TitleButtons(remote.Buttons());
    EXPECT_EQ(titles.size(), buttons);
    if (titles.size() < size_t(n) || !remote.MoveTo(titles[size_t(n - 1)]) || !remote.Activate()) return -3;
    return remote.RunToTitle();
  }
};

// Title `title` played from its start by libdvdnav until it leaves the
// title: the data blocks handed out (navigation packs not among them).
size_t BlocksOfTitle(const std::string& image, int title) {
  dvdnav_logger_cb cb{&DvdnavTestLog};
  dvdnav_t* nav = nullptr;
  if (dvdnav_open2(&nav, nullptr, &cb, image.c_str()) != DVDNAV_STATUS_OK) return 0;
  size_t blocks = 0;
  if (dvdnav_title_play(nav, title) == DVDNAV_STATUS_OK) {
    std::vector<uint8_t> block(DVD_VIDEO_LB_LEN);
    for (int i = 0; i < 1000000; ++i) {
      int event = 0, len = 0;
      if (dvdnav_get_next_block(nav, block.data(), &event, &len) != DVDNAV_STATUS_OK || event == DVDNAV_STOP) break;
      if (event == DVDNAV_BLOCK_OK) ++blocks;
      if (event == DVDNAV_STILL_FRAME) dvdnav_still_skip(nav);
      if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav);
      int32_t t = 0, part = 0;
      if (event == DVDNAV_CELL_CHANGE && dvdnav_current_title_info(nav, &t, &part) == DVDNAV_STATUS_OK && t != title)
        break;
    }
  }
  dvdnav_close(nav);
  return blocks;
}

// Program streams one after another in one recording: the first stream's
// last VOBU names no next one, and players go on to the next cell there, so
// a cell ends there and the title plays whole.
TEST_F(VrmReaderTest, ProgramStreamsOneAfterAnotherPlayWhole) {
  AddDrive(kMediaDvdRam);
  std::vector<uint8_t> stream = ReadFixture("dvd_ntsc_ac3.mpg");
  const std::vector<uint8_t> second = ReadFixture("dvd_ntsc_long.mpg");
  stream.insert(stream.end(), second.begin(), second.end());
  size_t dataPacks = 0;
  for (size_t at = 0; at + kSector <= stream.size(); at += kSector)
    if (!NavPackPatcher::IsNavPack(stream.data() + at, kSector)) ++dataPacks;
  ASSERT_EQ(Record(stream).end, S_OK);
  EXPECT_EQ(BlocksOfTitle(Image(), 1), dataPacks);
}

// A stream cut short inside a VOBU (an encoder stopped, a pipe closed):
// its last navigation pack names a VOBU end and VOBUs that were never
// written. The title still plays exactly its own packs, not on into the
// next title's sectors, nor into the middle of a stream joined to it.
TEST_F(VrmReaderTest, AStreamCutShortPlaysOnlyItsOwnPacks) {
  AddDrive(kMediaDvdRam);
  std::vector<uint8_t> cut = ReadFixture("dvd_ntsc_long.mpg");
  size_t lastNav = 0;
  for (size_t at = 0; at + kSector <= cut.size() / 2; at += kSector)
    if (NavPackPatcher::IsNavPack(cut.data() + at, kSector)) lastNav = at;
  ASSERT_GT(lastNav, 0u);
  cut.resize(lastNav + 40 * kSector);
  size_t dataPacks = 0;
  for (size_t at = 0; at + kSector <= cut.size(); at += kSector)
    if (!NavPackPatcher::IsNavPack(cut.data() + at, kSector)) ++dataPacks;
  ASSERT_EQ(Record(cut).end, S_OK);
  ASSERT_EQ(Record("dvd_ntsc_mp2.mpg").end, S_OK);
  EXPECT_EQ(BlocksOfTitle(Image(), 1), dataPacks);
  // Another stream joined to the cut one in the same recording starts a
  // cell of its own, and the title plays both whole.
  std::vector<uint8_t> joined = cut;
  const std::vector<uint8_t> next = ReadFixture("dvd_ntsc_ac3.mpg");
  joined.insert(joined.end(), next.begin(), next.end());
  for (size_t at = 0; at + kSector <= next.size(); at += kSector)
    if (!NavPackPatcher::IsNavPack(next.data() + at, kSector)) ++dataPacks;
  ASSERT_EQ(Record(joined).end, S_OK);
  EXPECT_EQ(BlocksOfTitle(Image(), 3), dataPacks);
}

// One title set per profile: each set's video attributes give players the
// picture size of its recordings (full width, 352 wide, 352 x 240).
TEST_F(VrmReaderTest, EachTitleSetNamesItsPictureSize) {
  AddDrive(kMediaDvdRam);
  for (uint32_t mode : {0u, 2u, 3u}) ASSERT_EQ(Record("dvd_ntsc_mp2.mpg", mode).end, S_OK) << mode;
  DvdReadLogger log(false);
  DvdReaderPtr dvd = log.Open(Image());
  ASSERT_TRUE(dvd);
  const unsigned expected[3] = {0, 2, 3};  // libdvdread's picture_size: 720, 352 x 480, 352 x 240
  for (int set = 1; set <= 3; ++set) {
    ifo_handle_t* ifo = ifoOpen(dvd.get(), set);
    ASSERT_NE(ifo, nullptr) << set;
    EXPECT_EQ(unsigned(ifo->vtsi_mat->vts_video_attr.picture_size), expected[set - 1]) << "title set " << set;
    EXPECT_EQ(unsigned(ifo->vtsi_mat->vts_video_attr.bit_rate), 0u) << "title set " << set;
    ifoClose(ifo);
  }
  // lsdvd prints the sizes (it gives 352 x 240 as 352 x 480 too).
  const std::string listing = Output("lsdvd -x '" + Image() + "'");
  EXPECT_NE(listing.find("VTS: 02, TTN: 01, FPS: 29.97, Format: NTSC, Aspect ratio: 4/3, Width: 352, Height: 480"),
            std::string::npos)
      << listing;
}

TEST_F(VrmReaderTest, TwoRecordingsAndAnOverwriteReadAndPlayAsADvd) {
  AddDrive(kMediaDvdRam);
  ASSERT_EQ(Record("dvd_ntsc_long.mpg").end, S_OK);
  ASSERT_EQ(Record("dvd_ntsc_mp2.mpg").end, S_OK);
  const std::string two = Image();
  for (int n = 1; n <= 2; ++n) EXPECT_EQ(TitleOfButton(two, n, 2), n) << "button " << n;
  // The third recording starts 16 sectors into the first title: it takes
  // the first title's one cell, whose head stays as a title without cells.
  SetNextWritable(VrmDiscWriter::kAreaSector + 16);
  ASSERT_EQ(Record("dvd_ntsc_ac3.mpg").end, S_OK);
  const std::string folder = Image();

  // Four records (the head, the new title, the second title, the free
  // record), each listed twice.
  const std::string listing = Output("lsdvd -x '" + folder + "'");
  const std::vector<double> lengths = TitleLengths(listing);
  ASSERT_EQ(lengths.size(), 8u) << listing;
  const double expected[4] = {1.0, 3.0, 3.0, 1.0};
  for (size_t t = 0; t < 8; ++t) EXPECT_NEAR(lengths[t], expected[t % 4], 0.2) << "title " << t + 1 << listing;

  // Every cell and VOBU address is a navigation pack that names its sector.
  DvdReadLogger log(false);
  DvdReaderPtr dvd = log.Open(folder);
  ASSERT_TRUE(dvd);
  ifo_handle_t* ifo = ifoOpen(dvd.get(), 1);
  ASSERT_NE(ifo, nullptr);
  ASSERT_NE(ifo->vts_c_adt, nullptr);
  ASSERT_NE(ifo->vts_vobu_admap, nullptr);
  std::vector<uint32_t> sectors;
  const c_adt_t* cells = ifo->vts_c_adt;
  for (size_t i = 0; i < (cells->last_byte + 1 - C_ADT_SIZE) / sizeof(cell_adr_t); ++i)
    if (cells->cell_adr_table[i].last_sector != 0) sectors.push_back(cells->cell_adr_table[i].start_sector);
  EXPECT_EQ(sectors, (std::vector<uint32_t>{1168, 16}));
  const vobu_admap_t* map = ifo->vts_vobu_admap;
  for (size_t i = 0; i < (map->last_byte + 1 - VOBU_ADMAP_SIZE) / 4; ++i) sectors.push_back(map->vobu_start_sectors[i]);
  dvd_file_t* vob = DVDOpenFile(dvd.get(), 1, DVD_READ_TITLE_VOBS);
  ASSERT_NE(vob, nullptr);
  std::vector<uint8_t> block(DVD_VIDEO_LB_LEN);
  for (uint32_t s : sectors) {
    // The first title's head keeps its VOBU; those under the new title
    // are gone from the map.
    if (s == 0) continue;
    ASSERT_EQ(DVDReadBlocks(vob, int(s), 1, block.data()), 1) << s;
    EXPECT_TRUE(NavPackPatcher::IsNavPack(block.data(), block.size())) << s;
    EXPECT_EQ(bytes::GetBe32(block.data() + kNavDsiBodyOffset + kDsiLogicalBlock), s);
  }
  DVDCloseFile(vob);
  ifoClose(ifo);
  EXPECT_TRUE(Unexpected(log).empty()) << ::testing::PrintToString(Unexpected(log));

  // First play leads to the menu; the n-th title button plays title n (the
  // first title's head has no cells left to play).
  for (int n = 2; n <= 3; ++n) EXPECT_EQ(TitleOfButton(folder, n, 3), n) << "button " << n;
}

}  // namespace
