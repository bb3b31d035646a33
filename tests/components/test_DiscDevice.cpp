#include <filesystem>

#include "components/ComponentsFixture.h"
#include "platform/ByteOrder.h"

namespace {

using DiscDeviceTest = ComponentsTest;

TEST_F(DiscDeviceTest, WritesLandAtTheirSectorsOfTheImage) {
  AddDrive(kMediaDvdR, 8192);
  auto dev = OpenDevice(u"X:\\");
  ASSERT_TRUE(dev);
  uint32_t size = 0, factor = 0, cap = 0, next = 99;
  ASSERT_EQ(dev->GetGeometry(&size, &factor), S_OK);
  EXPECT_EQ(size, 2048u);
  EXPECT_EQ(factor, 16u);
  ASSERT_EQ(dev->GetCapacity(&cap), S_OK);
  EXPECT_EQ(cap, 8192u);
  ASSERT_EQ(dev->GetNextWritable(&next), S_OK);
  EXPECT_EQ(next, 0u);

  const auto a = Pattern(3 * 2048, 1);
  const auto b = Pattern(1000, 9);  // a short last sector, as a final flush gives
  ASSERT_EQ(dev->WriteSectorsStreaming(100, uint32_t(a.size()), a.data(), 1), S_OK);
  ASSERT_EQ(dev->WriteSectors(103, uint32_t(b.size()), b.data()), S_OK);
  EXPECT_EQ(FileBytes(Path("X.img"), 100 * 2048, a.size()), a);
  EXPECT_EQ(FileBytes(Path("X.img"), 103 * 2048, b.size()), b);
  // Nothing below the first write was stored: the image stays sparse there.
  EXPECT_EQ(FileBytes(Path("X.img"), 0, 4), std::vector<uint8_t>(4, 0));

  ASSERT_EQ(dev->GetNextWritable(&next), S_OK);
  EXPECT_EQ(next, 104u);
  DriveMedium m;
  ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &m));
  EXPECT_TRUE(m.holdsData);
  GUID kind{};
  ASSERT_EQ(dev->GetTargetKind(&kind), S_OK);
  EXPECT_EQ(kind, kTargetKindDvdVideoLayout);
  EXPECT_EQ(dev->Close(), S_OK);
}

TEST_F(DiscDeviceTest, RandomAccessMediaKeepTheNextWritableSector) {
  // The next writable sector of a random-access medium follows the device:
  // a write that ends past it moves it, one below it leaves it; a mark set
  // lower through the drive table holds until a write passes it. The writers
  // read it through the sector device and the medium record alike.
  struct Case {
    uint32_t media;
    bool lowerMark;          // SetMedium puts the mark at 40 before the writes
    uint32_t first, count;   // a streamed write
    uint32_t below;          // then a write of 4 sectors here
    uint32_t expected;
  };
  const Case cases[] = {
      {kMediaDvdRw, false, 1024, 16, 0, 1040},      // streamed write, then one below the mark
      {kMediaDvdRam, false, 1024, 16, 1000, 1040},
      {kMediaDvdPlusRw, false, 0, 32, 8, 32},
      {kMediaBd, false, 4000, 64, 4060, 4064},      // overlapping the end: still inside
      {kMediaDvdRam, true, 0, 0, 10, 40},           // set lower: a write below keeps it
      {kMediaDvdRam, true, 0, 0, 38, 42},           // a write across it moves it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "media " << c.media << " write " << c.first << "+" << c.count
                                    << " then " << c.below);
    FreshDrive();
    AddDrive(c.media, 8192);
    if (c.lowerMark) {
      DriveMedium m;
      ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &m));
      m.nextWritable = 40;
      ASSERT_EQ(DriveTable::Instance().SetMedium('X', m), S_OK);
    }
    auto dev = OpenDevice(u"X:\\");
    auto info = NewDriveInfo();
    ASSERT_TRUE(dev && info);
    const auto a = Pattern(2048 * 64, 3);
    if (c.count) {
      ASSERT_EQ(dev->WriteSectorsStreaming(c.first, c.count * 2048, a.data(), 1), S_OK);
    }
    ASSERT_EQ(dev->WriteSectors(c.below, 4 * 2048, a.data()), S_OK);
    uint32_t next = 1;
    ASSERT_EQ(dev->GetNextWritable(&next), S_OK);
    EXPECT_EQ(next, c.expected);
    BStr x(u"X:\\");
    uint8_t rec[kMediumRecordSize];
    ASSERT_EQ(info->GetMediumInfo(x.Get(), rec), S_OK);
    EXPECT_EQ(bytes::GetLe32(rec + kMediumNextWritableOffset), c.expected);
    EXPECT_EQ(dev->Close(), S_OK);
    EXPECT_EQ(info->Detach(), S_OK);
  }
}

TEST_F(DiscDeviceTest, WritesBeyondTheCapacityAreRefused) {
  AddDrive(kMediaDvdPlusRw, 64);
  auto dev = OpenDevice(u"X:\\");
  ASSERT_TRUE(dev);
  const auto a = Pattern(2 * 2048, 5);
  EXPECT_EQ(dev->WriteSectors(63, uint32_t(a.size()), a.data()), QTX_E_NOSPACE);
  EXPECT_EQ(dev->WriteSectors(0xFFFFFFFFu, 2048, a.data()), QTX_E_NOSPACE);
  EXPECT_EQ(std::filesystem::file_size(Path("X.img")), 0u);
  EXPECT_EQ(dev->WriteSectors(62, uint32_t(a.size()), a.data()), S_OK);
  DriveMedium m;
  ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &m));
  EXPECT_TRUE(m.IsRecorded(62, 2));
}

TEST_F(DiscDeviceTest, OpenNeedsAKnownDriveWithADiscOrAnImageFolder) {
  AddDrive(kMediaDvdR, 4096);
  ComPtr<IDiscDevice> dev;
  ASSERT_EQ(CoCreateInstance(CLSID_DiscDevice, nullptr, 7, IID_IDiscDevice, dev.ReceiveVoid()), S_OK);
  for (const char16_t* bad : {u"Q:\\", u"X:\\extra", u"/tmp/not-a-disc-folder/"}) {
    BStr t(bad);
    EXPECT_TRUE(FAILED(dev->Open(t.Get(), 0))) << WideToAnsi(bad);
  }
  uint32_t cap = 0;
  EXPECT_TRUE(FAILED(dev->GetCapacity(&cap)));  // not open
  // An empty target takes the drive index.
  EXPECT_EQ(dev->Open(nullptr, 0), S_OK);
  EXPECT_EQ(dev->Open(nullptr, 0), QTX_E_NOTPOSSIBLE);  // already open
  ASSERT_EQ(dev->Close(), S_OK);
  // An ejected disc leaves nothing to open.
  ComPtr<IDriveInfo> info = NewDriveInfo();
  BStr x(u"X:\\");
  ASSERT_EQ(info->FinishMedium(x.Get(), 1), S_OK);
  EXPECT_TRUE(FAILED(dev->Open(x.Get(), 0)));
}

TEST_F(DiscDeviceTest, ExtendedInterfaceAndAlternateClass) {
  AddDrive(kMediaDvdR, 4096);
  auto dev = OpenDevice(u"X:\\", CLSID_DiscDeviceAlt);
  ASSERT_TRUE(dev);
  ComPtr<IDiscDeviceEx> ex;
  ASSERT_EQ(dev->QueryInterface(IID_IDiscDeviceEx, ex.ReceiveVoid()), S_OK);
  BStr x(u"X:\\");
  // A data disc written at once: the reserved track holds the whole job.
  ASSERT_EQ(ex->SetWriteParameters(x.Get(), 2, 8, 528), S_OK);
  DriveMedium m;
  ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &m));
  ASSERT_EQ(m.tracks.size(), 1u);
  EXPECT_EQ(m.tracks[0].length, 528u);
  void* none = nullptr;
  EXPECT_EQ(dev->QueryInterface(IID_IDriveInfo, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
}

TEST_F(DiscDeviceTest, BusyCountEndsTheWaitLoop) {
  AddDrive(kMediaDvdR, 4096);
  auto dev = OpenDevice(u"X:\\");
  ASSERT_TRUE(dev);
  const auto a = Pattern(2048, 1);
  ASSERT_EQ(dev->WriteSectors(0, 2048, a.data()), S_OK);
  ASSERT_EQ(DriveTable::Instance().SetBusy('X', 2), S_OK);
  EXPECT_EQ(dev->Wait(100), QTX_E_BUSY);
  EXPECT_EQ(dev->Wait(100), QTX_E_BUSY);
  EXPECT_EQ(dev->Wait(100), S_OK);

  // Closing the disc keeps the drive busy for a few polls, then the loop of
  // the finalising workers ends.
  ASSERT_EQ(dev->CompleteMedium(1), S_OK);
  int busy = 0;
  HRESULT hr;
  while ((hr = dev->Wait(500)) == QTX_E_BUSY) ASSERT_LT(++busy, 100);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(busy, 3);
  // A closed write-once disc takes no more data.
  EXPECT_EQ(dev->WriteSectors(16, 2048, a.data()), QTX_E_NOTPOSSIBLE);
  uint8_t rec[kMediumRecordSize];
  ComPtr<IDriveInfo> info = NewDriveInfo();
  BStr x(u"X:\\");
  ASSERT_EQ(info->GetMediumInfo(x.Get(), rec), S_OK);
  EXPECT_EQ(bytes::GetLe32(rec + kMediumStatusOffset), kMediumStatusComplete);
}

}  // namespace

namespace {

TEST_F(DiscDeviceTest, ACdTakesTheSectorSizeOfItsFirstWrite) {
  // A Video CD copied from image files writes 2332-byte units without
  // setting write parameters; a data disc writes 2048-byte sectors.
  struct Case {
    uint32_t firstWrite;
    uint32_t sectorSize;
    uint32_t refusedWrite;
  } cases[] = {{2332, 2332, 2048}, {1048576, 2048, 2332}, {4096, 2048, 2332}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstWrite);
    DriveTable::Instance().Reset();
    std::filesystem::remove(Path("X.img"));
    std::filesystem::remove(Path("X.img.medium"));
    AddDrive(kMediaCdRw, 4096);
    auto dev = OpenDevice(u"X:\\");
    const auto a = Pattern(c.firstWrite, 1);
    ASSERT_EQ(dev->WriteSectors(0, c.firstWrite, a.data()), S_OK);
    uint32_t size = 0, factor = 0;
    ASSERT_EQ(dev->GetGeometry(&size, &factor), S_OK);
    EXPECT_EQ(size, c.sectorSize);
    EXPECT_EQ(FileBytes(Path("X.img"), 0, a.size()), a);
    EXPECT_EQ(dev->WriteSectors(1000, c.refusedWrite, a.data()), E_INVALIDARG);
  }
}

}  // namespace
