// A fresh drive table and class table per test, and a scratch folder that
// holds the drives' image files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "components/DriveTable.h"
#include "platform/ComBase.h"
#include "support/ScratchFolder.h"

class RecorderTest : public ::testing::Test {
 protected:
  explicit RecorderTest(const std::string& prefix = "qtx-recorder") : scratch_(prefix) {}

  void SetUp() override {
    DriveTable::Instance().Reset();
    ClassTable::Instance().Reset();
    ASSERT_FALSE(scratch_.path().empty());
    dir = scratch_.path();
  }
  // The drive table lets go of the image files before the folder goes.
  void TearDown() override {
    DriveTable::Instance().Reset();
    ClassTable::Instance().Reset();
  }

  std::string Path(const std::string& name) const { return scratch_.Path(name); }

  // Drive letter over "<letter>.img" with a blank medium of the given kind;
  // capacity 0 keeps the medium's own.
  void AddDrive(uint32_t mediaCode, uint32_t capacity = 0, char letter = 'X') {
    ASSERT_EQ(DriveTable::Instance().AddDrive(letter, Path(std::string(1, letter) + ".img"),
                                              DriveMedium::ForCode(mediaCode, capacity)),
              S_OK);
  }

  // Up to n bytes of a file from offset (fewer where it ends).
  static std::vector<uint8_t> FileBytes(const std::string& path, uint64_t offset, size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> v(n);
    in.seekg(std::streamoff(offset));
    in.read(reinterpret_cast<char*>(v.data()), std::streamsize(n));
    v.resize(size_t(in.gcount()));
    return v;
  }
  // The same from a drive's image file.
  static std::vector<uint8_t> ImageBytes(uint64_t offset, size_t n, char letter = 'X') {
    return FileBytes(DriveTable::Instance().ImagePath(letter), offset, n);
  }

  std::string dir;

 private:
  ScratchFolder scratch_;
};
