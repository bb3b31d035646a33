// The BDAV case from several threads: a sector device streams the title
// while one file-system instance writes the navigation files and another
// reads them back, all on one drive.
#include <atomic>
#include <thread>

#include "components/DiscFileSystemFixture.h"

namespace {

using DiscFileSystemThreadsTest = DiscFileSystemTest;

constexpr uint32_t kCapacity = 40000;
constexpr uint32_t kStreamSector = 16384;
constexpr uint32_t kBlocks = 200;  // 32-sector blocks of the stream
constexpr int kFiles = 60;

std::string NavPath(int i) { return "X:\\BDAV\\PLAYLIST\\" + std::to_string(10000 + i) + ".RPLS"; }

TEST_F(DiscFileSystemThreadsTest, InstancesStayCoherentWhileTheDeviceStreams) {
  AddDrive(kMediaBd, kCapacity);
  auto keeper = NewFileSystem();
  ASSERT_EQ(Format(keeper.Get(), u"QTX_BD", kFormatBd), S_OK);
  const auto block = Pattern(32 * kSector, 3);

  std::thread device([&] {
    auto dev = OpenDevice(u"X:\\");
    ASSERT_TRUE(dev);
    for (uint32_t b = 0; b < kBlocks; ++b)
      ASSERT_EQ(dev->WriteSectorsStreaming(kStreamSector + b * 32, uint32_t(block.size()), block.data(), 1),
                S_OK);
    ASSERT_EQ(dev->Close(), S_OK);
  });
  std::atomic<int> written{0};
  std::thread writer([&] {
    auto fs = NewFileSystem();
    ASSERT_EQ(Mount(fs.Get()), S_OK);
    for (int i = 0; i < kFiles; ++i) {
      WriteFileAt(fs.Get(), NavPath(i), (4096 + uint64_t(i) * 32) * kSector, Pattern(3000, uint8_t(i)));
      written = i + 1;
    }
    ASSERT_EQ(fs->Unmount(), S_OK);
  });
  std::thread reader([&] {
    auto fs = NewFileSystem();
    ASSERT_EQ(Mount(fs.Get()), S_OK);
    while (written < kFiles) {
      const int seen = written;
      if (seen == 0) continue;
      // A file the writer has finished reads back whole from here.
      EXPECT_EQ(ReadWhole(fs.Get(), NavPath(seen - 1)), Pattern(3000, uint8_t(seen - 1)));
    }
    ASSERT_EQ(fs->Unmount(), S_OK);
  });
  device.join();
  writer.join();
  reader.join();

  // The stream goes into the file system after it was written, as the BDAV
  // thread enters it.
  uint32_t h = 0;
  ASSERT_EQ(Open(keeper.Get(), "X:\\BDAV\\STREAM\\00000.M2TS", kCreateAlways, &h), S_OK);
  ASSERT_EQ(keeper->SetFileLocation(h, kStreamSector * kSector, 0), S_OK);
  ASSERT_EQ(keeper->SetFileSize(h, kBlocks * uint32_t(block.size())), S_OK);
  ASSERT_EQ(keeper->CloseHandle(h), S_OK);
  DriveMedium before;
  ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &before));
  ASSERT_EQ(keeper->Unmount(), S_OK);
  DriveMedium after;
  ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &after));
  EXPECT_EQ(after.nextWritable, before.nextWritable);

  Reload();
  auto fs = NewFileSystem();
  ASSERT_EQ(Mount(fs.Get()), S_OK);
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(ReadWhole(fs.Get(), NavPath(i)), Pattern(3000, uint8_t(i)));
  const auto stream = ReadWhole(fs.Get(), "X:\\BDAV\\STREAM\\00000.M2TS");
  ASSERT_EQ(stream.size(), size_t(kBlocks) * block.size());
  EXPECT_TRUE(std::equal(block.begin(), block.end(), stream.end() - long(block.size())));
}

}  // namespace
