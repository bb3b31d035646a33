/*
 * Drives are added to the process-wide drive table, worked through COM objects and volume handles,
 * and then compared with the medium state the table reports. A drive is an image file plus a
 * ".medium" text file beside it, and those two are what outlives a Reset of the table. Tests that
 * play a second run therefore reset the table and add the same letter again. The table also holds
 * the injected failures and the call log, so both must be set up before the calls they are to
 * affect.
 */
#include <fstream>

#include "components/ComponentsFixture.h"
#include "components/IDiscReader.h"
#include "components/VolumeHandle.h"
#include "platform/ByteOrder.h"

namespace {

using DriveTableTest = ComponentsTest;

TEST_F(DriveTableTest, SideFileCarriesTheDiscAcrossRuns) {
  AddDrive(kMediaDvdR, 50000);
  auto info = NewDriveInfo();
  BStr x(u"X:\\");
  ASSERT_EQ(info->SetWriteParameters(x.Get(), 0, 8, 0x2FF0), S_OK);
  const auto vob = Pattern(32 * 2048, 3);
  {
    auto dev = OpenDevice(u"X:\\");
    ASSERT_EQ(dev->WriteSectorsStreaming(0x3000, uint32_t(vob.size()), vob.data(), 1), S_OK);
    ASSERT_EQ(dev->FinishSession(), S_OK);
    // A single sector written outside the streamed range, after the session is finished. It gives
    // the medium a second recorded place, so the side file has to carry more than one run of
    // sectors.
    ASSERT_EQ(dev->WriteSectors(0x300, 2048, vob.data()), S_OK);
    ASSERT_EQ(dev->Close(), S_OK);
  }
  DriveMedium before;
  // The snapshot has to come before the table is reset, because the reset drops drive X.
  ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &before));
  info.Reset();

  // A later run adds the same image: the disc holds what it held, whatever
  // blank medium the host names.
  DriveTable::Instance().Reset();
  ASSERT_EQ(DriveTable::Instance().AddDrive('X', Path("X.img"), DriveMedium::ForCode(kMediaDvdR, 50000)), S_OK);
  DriveMedium after;
  ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &after));
  EXPECT_TRUE(after.holdsData);
  // The 32 sectors of data begin at 12288, and the next writable sector lies 16 beyond their end:
  // 12288 + 32 + 16 = 12336. The later write at 0x300 does not move it.
  EXPECT_EQ(after.nextWritable, 0x3000u + 32 + 16);
  EXPECT_EQ(after.ToText(), before.ToText());
  ComPtr<IDiscReader> r;
  ASSERT_EQ(CoCreateInstance(CLSID_DiscReader, nullptr, 7, IID_IDiscReader, r.ReceiveVoid()), S_OK);
  ASSERT_EQ(r->Open(x.Get(), 0), S_OK);
  std::vector<uint8_t> buf(vob.size());
  ASSERT_EQ(r->ReadSectors(0x3000, uint32_t(buf.size()), buf.data()), S_OK);
  EXPECT_EQ(buf, vob);
  // Only 0x300 was written there, so its neighbour is still unrecorded and must fail to read, even
  // after the state came back from the side file.
  EXPECT_TRUE(FAILED(r->ReadSectors(0x301, 2048, buf.data())));
}

TEST_F(DriveTableTest, MalformedSideFileIsRefused) {
  const std::string good = DriveMedium::ForCode(kMediaDvdR, 1000).ToText();
  // Apart from the first two, each case is a valid text for 1000 sectors with one bad line added.
  const std::string cases[] = {
      "",
      "qtx-medium 2\n",
      good + "next-writable 1001\n",       // past the capacity
      good + "recorded 10 5\n",            // an empty extent
      good + "recorded 900 1001\n",        // past the capacity
      good + "track 0 2000 1\n",           // a track past the capacity
      good + "capacity 99999999999\n",     // out of range
      good + "target-kind {123}\n",
      good + "holds-data 2\n",
      good + "sector-size 2048 1\n",
      good + "complete-busy 4000000000\n",  // a drive busy for ever
  };
  // An empty image does not excuse a malformed side file. A well-formed one beside an empty image
  // is passed over instead, as SideFileWithoutItsImageIsStale shows.
  std::ofstream(Path("bad.img")) << "";
  for (const std::string& text : cases) {
    // The trace shows just the added line. The size check is needed because substr throws when its
    // start lies past the end, as it would for the two short cases.
    SCOPED_TRACE(text.substr(good.size() < text.size() ? good.size() : 0));
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // AddDrive reads it.
    std::ofstream(Path("bad.img.medium"), std::ios::trunc) << text;
    DriveMedium m;
    EXPECT_FALSE(m.FromText(text));
    EXPECT_EQ(DriveTable::Instance().AddDrive('B', Path("bad.img"), DriveMedium::ForCode(kMediaDvdR)), E_FAIL);
    EXPECT_FALSE(DriveTable::Instance().HasDrive('B'));
  }
  DriveMedium m;
  // The base text parses by itself, so the refusals above come from the added lines.
  EXPECT_TRUE(m.FromText(good));
}

TEST_F(DriveTableTest, AddDriveRefusesClashes) {
  AddDrive(kMediaDvdR, 4096, 'X');
  DriveTable& t = DriveTable::Instance();
  const auto m = DriveMedium::ForCode(kMediaDvdR);
  // Letters clash whatever their case.
  EXPECT_EQ(t.AddDrive('x', Path("other.img"), m), E_INVALIDARG);   // letter in use
  EXPECT_EQ(t.AddDrive('Y', Path("y.img"), m, 0), E_INVALIDARG);     // index in use
  EXPECT_EQ(t.AddDrive('1', Path("y.img"), m), E_INVALIDARG);
  EXPECT_EQ(t.AddDrive('Y', Path("no/such/folder/y.img"), m), E_FAIL);
  // The refused attempts took neither the letter nor an index: Y is still free and gets 1, next
  // after X's 0.
  ASSERT_EQ(t.AddDrive('Y', Path("y.img"), m), S_OK);
  EXPECT_EQ(t.DriveIndex('Y'), 1);
}

TEST_F(DriveTableTest, InjectedFailuresAndCallLog) {
  AddDrive(kMediaDvdR, 4096);
  DriveTable& t = DriveTable::Instance();
  t.EnableCallLog(true);
  // With a count, that one call fails, counting from 1: the second of the three writes below.
  // Without a count the failure stands, so both GetCapacity calls fail.
  t.InjectFailure("DiscDevice.WriteSectorsStreaming", STG_E_WRITEFAULT, 2);
  t.InjectFailure("DiscDevice.GetCapacity", E_FAIL);
  auto dev = OpenDevice(u"X:\\");
  ASSERT_TRUE(dev);
  const auto a = Pattern(2048, 1);
  EXPECT_EQ(dev->WriteSectorsStreaming(0, 2048, a.data(), 1), S_OK);
  EXPECT_EQ(dev->WriteSectorsStreaming(1, 2048, a.data(), 1), STG_E_WRITEFAULT);
  EXPECT_EQ(dev->WriteSectorsStreaming(1, 2048, a.data(), 1), S_OK);
  uint32_t cap = 0;
  EXPECT_EQ(dev->GetCapacity(&cap), E_FAIL);
  EXPECT_EQ(dev->GetCapacity(&cap), E_FAIL);
  // The refused write stored nothing.
  DriveMedium m;
  ASSERT_TRUE(t.GetMedium('X', &m));
  // Sector 0 and the retried sector 1 were stored, which leaves 2 as the next.
  EXPECT_EQ(m.nextWritable, 2u);

  // A call is logged with its arguments even when an injected failure refuses it, which is why
  // sector 1 appears twice.
  EXPECT_EQ(t.CallLog(), (std::vector<std::string>{
                             "DiscDevice.Open(X:\\, 0)",
                             "DiscDevice.WriteSectorsStreaming(0, 2048, 1)",
                             "DiscDevice.WriteSectorsStreaming(1, 2048, 1)",
                             "DiscDevice.WriteSectorsStreaming(1, 2048, 1)",
                             "DiscDevice.GetCapacity()",
                             "DiscDevice.GetCapacity()",
                         }));
  EXPECT_EQ(t.CountCalls("DiscDevice.WriteSectorsStreaming("), 3u);

  // Creation fails through the class table; the drive components' own
  // operations fail by name.
  ClassTable::Instance().SetFailure(CLSID_DiscDevice, E_OUTOFMEMORY);
  ComPtr<IDiscDevice> none;
  EXPECT_EQ(CoCreateInstance(CLSID_DiscDevice, nullptr, 7, IID_IDiscDevice, none.ReceiveVoid()), E_OUTOFMEMORY);
  t.InjectFailure("DriveInfo.GetMediumInfo", QTX_E_NOTPOSSIBLE, 1);
  auto info = NewDriveInfo();
  BStr x(u"X:\\");
  uint8_t rec[kMediumRecordSize];
  EXPECT_EQ(info->GetMediumInfo(x.Get(), rec), QTX_E_NOTPOSSIBLE);
  EXPECT_EQ(info->GetMediumInfo(x.Get(), rec), S_OK);

  // Reset forgets the log and the failures.
  ClassTable::Instance().SetFailure(CLSID_DiscDevice, S_OK);
  t.Reset();
  EXPECT_TRUE(t.CallLog().empty());
  AddDrive(kMediaDvdR, 4096);
  auto dev2 = OpenDevice(u"X:\\");
  // The standing GetCapacity failure from above would still apply here if Reset had kept it.
  EXPECT_EQ(dev2->GetCapacity(&cap), S_OK);
  EXPECT_TRUE(t.CallLog().empty());  // logging is off again
}

TEST_F(DriveTableTest, VolumeHandleIsExclusive) {
  AddDrive(kMediaDvdPlusR, 4096);
  std::unique_ptr<VolumeHandle> h, second;
  ASSERT_EQ(VolumeHandle::Open(u"\\\\.\\X:", &h), S_OK);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Letter(), 'X');
  // 0x80070020 is the Win32 sharing violation as an HRESULT; 0x80070002 below is file not found.
  EXPECT_EQ(VolumeHandle::Open("\\\\.\\x:", &second), MakeHr(0x80070020u));
  EXPECT_FALSE(second);
  // The sector device still opens while the volume is held.
  auto dev = OpenDevice(u"X:\\");
  EXPECT_TRUE(dev);
  EXPECT_EQ(VolumeHandle::Open("\\\\.\\Q:", &second), MakeHr(0x80070002u));
  EXPECT_EQ(VolumeHandle::Open("X:\\", &second), E_INVALIDARG);
  h.reset();
  ASSERT_EQ(VolumeHandle::Open("//./X:", &second), S_OK);
  // A handle from before a reset does not release a drive added since.
  DriveTable::Instance().Reset();
  AddDrive(kMediaDvdPlusR, 4096);
  ASSERT_EQ(VolumeHandle::Open("\\\\.\\X:", &h), S_OK);
  second.reset();
  // The handle just destroyed was opened on the earlier X, while h holds the new one. A release by
  // letter alone would have freed the new drive, and this open would succeed.
  EXPECT_EQ(VolumeHandle::Open("\\\\.\\X:", &second), MakeHr(0x80070020u));
}

}  // namespace

namespace {

TEST_F(DriveTableTest, SideFileWithoutItsImageIsStale) {
  AddDrive(kMediaDvdPlusRw, 4096);
  {
    auto dev = OpenDevice(u"X:\\");
    const auto a = Pattern(2048, 1);
    ASSERT_EQ(dev->WriteSectors(5, 2048, a.data()), S_OK);
    ASSERT_EQ(dev->Close(), S_OK);
  }
  // Removed, or made anew and empty: the side file no longer speaks for it.
  for (bool recreate : {false, true}) {
    // The first pass deletes the image, the second leaves an empty one in its place; the side file
    // is not touched in either.
    DriveTable::Instance().Reset();
    std::filesystem::remove(Path("X.img"));
    if (recreate) std::ofstream(Path("X.img")) << "";
    AddDrive(kMediaDvdPlusRw, 4096);
    DriveMedium m;
    ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &m));
    EXPECT_FALSE(m.holdsData);
    EXPECT_TRUE(m.recorded.empty());
    auto dev = OpenDevice(u"X:\\");
    const auto a = Pattern(2048, 1);
    // Shows that the blank medium can be written, and also records data again so that the second
    // pass has something to discard.
    ASSERT_EQ(dev->WriteSectors(5, 2048, a.data()), S_OK);
    ASSERT_EQ(dev->Close(), S_OK);
  }
}

}  // namespace
