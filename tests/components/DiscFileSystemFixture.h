// Drives with a disc file system on them, and the few calls every test of
// the file system makes.
#pragma once

#include <string>
#include <vector>

#include "components/ComponentsFixture.h"
#include "components/IDiscFileSystem.h"

class DiscFileSystemTest : public ComponentsTest {
 protected:
  static constexpr uint32_t kSector = 2048;

  static ComPtr<IDiscFileSystem> NewFileSystem() {
    ComPtr<IDiscFileSystem> fs;
    EXPECT_EQ(CoCreateInstance(CLSID_DiscFileSystem, nullptr, 7, IID_IDiscFileSystem, fs.ReceiveVoid()),
              S_OK);
    return fs;
  }
  static HRESULT Mount(IDiscFileSystem* fs, const char16_t* drive = u"X:\\") {
    BStr d(drive);
    return fs->Mount(d.Get(), 0);
  }
  static HRESULT Format(IDiscFileSystem* fs, const char16_t* label = u"QTX_DVD",
                        uint32_t flags = kFormatDvd, const char16_t* drive = u"X:\\") {
    BStr d(drive), l(label);
    return fs->Format(d.Get(), l.Get(), flags, 0);
  }
  // A formatted, mounted file system on X:.
  static ComPtr<IDiscFileSystem> Formatted(const char16_t* label = u"QTX_DVD") {
    auto fs = NewFileSystem();
    EXPECT_EQ(Format(fs.Get(), label), S_OK);
    return fs;
  }
  static HRESULT Open(IDiscFileSystem* fs, const std::string& path, uint32_t disposition,
                      uint32_t* handle, uint32_t access = kFileAccessRead | kFileAccessWrite) {
    BStr p(AnsiToWide(path.c_str()).c_str());
    return fs->CreateFile(p.Get(), access, 0, disposition, 0, handle);
  }
  static HRESULT Delete(IDiscFileSystem* fs, const std::string& path) {
    BStr p(AnsiToWide(path.c_str()).c_str());
    return fs->DeleteFile(p.Get());
  }
  // A file placed at `address` holding `data`, written through the file
  // system; its handle is closed.
  static void WriteFileAt(IDiscFileSystem* fs, const std::string& path, uint64_t address,
                          const std::vector<uint8_t>& data) {
    uint32_t h = 0;
    ASSERT_EQ(Open(fs, path, kCreateAlways, &h), S_OK);
    ASSERT_EQ(fs->SetFileLocation(h, uint32_t(address), uint32_t(address >> 32)), S_OK);
    uint32_t written = 0;
    ASSERT_EQ(fs->WriteFile(h, data.data(), uint32_t(data.size()), &written), S_OK);
    ASSERT_EQ(fs->CloseHandle(h), S_OK);
  }
  // The whole content of a file, or nothing when it does not open.
  static std::vector<uint8_t> ReadWhole(IDiscFileSystem* fs, const std::string& path) {
    uint32_t h = 0;
    if (Open(fs, path, kOpenExisting, &h, kFileAccessRead) != S_OK) return {};
    ComPtr<IDiscFileSystem64> fs64;
    EXPECT_EQ(fs->QueryInterface(IID_IDiscFileSystem64, fs64.ReceiveVoid()), S_OK);
    uint64_t size = 0;
    EXPECT_EQ(fs64->GetFileSize64(h, &size), S_OK);
    std::vector<uint8_t> out(static_cast<size_t>(size));
    uint32_t read = 0;
    EXPECT_EQ(fs->ReadFile(h, out.data(), uint32_t(out.size()), &read), S_OK);
    EXPECT_EQ(read, out.size());
    fs->CloseHandle(h);
    return out;
  }
  // Sectors written by the sector device, as a recorder streams them.
  void DeviceWrite(uint32_t sector, const std::vector<uint8_t>& data, const char16_t* drive = u"X:\\") {
    auto dev = OpenDevice(drive);
    ASSERT_TRUE(dev);
    ASSERT_EQ(dev->WriteSectors(sector, uint32_t(data.size()), data.data()), S_OK);
    ASSERT_EQ(dev->Close(), S_OK);
  }
  // The drive as a later run of the host finds it: the table forgets it and
  // takes it up again from its image and side file.
  void Reload(char letter = 'X') {
    const std::string image = DriveTable::Instance().ImagePath(letter);
    DriveMedium m;
    ASSERT_TRUE(DriveTable::Instance().GetMedium(letter, &m));
    ASSERT_EQ(DriveTable::Instance().RemoveDrive(letter), S_OK);
    ASSERT_EQ(DriveTable::Instance().AddDrive(letter, image, m), S_OK);
  }
};
