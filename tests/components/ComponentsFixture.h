// A fresh drive table and class table per test, and a scratch folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "components/DriveTable.h"
#include "components/IDiscDevice.h"
#include "components/IDriveInfo.h"
#include "platform/ComBase.h"

class ComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DriveTable::Instance().Reset();
    ClassTable::Instance().Reset();
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/qtx-components-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir = buf.data();
  }
  void TearDown() override {
    DriveTable::Instance().Reset();
    ClassTable::Instance().Reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::string Path(const std::string& name) const { return dir + "/" + name; }

  // Drive X over "x.img" with a blank medium of the given kind.
  void AddDrive(uint32_t mediaCode, uint32_t capacity, char letter = 'X') {
    ASSERT_EQ(DriveTable::Instance().AddDrive(letter, Path(std::string(1, letter) + ".img"),
                                              DriveMedium::ForCode(mediaCode, capacity)),
              S_OK);
  }

  ComPtr<IDiscDevice> OpenDevice(const std::u16string& target, const GUID& clsid = CLSID_DiscDevice) {
    ComPtr<IDiscDevice> dev;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, 7, IID_IDiscDevice, dev.ReceiveVoid()), S_OK);
    if (!dev) return dev;
    BStr t(target.c_str());
    EXPECT_EQ(dev->Open(t.Get(), 0), S_OK);
    return dev;
  }

  ComPtr<IDriveInfo> NewDriveInfo() {
    ComPtr<IDriveInfo> info;
    EXPECT_EQ(CoCreateInstance(CLSID_DriveInfo, nullptr, 7, IID_IDriveInfo, info.ReceiveVoid()), S_OK);
    if (info) {
      EXPECT_EQ(info->Attach(0), S_OK);
    }
    return info;
  }

  static std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7 + (i >> 11));
    return v;
  }

  static std::vector<uint8_t> FileBytes(const std::string& path, uint64_t offset, size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> v(n);
    in.seekg(std::streamoff(offset));
    in.read(reinterpret_cast<char*>(v.data()), std::streamsize(n));
    v.resize(size_t(in.gcount()));
    return v;
  }

  std::string dir;
};
