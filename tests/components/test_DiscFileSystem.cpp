// The disc file system: mounting, the file calls the DVD-VR, recording-
// manager and BDAV writers make, the shared tree and the image it leaves.
#include "components/DiscFileSystemFixture.h"
#include "components/DiscFileSystemUdf.h"
#include "platform/Clock.h"

namespace {

// The tests treat the last 2816 sectors as the volume's tail, here from sector 37184, and
// recordings start at 16384. That leaves 40000 - 16384 - 2816 = 20800 sectors between them. A
// smaller value shrinks that room and shifts the sector arithmetic of the tests below.
constexpr uint32_t kSmallDisc = 40000;  // sectors: room for a recording area and the tail

// The steps run on one medium and build on each other: blank, raw data, formatted, damaged,
// formatted again, then blanked by the drive. Mount has to answer from what is on the disc at each
// stage, so the order can't be changed freely.
TEST_F(DiscFileSystemTest, MountTellsAMissingFileSystemFromADamagedOne) {
  AddDrive(kMediaDvdPlusRw, kSmallDisc);
  auto fs = NewFileSystem();
  EXPECT_EQ(Mount(fs.Get()), E_UNRECOGNIZED_VOLUME);  // blank
  // Recorded sectors alone must not turn the answer into E_DISK_CORRUPT, since a disc may carry a
  // recording before it gets a file system.
  DeviceWrite(16384, Pattern(16 * kSector, 1));       // a recording but no file system
  EXPECT_EQ(Mount(fs.Get()), E_UNRECOGNIZED_VOLUME);

  ASSERT_EQ(Format(fs.Get()), S_OK);
  ASSERT_EQ(fs->Unmount(), S_OK);
  EXPECT_EQ(Mount(fs.Get()), S_OK);
  ASSERT_EQ(fs->Unmount(), S_OK);

  // The recognition sequence and the anchors are there but the volume
  // descriptors are not.
  DeviceWrite(32, std::vector<uint8_t>(32 * kSector, 0x5A));
  // Sectors 32 to 63 are overwritten by now. Reloading makes Mount judge the image itself and not
  // a tree kept from the earlier format.
  Reload();
  EXPECT_EQ(Mount(fs.Get()), E_DISK_CORRUPT);

  // Formatting the medium (the drive's StartFormat) leaves no file system.
  ASSERT_EQ(Format(fs.Get()), S_OK);
  ASSERT_EQ(fs->Unmount(), S_OK);
  auto info = NewDriveInfo();
  BStr drive(u"X:\\"), label(u"");
  ASSERT_EQ(info->StartFormat(drive.Get(), label.Get(), 0), S_OK);
  EXPECT_EQ(Mount(fs.Get()), E_UNRECOGNIZED_VOLUME);
}

// The movie's bytes reach the disc through the sector device alone. The file system is only told
// where they lie and how long they are, so the read-back proves that placing a file neither moves
// nor clears the data under it.
TEST_F(DiscFileSystemTest, PlacedFileReadsBackWhatTheSectorDeviceWrote) {
  AddDrive(kMediaDvdRw, kSmallDisc);
  const auto movie = Pattern(40 * kSector + 100, 9);
  auto fs = Formatted();
  DriveMedium before;
  ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &before));
  DeviceWrite(16384, movie);
  DriveMedium afterDevice;
  // Taken after the raw write and before the first file call, so the comparison of nextWritable
  // further down catches any shift caused by the file system's own writes.
  ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &afterDevice));

  uint32_t h = 0;
  ASSERT_EQ(Open(fs.Get(), "X:\\DVD_RTAV\\VR_MOVIE.VRO", kOpenAlways, &h), S_OK);
  uint64_t where = 0;
  EXPECT_TRUE(FAILED(fs->GetFileLocation(h, &where)));  // never placed
  uint32_t written = 1;
  // Without a location there is no sector to write to, so WriteFile fails until SetFileLocation
  // has been called.
  EXPECT_TRUE(FAILED(fs->WriteFile(h, movie.data(), 10, &written)));
  // The address is in bytes, split into low and high halves. Setting the size afterwards, 40 *
  // 2048 + 100 = 82020 bytes, makes the sectors already recorded there readable as the file's
  // content.
  ASSERT_EQ(fs->SetFileLocation(h, 16384 * kSector, 0), S_OK);
  ASSERT_EQ(fs->SetFileSize(h, uint32_t(movie.size())), S_OK);
  ASSERT_EQ(fs->GetFileLocation(h, &where), S_OK);
  EXPECT_EQ(where, 16384u * kSector);
  ASSERT_EQ(fs->CloseHandle(h), S_OK);
  WriteFileAt(fs.Get(), "DVD_RTAV\\VR_MANGR.IFO", 512 * kSector, Pattern(3000, 4));
  // Lower case and forward slashes on purpose: lookup ignores case and takes both separators.
  EXPECT_EQ(ReadWhole(fs.Get(), "x:/dvd_rtav/vr_movie.vro"), movie);
  ASSERT_EQ(fs->Unmount(), S_OK);

  // Ranges in recorded exclude their end sector, so one ending at 512 still lies wholly below the
  // data area, while one running from 500 to 513 would fail the check.
  DriveMedium after;
  ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &after));
  EXPECT_EQ(after.nextWritable, afterDevice.nextWritable);
  EXPECT_TRUE(after.holdsData);
  // Every record lies below the first data sector.
  for (const auto& [start, end] : after.recorded)
    EXPECT_TRUE(end <= 512 || start >= 512) << start << "-" << end;

  // A later run of the host reads it all back from the image.
  Reload();
  auto again = NewFileSystem();
  ASSERT_EQ(Mount(again.Get()), S_OK);
  EXPECT_EQ(ReadWhole(again.Get(), "X:\\DVD_RTAV\\VR_MOVIE.VRO"), movie);
  EXPECT_EQ(ReadWhole(again.Get(), "X:\\DVD_RTAV\\VR_MANGR.IFO"), Pattern(3000, 4));
  ASSERT_EQ(Open(again.Get(), "X:\\DVD_RTAV\\VR_MOVIE.VRO", kOpenExisting, &h), S_OK);
  ASSERT_EQ(again->GetFileLocation(h, &where), S_OK);
  EXPECT_EQ(where, 16384u * kSector);
}

// The rows share one tree and run in order. The kCreateAlways row cuts VIDEO_RM.IFO to 0 bytes, so
// the rows that expect 5000 have to come before it. The codes ending in 02, 03 and 50 are the
// Win32 errors for file not found, path not found and file exists. kOpenAlways answers S_FALSE for
// a file that was there and S_OK for one it made.
TEST_F(DiscFileSystemTest, DispositionsAndMissingFiles) {
  AddDrive(kMediaDvdRam, kSmallDisc);
  auto fs = Formatted();
  WriteFileAt(fs.Get(), "X:\\VIDEO_RM\\VIDEO_RM.IFO", 0x300000, Pattern(5000, 2));
  struct Case {
    const char* path;
    uint32_t disposition;
    HRESULT answer;
    uint32_t sizeAfter;
  } cases[] = {
      {.path = "X:\\VIDEO_RM\\MISSING.DAT", .disposition = kOpenExisting, .answer = MakeHr(0x80070002u), .sizeAfter = 0},
      {.path = "X:\\NOWHERE\\MISSING.DAT", .disposition = kOpenExisting, .answer = MakeHr(0x80070003u), .sizeAfter = 0},
      {.path = "X:\\video_rm\\video_rm.ifo", .disposition = kOpenExisting, .answer = S_OK, .sizeAfter = 5000},
      {.path = "X:\\VIDEO_RM\\VIDEO_RM.IFO", .disposition = kOpenAlways, .answer = S_FALSE, .sizeAfter = 5000},
      {.path = "X:\\VIDEO_RM\\VIDEO_RM.IFO", .disposition = kCreateNew, .answer = MakeHr(0x80070050u), .sizeAfter = 5000},
      {.path = "X:\\VIDEO_RM\\VIDEO_RM.IFO", .disposition = kCreateAlways, .answer = S_OK, .sizeAfter = 0},
      {.path = "X:\\A\\B\\C\\NEW.BIN", .disposition = kOpenAlways, .answer = S_OK, .sizeAfter = 0},
      {.path = "X:\\VIDEO_RM", .disposition = kOpenExisting, .answer = E_ACCESSDENIED, .sizeAfter = 0},
      {.path = "X:\\VIDEO_RM\\VIDEO_RM.IFO", .disposition = 7, .answer = E_INVALIDARG, .sizeAfter = 0},
  };
  for (const Case& c : cases) {
    uint32_t h = 0;
    EXPECT_EQ(Open(fs.Get(), c.path, c.disposition, &h), c.answer) << c.path << " " << c.disposition;
    // S_FALSE counts as success here, so the kOpenAlways row on an existing file has its size
    // checked and its handle closed as well.
    if (SUCCEEDED(c.answer)) {
      // Starts at a value no row expects, so a GetFileSize that succeeds without storing anything
      // is noticed.
      uint32_t size = 99;
      EXPECT_EQ(fs->GetFileSize(h, &size), S_OK);
      EXPECT_EQ(size, c.sizeAfter) << c.path;
      EXPECT_EQ(fs->CloseHandle(h), S_OK);
    }
  }
  EXPECT_TRUE(FAILED(Delete(fs.Get(), "X:\\VIDEO_RM\\VIDEO_MN.DAT")));  // harmless
  EXPECT_EQ(Delete(fs.Get(), "X:\\A\\B\\C\\new.bin"), S_OK);
  uint32_t h = 0;
  // Deleting the file leaves its folders in place: the answer is file not found, not the path not
  // found that a missing folder gives.
  EXPECT_EQ(Open(fs.Get(), "X:\\A\\B\\C\\NEW.BIN", kOpenExisting, &h), MakeHr(0x80070002u));
  EXPECT_EQ(fs->CloseHandle(12345), E_HANDLE);
}

// Two handles stay open on one file, a for appending and b for reading. Each keeps its own
// pointer, but size and content belong to the file, so b sees what a wrote without a close in
// between.
TEST_F(DiscFileSystemTest, HandlesPointersAndAppending) {
  AddDrive(kMediaBd, kSmallDisc);
  auto fs = NewFileSystem();
  ASSERT_EQ(Format(fs.Get(), u"QTX_BD", kFormatBd), S_OK);
  // MENU.TDT1 as the BDAV thread appends to it: records stay where they are
  // when the file is placed again at the same address.
  const auto first = Pattern(16384, 1), second = Pattern(16384, 2);
  WriteFileAt(fs.Get(), "X:\\BDAV\\MENU.TDT1", 0x880000, first);
  uint32_t a = 0, b = 0;
  ASSERT_EQ(Open(fs.Get(), "X:\\BDAV\\MENU.TDT1", kOpenAlways, &a), S_FALSE);
  ASSERT_EQ(Open(fs.Get(), "X:\\BDAV\\MENU.TDT1", kOpenExisting, &b, kFileAccessRead), S_OK);
  ASSERT_EQ(fs->SetFileLocation(a, 0x880000, 0), S_OK);
  // Moves to byte 16384, the end of the first record, so the second one lands behind it and the
  // size becomes 32768.
  ASSERT_EQ(fs->SetFilePointer(a, 0, 0, kFileEnd), S_OK);
  EXPECT_EQ(fs->WriteFile(a, second.data(), uint32_t(second.size()), nullptr), 0);
  uint32_t size = 0;
  ASSERT_EQ(fs->GetFileSize(b, &size), S_OK);
  EXPECT_EQ(size, 32768u);
  std::vector<uint8_t> got(16384);
  uint32_t read = 0;
  ASSERT_EQ(fs->SetFilePointer(b, 16384, 0, kFileBegin), S_OK);
  ASSERT_EQ(fs->ReadFile(b, got.data(), uint32_t(got.size()), &read), S_OK);
  EXPECT_EQ(got, second);
  // The two halves form one signed 64-bit offset, here -100, which from the end of 32768 bytes
  // gives position 32668. The read then asks for 1000 bytes, gets the 100 that are left and still
  // answers S_OK.
  ASSERT_EQ(fs->SetFilePointer(b, uint32_t(-100), 0xFFFFFFFFu, kFileEnd), S_OK);  // 100 before the end
  ASSERT_EQ(fs->ReadFile(b, got.data(), 1000, &read), S_OK);
  EXPECT_EQ(read, 100u);
  EXPECT_EQ(fs->SetFilePointer(b, uint32_t(-1), 0xFFFFFFFFu, kFileBegin), E_INVALIDARG);
  EXPECT_EQ(fs->WriteFile(b, second.data(), 10, &read), E_ACCESSDENIED);  // opened for reading
  // A write that would overrun the disc is refused and changes nothing.
  ASSERT_EQ(fs->SetFilePointer(a, (kSmallDisc - 0x880000 / kSector) * kSector - 10, 0, kFileBegin), S_OK);
  // The file starts at sector 0x880000 / 2048 = 4352, which leaves 35648 sectors on the disc. The
  // pointer stands 10 bytes before their end, so 20 bytes would run 10 past it. Moving the pointer
  // beyond the end of the file was allowed and did not grow the file.
  EXPECT_EQ(fs->WriteFile(a, second.data(), 20, &read), QTX_E_NOSPACE);
  ASSERT_EQ(fs->GetFileSize(b, &size), S_OK);
  EXPECT_EQ(size, 32768u);
  // No file data over the volume's own records.
  EXPECT_EQ(fs->SetFileLocation(a, 256 * kSector, 0), E_INVALIDARG);
  // A file has to start on a sector boundary, and this address is one byte past the start of
  // sector 4352.
  EXPECT_EQ(fs->SetFileLocation(a, 0x880001, 0), E_INVALIDARG);
}

TEST_F(DiscFileSystemTest, SizesOver4GiBOnASparseImage) {
  AddDrive(kMediaBd);
  auto fs = NewFileSystem();
  ASSERT_EQ(Format(fs.Get(), u"QTX_BD", kFormatBd), S_OK);
  // The shift binds before the or, giving 5368721465 bytes. Split in halves that is high 1 and low
  // 1073754169, so a lost high half shows up in every check that uses it.
  const uint64_t size = 5ull << 30 | 12345;
  const uint64_t address = 16384ull * kSector;
  const auto tail = Pattern(4096, 8);
  uint32_t h = 0;
  ASSERT_EQ(Open(fs.Get(), "X:\\BDAV\\STREAM\\00000.M2TS", kCreateAlways, &h), S_OK);
  ASSERT_EQ(fs->SetFileLocation(h, uint32_t(address), 0), S_OK);
  ComPtr<IDiscFileSystem64> fs64;
  ASSERT_EQ(fs->QueryInterface(IID_IDiscFileSystem64, fs64.ReceiveVoid()), S_OK);
  ASSERT_EQ(fs64->SetFileSize64(h, uint32_t(size), uint32_t(size >> 32)), S_OK);
  ASSERT_EQ(fs->SetFilePointer(h, uint32_t(size - tail.size()), uint32_t((size - tail.size()) >> 32), kFileBegin), S_OK);
  // These 4096 bytes are the only file data written. The 5 GiB before them stay unwritten, which
  // keeps the image file small.
  ASSERT_EQ(fs->WriteFile(h, tail.data(), uint32_t(tail.size()), nullptr), S_OK);
  ASSERT_EQ(fs->CloseHandle(h), S_OK);
  ASSERT_EQ(fs->Unmount(), S_OK);

  Reload();
  ASSERT_EQ(Mount(fs.Get()), S_OK);
  ASSERT_EQ(Open(fs.Get(), "X:\\BDAV\\STREAM\\00000.M2TS", kOpenExisting, &h, kFileAccessRead), S_OK);
  uint64_t size64 = 0;
  uint32_t size32 = 0;
  ASSERT_EQ(fs64->GetFileSize64(h, &size64), S_OK);
  ASSERT_EQ(fs->GetFileSize(h, &size32), S_OK);
  EXPECT_EQ(size64, size);
  // The 32-bit call still succeeds on a file this large but returns just the low half, 1073754169.
  // Callers that need the real size have to use GetFileSize64.
  EXPECT_EQ(size32, uint32_t(size));
  // Ten bytes more than the tail, so the read has to stop at the end of the file and report 4096,
  // to which the buffer is then cut.
  std::vector<uint8_t> got(tail.size() + 10);
  uint32_t read = 0;
  ASSERT_EQ(fs->SetFilePointer(h, uint32_t(-int32_t(tail.size())), 0xFFFFFFFFu, kFileEnd), S_OK);
  ASSERT_EQ(fs->ReadFile(h, got.data(), uint32_t(got.size()), &read), S_OK);
  got.resize(read);
  EXPECT_EQ(got, tail);
  // Never written: reads as zeros.
  ASSERT_EQ(fs->SetFilePointer(h, 0, 1, kFileBegin), S_OK);
  // Low 0 and high 1 put the pointer at exactly 4 GiB, well before the tail. The buffer still
  // holds tail bytes, so the zeros checked next must come from this read.
  ASSERT_EQ(fs->ReadFile(h, got.data(), 16, &read), S_OK);
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 16), std::vector<uint8_t>(16, 0));
}

TEST_F(DiscFileSystemTest, FourHundredFilesFitAndAFullVolumeFailsCleanly) {
  AddDrive(kMediaDvdRam, kSmallDisc);
  auto fs = Formatted();
  // File i goes to folder i % 7 and to sector 1024 + 2i. The largest is 499 bytes, so no two
  // overlap. File 388, checked below, is in SET03 because 388 = 55 * 7 + 3, and its pattern seed
  // wraps to 132.
  for (int i = 0; i < 400; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "X:\\FILES\\SET%02d\\FILE%03d.BIN", i % 7, i);
    WriteFileAt(fs.Get(), name, (1024 + uint64_t(i) * 2) * kSector, Pattern(100 + i, uint8_t(i)));
  }
  ASSERT_EQ(fs->Unmount(), S_OK);
  Reload();
  ASSERT_EQ(Mount(fs.Get()), S_OK);
  EXPECT_EQ(ReadWhole(fs.Get(), "X:\\FILES\\SET03\\FILE388.BIN"), Pattern(488, uint8_t(388)));
  EXPECT_EQ(ReadWhole(fs.Get(), "X:\\FILES\\SET00\\FILE000.BIN"), Pattern(100, 0));

  // A file over the tail leaves the records only the sectors below 512:
  // the file that does not fit is refused, with its new folder, and what
  // was there before is committed whole.
  uint32_t h = 0;
  ASSERT_EQ(Open(fs.Get(), "X:\\TAIL.BIN", kCreateAlways, &h), S_OK);
  ASSERT_EQ(fs->SetFileLocation(h, (kSmallDisc - 2816) * kSector, 0), S_OK);
  // Starting at sector 37184, 2813 sectors reach up to 39997 and leave the last three sectors of
  // the disc free.
  ASSERT_EQ(fs->SetFileSize(h, 2813 * kSector), S_OK);  // up to the file set and anchor
  HRESULT hr = S_OK;
  int made = 0;
  // The counter also moves on after the attempt that fails. If F9 is refused, made ends at 10 and
  // the last file created is F8, hence the made - 2 below. A value above 1 means at least one file
  // was accepted.
  for (; made < 1000 && SUCCEEDED(hr); ++made) {
    hr = Open(fs.Get(), "X:\\MORE\\F" + std::to_string(made), kCreateAlways, &h);
  }
  EXPECT_EQ(hr, QTX_E_NOSPACE);
  EXPECT_GT(made, 1);
  EXPECT_EQ(Open(fs.Get(), "X:\\NEWDIR\\F", kCreateAlways, &h), QTX_E_NOSPACE);
  ASSERT_EQ(fs->Unmount(), S_OK);
  Reload();
  ASSERT_EQ(Mount(fs.Get()), S_OK);
  // An existing folder would answer E_ACCESSDENIED when opened as a file, so file not found shows
  // that the refused call left no NEWDIR behind.
  EXPECT_EQ(Open(fs.Get(), "X:\\NEWDIR", kOpenExisting, &h), MakeHr(0x80070002u));
  EXPECT_EQ(Open(fs.Get(), "X:\\MORE\\F" + std::to_string(made - 2), kOpenExisting, &h), S_OK);
  EXPECT_EQ(ReadWhole(fs.Get(), "X:\\FILES\\SET03\\FILE388.BIN"), Pattern(488, uint8_t(388)));
}

// Instance b is mounted before the file exists, and then each instance has to see the other's
// change, first the new file and then its deletion, without mounting again.
TEST_F(DiscFileSystemTest, InstancesOnOneDriveShareTheTree) {
  AddDrive(kMediaDvdRw, kSmallDisc);
  auto a = Formatted();
  auto b = NewFileSystem();
  ASSERT_EQ(Mount(b.Get()), S_OK);
  WriteFileAt(a.Get(), "X:\\DVD_RTAV\\VR_MANGR.IFO", 512 * kSector, Pattern(2048, 5));
  EXPECT_EQ(ReadWhole(b.Get(), "X:\\DVD_RTAV\\VR_MANGR.IFO"), Pattern(2048, 5));
  EXPECT_EQ(Delete(b.Get(), "X:\\DVD_RTAV\\VR_MANGR.IFO"), S_OK);
  EXPECT_TRUE(ReadWhole(a.Get(), "X:\\DVD_RTAV\\VR_MANGR.IFO").empty());
  ASSERT_EQ(a->Unmount(), S_OK);
  ASSERT_EQ(b->Unmount(), S_OK);
}

TEST_F(DiscFileSystemTest, UnchangedInstanceWritesNothingAndAChangedMediumDropsTheTree) {
  AddDrive(kMediaDvdPlusRw, kSmallDisc);
  Clock::Instance().SetFixed(2026, 1, 2, 3, 4, 5);
  auto fs = Formatted();
  WriteFileAt(fs.Get(), "X:\\DVD_RTAV\\VR_MANGR.IFO", 512 * kSector, Pattern(2048, 5));
  ASSERT_EQ(fs->Unmount(), S_OK);
  const auto image = ImageBytes(0, 600 * kSector);

  // With a different time set, a record written again with a new time stamp would make the image
  // differ from the copy taken above. The 600 sectors compared cover the records below 512 and the
  // file at 512.
  Clock::Instance().SetFixed(2027, 6, 7, 8, 9, 10);
  ASSERT_EQ(Mount(fs.Get()), S_OK);
  EXPECT_EQ(ReadWhole(fs.Get(), "X:\\DVD_RTAV\\VR_MANGR.IFO"), Pattern(2048, 5));
  uint32_t h = 0;
  ASSERT_EQ(Open(fs.Get(), "X:\\DVD_RTAV\\VR_MANGR.IFO", kOpenAlways, &h), S_FALSE);
  ASSERT_EQ(fs->Unmount(), S_OK);
  EXPECT_EQ(ImageBytes(0, 600 * kSector), image);

  // The medium changes under a mounted instance: it loses its tree, and its
  // changes are never written over the new disc.
  ASSERT_EQ(Mount(fs.Get()), S_OK);
  auto info = NewDriveInfo();
  BStr drive(u"X:\\"), label(u"");
  ASSERT_EQ(info->StartFormat(drive.Get(), label.Get(), 0), S_OK);
  EXPECT_EQ(Open(fs.Get(), "X:\\NEW.BIN", kCreateAlways, &h), E_UNEXPECTED);
  // Unmount succeeds although the tree is gone, and it writes nothing: the Mount after it still
  // finds no file system.
  EXPECT_EQ(fs->Unmount(), S_OK);
  EXPECT_EQ(Mount(fs.Get()), E_UNRECOGNIZED_VOLUME);
  // The clock is one shared instance, so a fixed time left in place would carry over into later
  // tests.
  Clock::Instance().Reset();
}

TEST_F(DiscFileSystemTest, EveryChangeOfMediumDropsTheTree) {
  struct Case {
    const char* name;
    // Returns void because the ASSERT macros leave the function with a bare return. The lambdas
    // capture nothing, which lets them convert to this plain function pointer.
    void (*change)(const std::string& image, const DriveMedium& medium);
  } cases[] = {
      {.name = "SetMedium", .change = [](const std::string&, const DriveMedium& m) {
         ASSERT_EQ(DriveTable::Instance().SetMedium('X', m), S_OK);
       }},
      {.name = "FinishMedium then LoadMedium", .change = [](const std::string& image, const DriveMedium& m) {
         // With no disc queued, finishing empties the drive, so the same image has to be loaded
         // again.
         ASSERT_EQ(DriveTable::Instance().FinishMedium('X'), S_OK);
         ASSERT_EQ(DriveTable::Instance().LoadMedium('X', image, m), S_OK);
       }},
      {.name = "RemoveDrive then AddDrive", .change = [](const std::string& image, const DriveMedium& m) {
         ASSERT_EQ(DriveTable::Instance().RemoveDrive('X'), S_OK);
         ASSERT_EQ(DriveTable::Instance().AddDrive('X', image, m), S_OK);
       }},
      {.name = "Reset then AddDrive", .change = [](const std::string& image, const DriveMedium& m) {
         DriveTable::Instance().Reset();
         ASSERT_EQ(DriveTable::Instance().AddDrive('X', image, m), S_OK);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDrive();
    AddDrive(kMediaDvdRw, kSmallDisc);
    auto fs = Formatted();
    uint32_t h = 0;
    ASSERT_EQ(Open(fs.Get(), "X:\\NEW.BIN", kCreateAlways, &h), S_OK);
    DriveMedium m;
    // The change puts back the same image with the same medium record. The tree must be dropped
    // because the medium was replaced, even though the disc looks identical.
    ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &m));
    c.change(DriveTable::Instance().ImagePath('X'), m);
    EXPECT_EQ(Open(fs.Get(), "X:\\OTHER.BIN", kCreateAlways, &h), E_UNEXPECTED);
    EXPECT_EQ(fs->CloseHandle(h), E_HANDLE);
    EXPECT_EQ(fs->Unmount(), S_OK);
    // What the lost tree held was never written over the disc.
    auto again = NewFileSystem();
    // Mounting works because Format had already put an empty volume on the image. The creation of
    // NEW.BIN was still held in the tree and went with it.
    ASSERT_EQ(Mount(again.Get()), S_OK);
    EXPECT_EQ(Open(again.Get(), "X:\\NEW.BIN", kOpenExisting, &h), MakeHr(0x80070002u));
  }
}

TEST_F(DiscFileSystemTest, FormatLeavesTheDataSectorsAlone) {
  AddDrive(kMediaBd, kSmallDisc);
  // A stream recorded before the disc has a file system, as BDAV does.
  const auto stream = Pattern(64 * kSector, 6);
  for (uint32_t sector : {512u, 1024u, 4096u, 16384u}) DeviceWrite(sector, stream);
  DriveMedium before;
  ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &before));
  auto fs = NewFileSystem();
  EXPECT_EQ(Mount(fs.Get()), E_UNRECOGNIZED_VOLUME);
  ASSERT_EQ(Format(fs.Get(), u"QTX_BD", kFormatBd), S_OK);
  for (uint32_t sector : {512u, 1024u, 4096u, 16384u})
    EXPECT_EQ(ImageBytes(uint64_t(sector) * kSector, stream.size()), stream) << sector;
  DriveMedium after;
  ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &after));
  EXPECT_EQ(after.nextWritable, before.nextWritable);
  for (const auto& [start, end] : after.recorded) {
    // A recorded range may lie in three places: below sector 512, in the tail from 37184 on, or
    // where the stream had been recorded before. IsRecorded takes a start and a count, and it is
    // asked of the state saved before the format.
    const bool head = end <= 512, tail = start >= kSmallDisc - 2816;
    const bool data = before.IsRecorded(start, end - start);
    EXPECT_TRUE(head || tail || data) << start << "-" << end;
  }
  EXPECT_EQ(fs->Unmount(), S_OK);
}

// Free space is the capacity less 16384 and 2816 sectors, 19200 together. So 19201 leaves one
// sector, 2048 bytes, and 19200 leaves none. At 8192 the difference would be negative, and the
// answer has to be 0 rather than a wrapped unsigned number.
TEST_F(DiscFileSystemTest, FreeSpaceFlagsAndMediaValue) {
  struct Case {
    uint32_t capacity;
    uint64_t bytes;
  } cases[] = {
      {.capacity = 2295104, .bytes = (2295104ull - 16384 - 2816) * 2048},
      {.capacity = 19201, .bytes = 2048},
      {.capacity = 19200, .bytes = 0},
      {.capacity = 8192, .bytes = 0},
  };
  for (const Case& c : cases) {
    FreshDrive();
    AddDrive(kMediaDvdRw, c.capacity);
    auto fs = Formatted(u"MY DISC");
    BSTR text = nullptr;
    uint64_t bytes = 1;
    ASSERT_EQ(fs->GetFreeSpace(&text, &bytes), S_OK);
    EXPECT_EQ(bytes, c.bytes) << c.capacity;
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(WideToAnsi(text), "MY DISC");
    // The label comes back as a string the caller owns and has to free.
    SysFreeString(text);
  }
  auto fs = NewFileSystem();
  ASSERT_EQ(Mount(fs.Get()), S_OK);
  uint32_t flags = 1;
  ASSERT_EQ(fs->GetVolumeFlags(&flags), S_OK);
  EXPECT_EQ(flags, 0u);
  // The flags are changed while fs is mounted and the next call already returns them, so an
  // instance may not keep the value it saw at mount time.
  ASSERT_EQ(DriveTable::Instance().SetVolumeFlags('X', kVolumeWriteBySectors), S_OK);
  ASSERT_EQ(fs->GetVolumeFlags(&flags), S_OK);
  EXPECT_EQ(flags, kVolumeWriteBySectors);
  ASSERT_EQ(DriveTable::Instance().ApplyProperty('X', 3), S_OK);
  ComPtr<IDiscFileSystemInfo> fsInfo;
  ASSERT_EQ(fs->QueryInterface(IID_IDiscFileSystemInfo, fsInfo.ReceiveVoid()), S_OK);
  uint32_t value = 0;
  ASSERT_EQ(fsInfo->GetMediaValue(&value), S_OK);
  EXPECT_EQ(value, 3u);
}

TEST_F(DiscFileSystemTest, CallsAreLoggedAndFailByName) {
  AddDrive(kMediaDvdRw, kSmallDisc);
  DriveTable::Instance().EnableCallLog(true);
  // The last argument picks the call that fails, here the second WriteFile; the first and third go
  // through.
  DriveTable::Instance().InjectFailure("DiscFileSystem.WriteFile", STG_E_WRITEFAULT, 2);
  auto fs = Formatted();
  uint32_t h = 0;
  ASSERT_EQ(Open(fs.Get(), "X:\\F.BIN", kCreateAlways, &h), S_OK);
  ASSERT_EQ(fs->SetFileLocation(h, 1024 * kSector, 0), S_OK);
  const auto data = Pattern(10, 1);
  EXPECT_EQ(fs->WriteFile(h, data.data(), 10, nullptr), S_OK);
  EXPECT_EQ(fs->WriteFile(h, data.data(), 10, nullptr), STG_E_WRITEFAULT);
  EXPECT_EQ(fs->WriteFile(h, data.data(), 10, nullptr), S_OK);
  uint32_t size = 0;
  ASSERT_EQ(fs->GetFileSize(h, &size), S_OK);
  // Two successful writes of 10 bytes make 20. The failed one in between moved neither the pointer
  // nor the size, yet it counts as one of the three logged calls.
  EXPECT_EQ(size, 20u);
  EXPECT_EQ(DriveTable::Instance().CountCalls("DiscFileSystem.WriteFile("), 3u);
  EXPECT_EQ(DriveTable::Instance().CountCalls("DiscFileSystem.Format(X:\\, QTX_DVD, 768, 0)"), 1u);

  DriveTable::Instance().InjectFailure("DiscFileSystem.Mount", E_FAIL, 1);
  auto other = NewFileSystem();
  EXPECT_EQ(Mount(other.Get()), E_FAIL);
  EXPECT_EQ(Mount(other.Get()), S_OK);

  ClassTable::Instance().SetFailure(CLSID_DiscFileSystem, E_OUTOFMEMORY);
  ComPtr<IDiscFileSystem> none;
  EXPECT_EQ(CoCreateInstance(CLSID_DiscFileSystem, nullptr, 7, IID_IDiscFileSystem, none.ReceiveVoid()),
            E_OUTOFMEMORY);
}

}  // namespace
