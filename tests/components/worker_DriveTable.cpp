// Writers on two drives and a worker polling a third share the one drive
// table from their own threads.
#include <thread>

#include "components/ComponentsFixture.h"
#include "components/IDiscReader.h"

namespace {

using DriveTableThreadsTest = ComponentsTest;

TEST_F(DriveTableThreadsTest, DevicesOnSeveralDrivesRunSideBySide) {
  AddDrive(kMediaDvdR, 8192, 'X');
  AddDrive(kMediaDvdPlusRw, 8192, 'Y');
  AddDrive(kMediaDvdR, 8192, 'Z');
  DriveTable::Instance().EnableCallLog(true);
  // Wait answers busy 200 times for this drive, and the call after that ends the polling loop,
  // hence the 201 calls expected below.
  DriveTable::Instance().SetBusy('Z', 200);
  const auto block = Pattern(16 * 2048, 3);

  // Shared by both writer threads, so it keeps its device and strings local. A failed ASSERT
  // leaves only this lambda, and the main thread still reaches its joins.
  auto writer = [&](const char16_t* drive) {
    ComPtr<IDiscDevice> dev;
    ASSERT_EQ(CoCreateInstance(CLSID_DiscDevice, nullptr, 7, IID_IDiscDevice, dev.ReceiveVoid()), S_OK);
    BStr d(drive);
    ASSERT_EQ(dev->Open(d.Get(), 0), S_OK);
    for (uint32_t s = 0; s < 4096; s += 16)
      ASSERT_EQ(dev->WriteSectorsStreaming(s, uint32_t(block.size()), block.data(), 1), S_OK);
    ASSERT_EQ(dev->FinishSession(), S_OK);
    ASSERT_EQ(dev->Close(), S_OK);
  };
  std::thread a(writer, u"X:\\"), b(writer, u"Y:\\");
  std::thread poller([&] {
    ComPtr<IDiscDevice> dev;
    ASSERT_EQ(CoCreateInstance(CLSID_DiscDevice, nullptr, 7, IID_IDiscDevice, dev.ReceiveVoid()), S_OK);
    BStr z(u"Z:\\");
    ASSERT_EQ(dev->Open(z.Get(), 0), S_OK);
    while (dev->Wait(1) == QTX_E_BUSY) {
    }
  });
  // The count is thrown away: the point is to read the call log while three threads add to it.
  for (int i = 0; i < 50; ++i) DriveTable::Instance().CountCalls("DiscDevice.Wait(");
  a.join();
  b.join();
  poller.join();

  for (char letter : {'X', 'Y'}) {
    ComPtr<IDiscReader> r;
    ASSERT_EQ(CoCreateInstance(CLSID_DiscReader, nullptr, 7, IID_IDiscReader, r.ReceiveVoid()), S_OK);
    BStr d(AnsiToWide((std::string(1, letter) + ":\\").c_str()).c_str());
    ASSERT_EQ(r->Open(d.Get(), 0), S_OK);
    std::vector<uint8_t> buf(block.size());
    // Sector 4080 starts the last block written, 4096 less 16.
    ASSERT_EQ(r->ReadSectors(4080, uint32_t(buf.size()), buf.data()), S_OK);
    EXPECT_EQ(buf, block);
  }
  EXPECT_EQ(DriveTable::Instance().CountCalls("DiscDevice.Wait("), 201u);
  // Each writer makes 4096 / 16 = 256 calls, and there are two writers.
  EXPECT_EQ(DriveTable::Instance().CountCalls("DiscDevice.WriteSectorsStreaming("), 512u);
}

}  // namespace
