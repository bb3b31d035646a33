// A fresh class table, writer table and drive table per test, a scratch
// folder, and a filter created through the class table.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "components/DriveTable.h"
#include "components/IDriveInfo.h"
#include "filter/DiscWriteFilter.h"
#include "filter/IDiscWriteControl.h"
#include "filter/WriterFactory.h"
#include "platform/Sleeper.h"

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DriveTable::Instance().Reset();
    ClassTable::Instance().Reset();
    WriterFactory::Instance().Reset();
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/qtx-filter-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir = buf.data();
  }
  void TearDown() override {
    control.Reset();
    unknown.Reset();
    DriveTable::Instance().Reset();
    ClassTable::Instance().Reset();
    WriterFactory::Instance().Reset();
    Sleeper::Instance().Reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::string Path(const std::string& name) const { return dir + "/" + name; }

  void AddDrive(uint32_t mediaCode, uint32_t capacity = 0, char letter = 'X') {
    ASSERT_EQ(DriveTable::Instance().AddDrive(letter, Path(std::string(1, letter) + ".img"),
                                              DriveMedium::ForCode(mediaCode, capacity)),
              S_OK);
  }

  void CreateFilter() {
    ASSERT_EQ(CoCreateInstance(CLSID_DiscWriteFilter, nullptr, 7, IID_IUnknown,
                               unknown.ReceiveVoid()),
              S_OK);
    ASSERT_EQ(unknown->QueryInterface(IID_IDiscWriteControl, control.ReceiveVoid()), S_OK);
  }
  DiscWriteFilter* Filter() const { return static_cast<DiscWriteFilter*>(control.Get()); }
  ComPtr<IBaseFilter> BaseFilter() const {
    ComPtr<IBaseFilter> f;
    unknown->QueryInterface(IID_IBaseFilter, f.ReceiveVoid());
    return f;
  }

  std::vector<uint8_t> ImageBytes(uint64_t offset, size_t n, char letter = 'X') const {
    std::ifstream in(DriveTable::Instance().ImagePath(letter), std::ios::binary);
    std::vector<uint8_t> v(n);
    in.seekg(std::streamoff(offset));
    in.read(reinterpret_cast<char*>(v.data()), std::streamsize(n));
    v.resize(size_t(in.gcount()));
    return v;
  }

  std::string dir;
  ComPtr<IUnknown> unknown;
  ComPtr<IDiscWriteControl> control;
};
