#include "components/ComponentsFixture.h"
#include "components/IDiscReader.h"
#include "components/ImageFolder.h"

namespace {

using DiscReaderTest = ComponentsTest;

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

TEST_F(DiscReaderTest, ImageFolderTracksReadAsOneRun) {
  // Two recordings into one image folder: each closed track is a raw file.
  const std::string disc = Path("work/DISC_1/");
  const std::u16string wdisc = AnsiToWide(disc.c_str());
  auto dev = OpenDevice(wdisc);
  ASSERT_TRUE(dev);
  uint32_t size = 0, factor = 0, next = 7;
  ASSERT_EQ(dev->GetGeometry(&size, &factor), S_OK);
  EXPECT_EQ(size, 2332u);
  ASSERT_EQ(dev->GetNextWritable(&next), S_OK);
  EXPECT_EQ(next, 0u);
  const auto t1 = Pattern(3 * 2332, 1);
  const auto t2 = Pattern(2 * 2332, 50);
  ASSERT_EQ(dev->WriteSectorsStreaming(0, uint32_t(t1.size()), t1.data(), 1), S_OK);
  ASSERT_EQ(dev->CloseTrack(1, 2, 0), S_OK);
  ASSERT_EQ(dev->GetNextWritable(&next), S_OK);
  ASSERT_EQ(next, 3u);
  ASSERT_EQ(dev->WriteSectors(3, uint32_t(t2.size()), t2.data()), S_OK);
  // A closed track takes writes only inside its own sectors.
  EXPECT_TRUE(FAILED(dev->WriteSectors(2, 2 * 2332, t2.data())));
  ASSERT_EQ(dev->FinishSession(), S_OK);
  ASSERT_EQ(dev->Close(), S_OK);

  EXPECT_EQ(FileBytes(Path("work/DISC_1/HDImage/HDImage00.raw"), 0, 99999), t1);
  EXPECT_EQ(FileBytes(Path("work/DISC_1/HDImage/HDImage01.raw"), 0, 99999), t2);

  auto r = NewReader();
  BStr folder(wdisc.c_str());
  ASSERT_EQ(r->OpenImage(folder.Get(), 0), S_OK);
  std::vector<uint8_t> all(5 * 2332);
  ASSERT_EQ(r->ReadSectors(0, uint32_t(all.size()), all.data()), S_OK);
  EXPECT_TRUE(std::equal(t1.begin(), t1.end(), all.begin()));
  EXPECT_TRUE(std::equal(t2.begin(), t2.end(), all.begin() + t1.size()));
  std::vector<uint8_t> one(2332);
  EXPECT_TRUE(FAILED(r->ReadSectors(5, 2332, one.data())));
  uint32_t volume = 0;
  ASSERT_EQ(r->GetVolumeSectors(&volume), S_OK);
  EXPECT_EQ(volume, 5u);

  // A reader needs a disc folder that holds tracks.
  auto r2 = NewReader();
  BStr empty(AnsiToWide(Path("work/DISC_2/").c_str()).c_str());
  EXPECT_TRUE(FAILED(r2->OpenImage(empty.Get(), 0)));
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
