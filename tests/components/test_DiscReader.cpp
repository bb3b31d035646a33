#include <filesystem>
#include <fstream>

#include "components/ComponentsFixture.h"
#include "components/IDiscReader.h"
#include "components/ImageFolder.h"

namespace {

// The empty Form 2 sector that ends a closed track of an image folder:
// sub-header (file = track number - 1, channel 0, submode 0x60, coding 0)
// twice, then zeros.
std::vector<uint8_t> EmptySector(uint8_t fileNumber) {
  std::vector<uint8_t> s(2332, 0);
  for (int copy = 0; copy < 2; ++copy) {
    s[4 * copy] = fileNumber;
    s[4 * copy + 2] = 0x60;
  }
  return s;
}

class DiscReaderTest : public ComponentsTest {
 protected:
  // Track file k of a disc folder: the data written, then the link sectors.
  static void ExpectTrackFile(const std::string& path, const std::vector<uint8_t>& data, uint32_t link,
                              uint8_t fileNumber) {
    SCOPED_TRACE(path);
    const auto file = FileBytes(path, 0, 1u << 24);
    ASSERT_EQ(file.size(), data.size() + size_t(link) * 2332);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin()));
    const auto empty = EmptySector(fileNumber);
    for (uint32_t i = 0; i < link; ++i)
      ASSERT_TRUE(std::equal(empty.begin(), empty.end(), file.begin() + data.size() + size_t(i) * 2332))
          << "link sector " << i;
  }
};

ComPtr<IDiscReader> NewReader() {
  ComPtr<IDiscReader> r;
  EXPECT_EQ(CoCreateInstance(CLSID_DiscReader, nullptr, 7, IID_IDiscReader, r.ReceiveVoid()), S_OK);
  return r;
}

TEST_F(DiscReaderTest, ReadsBackWhatTheDriveRecorded) {
  AddDrive(kMediaDvdPlusRw, 4096);
  auto dev = OpenDevice(u"X:\\");
  const auto first = Pattern(16 * 2048, 1);
  const auto again = Pattern(2 * 2048, 77);
  ASSERT_EQ(dev->WriteSectors(0x300, uint32_t(first.size()), first.data()), S_OK);
  ASSERT_EQ(dev->WriteSectors(0x301, uint32_t(again.size()), again.data()), S_OK);
  const auto tail = Pattern(100, 5);
  ASSERT_EQ(dev->WriteSectors(0x400, uint32_t(tail.size()), tail.data()), S_OK);

  auto r = NewReader();
  BStr x(u"X:\\");
  ASSERT_EQ(r->Open(x.Get(), 0), S_OK);
  std::vector<uint8_t> buf(0x8000);
  ASSERT_EQ(r->ReadSectors(0x300, 0x8000, buf.data()), S_OK);
  auto expected = first;
  std::copy(again.begin(), again.end(), expected.begin() + 2048);  // bytes as last written
  EXPECT_EQ(buf, expected);
  // A short last sector reads with zeros behind the bytes written.
  std::vector<uint8_t> sector(2048, 0xAA);
  ASSERT_EQ(r->ReadSectors(0x400, 2048, sector.data()), S_OK);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), sector.begin()));
  EXPECT_EQ(sector[100], 0);
  EXPECT_EQ(sector[2047], 0);

  // Unrecorded sectors, ranges running into them and the end of the disc fail.
  for (uint32_t s : {0u, 0x2FFu, 0x30Fu, 0x401u, 4095u, 4096u}) {
    SCOPED_TRACE(s);
    EXPECT_TRUE(FAILED(r->ReadSectors(s, 2 * 2048, buf.data())));
  }
  uint32_t volume = 0;
  ASSERT_EQ(r->GetVolumeSectors(&volume), S_OK);
  EXPECT_EQ(volume, 0x401u);
  EXPECT_EQ(r->Close(), S_OK);
  EXPECT_TRUE(FAILED(r->ReadSectors(0x300, 2048, buf.data())));
}

TEST_F(DiscReaderTest, ImageFolderTracksEndWithTheirLinkSectors) {
  // Tracks recorded into one image folder: each closed track's file ends
  // with 152 empty sectors, as far as the image's capacity allows, so the
  // files count what the tracks take on a disc and the reader reads the
  // link sectors like any other.
  struct Case {
    const char* name;
    uint32_t capacity;
    std::vector<uint32_t> tracks;  // data sectors of each track
    std::vector<uint32_t> links;   // link sectors behind each
  } cases[] = {
      {"one track", 360000, {3}, {152}},
      {"two tracks", 360000, {3, 2}, {152, 152}},
      {"cut at the capacity", 160, {3, 2}, {152, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Path("work"));
    DriveTable::Instance().SetImageFolderCapacity(c.capacity);
    const std::string disc = Path("work/DISC_1/");
    const std::u16string wdisc = AnsiToWide(disc.c_str());
    auto dev = OpenDevice(wdisc);
    ASSERT_TRUE(dev);
    uint32_t size = 0, factor = 0, next = 7;
    ASSERT_EQ(dev->GetGeometry(&size, &factor), S_OK);
    EXPECT_EQ(size, 2332u);
    ASSERT_EQ(dev->GetNextWritable(&next), S_OK);
    EXPECT_EQ(next, 0u);
    std::vector<std::vector<uint8_t>> data;
    uint32_t end = 0;
    for (size_t k = 0; k < c.tracks.size(); ++k) {
      data.push_back(Pattern(c.tracks[k] * 2332, uint8_t(1 + 50 * k)));
      ASSERT_EQ(dev->WriteSectorsStreaming(next, uint32_t(data[k].size()), data[k].data(), 1), S_OK);
      // The Video CD writer closes with CloseTrack, the finalising worker
      // with FinishSession.
      ASSERT_EQ(k % 2 ? dev->FinishSession() : dev->CloseTrack(1, uint32_t(k + 2), 0), S_OK);
      end += c.tracks[k] + c.links[k];
      ASSERT_EQ(dev->GetNextWritable(&next), S_OK);
      EXPECT_EQ(next, end);
    }
    // Nothing new: no empty track and no second run of link sectors.
    ASSERT_EQ(dev->FinishSession(), S_OK);
    ASSERT_EQ(dev->GetNextWritable(&next), S_OK);
    EXPECT_EQ(next, end);
    // A closed track takes writes only inside its own sectors.
    EXPECT_TRUE(FAILED(dev->WriteSectors(c.tracks[0] + c.links[0] - 1, 2 * 2332, data[0].data())));
    ASSERT_EQ(dev->Close(), S_OK);
    for (size_t k = 0; k < c.tracks.size(); ++k)
      ExpectTrackFile(ImageFolder::TrackFilePath(disc, uint32_t(k)), data[k], c.links[k], uint8_t(k + 1));
    EXPECT_FALSE(std::filesystem::exists(ImageFolder::TrackFilePath(disc, uint32_t(c.tracks.size()))));

    auto r = NewReader();
    BStr folder(wdisc.c_str());
    ASSERT_EQ(r->OpenImage(folder.Get(), 0), S_OK);
    uint32_t volume = 0;
    ASSERT_EQ(r->GetVolumeSectors(&volume), S_OK);
    EXPECT_EQ(volume, end);
    std::vector<uint8_t> all(size_t(end) * 2332);
    ASSERT_EQ(r->ReadSectors(0, uint32_t(all.size()), all.data()), S_OK);
    std::vector<uint8_t> files;
    for (size_t k = 0; k < c.tracks.size(); ++k) {
      const auto f = FileBytes(ImageFolder::TrackFilePath(disc, uint32_t(k)), 0, 1u << 24);
      files.insert(files.end(), f.begin(), f.end());
    }
    EXPECT_TRUE(all == files);
    std::vector<uint8_t> one(2332);
    EXPECT_TRUE(FAILED(r->ReadSectors(end, 2332, one.data())));
  }
  // A reader needs a disc folder that holds tracks.
  auto r2 = NewReader();
  BStr empty(AnsiToWide(Path("work/DISC_2/").c_str()).c_str());
  EXPECT_TRUE(FAILED(r2->OpenImage(empty.Get(), 0)));
}

TEST_F(DiscReaderTest, ImageFolderOpenedForWritingStartsANewDisc) {
  // An earlier job left three track files in DISC_1, one behind a gap. Two
  // recordings then go into fresh disc folders, one each, as the Video CD
  // writer makes them: nothing of the earlier job is carried over.
  const std::string stale = Path("work/DISC_1/HDImage/");
  std::filesystem::create_directories(stale);
  const auto junk = Pattern(5 * 2332, 99);
  for (const char* name : {"HDImage00.raw", "HDImage01.raw", "HDImage03.raw"})
    std::ofstream(stale + name, std::ios::binary).write(reinterpret_cast<const char*>(junk.data()),
                                                       std::streamsize(junk.size()));
  std::ofstream(stale + "notes.txt") << "not a track file";
  const uint32_t sectors[] = {4, 6};
  std::vector<std::vector<uint8_t>> data;
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    data.push_back(Pattern(sectors[n - 1] * 2332, uint8_t(n)));
    auto dev = OpenDevice(AnsiToWide(Path("work/DISC_" + std::to_string(n) + "/").c_str()));
    ASSERT_TRUE(dev);
    uint32_t next = 7;
    ASSERT_EQ(dev->GetNextWritable(&next), S_OK);
    EXPECT_EQ(next, 0u);
    ASSERT_EQ(dev->WriteSectorsStreaming(0, uint32_t(data.back().size()), data.back().data(), 1), S_OK);
    ASSERT_EQ(dev->CloseTrack(1, 2, 0), S_OK);
    ASSERT_EQ(dev->GetNextWritable(&next), S_OK);
    EXPECT_EQ(next, sectors[n - 1] + 152);
    ASSERT_EQ(dev->Close(), S_OK);
  }
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    const std::string disc = Path("work/DISC_" + std::to_string(n) + "/");
    ExpectTrackFile(ImageFolder::TrackFilePath(disc, 0), data[n - 1], 152, 1);
    for (uint32_t k : {1u, 3u}) EXPECT_FALSE(std::filesystem::exists(ImageFolder::TrackFilePath(disc, k)));
    auto r = NewReader();
    BStr folder(AnsiToWide(disc.c_str()).c_str());
    ASSERT_EQ(r->OpenImage(folder.Get(), 0), S_OK);
    uint32_t volume = 0;
    ASSERT_EQ(r->GetVolumeSectors(&volume), S_OK);
    EXPECT_EQ(volume, sectors[n - 1] + 152);
    std::vector<uint8_t> sector(2332);
    ASSERT_EQ(r->ReadSectors(sectors[n - 1], 2332, sector.data()), S_OK);
    EXPECT_EQ(sector, EmptySector(1));
  }
  // Files that are not track files are left alone.
  EXPECT_TRUE(std::filesystem::exists(stale + "notes.txt"));
}

TEST_F(DiscReaderTest, ImageFolderWritesStopAtItsCapacity) {
  DriveTable::Instance().SetImageFolderCapacity(4);
  auto dev = OpenDevice(AnsiToWide(Path("DISC_3").c_str()));
  ASSERT_TRUE(dev);
  uint32_t cap = 0;
  ASSERT_EQ(dev->GetCapacity(&cap), S_OK);
  EXPECT_EQ(cap, 4u);
  const auto a = Pattern(2 * 2332, 1);
  EXPECT_EQ(dev->WriteSectors(3, uint32_t(a.size()), a.data()), QTX_E_NOSPACE);
  EXPECT_EQ(dev->WriteSectors(2, uint32_t(a.size()), a.data()), S_OK);
}

}  // namespace

namespace {

TEST(ImageFolderNames, DiscFolderTargets) {
  // The writers form the image target as the work folder followed by
  // "DISC_%d\"; backslashes are separators.
  struct Case {
    const char* path;
    bool disc;
  } cases[] = {
      {"/tmp/work/DISC_1/", true}, {"/tmp/work\\DISC_12\\", true}, {"DISC_3", true},
      {"/tmp/work/DISC_/", false}, {"/tmp/work/DISC_1x/", false}, {"/tmp/work/", false},
      {"X:\\", false},             {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ImageFolder::IsDiscFolder(c.path), c.disc) << c.path;
  EXPECT_EQ(ImageFolder::TrackFilePath("/w\\DISC_2\\", 3), "/w/DISC_2/HDImage/HDImage03.raw");
}

}  // namespace
