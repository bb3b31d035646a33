// Byte streams over memory and files, and opening files by wide path.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "ImagingTestSupport.h"
#include "imaging/FileAccess.h"
#include "imaging/FileStream.h"
#include "imaging/MemoryStream.h"

using namespace imaging_test;

namespace {

TEST(MemoryStreamTest, GrowthAndTypedValues) {
  MemoryStream s(nullptr, 40960);
  std::vector<uint8_t> block(40960, 0x42);
  EXPECT_EQ(s.Write(block.data(), 40960), 40960);
  EXPECT_EQ(s.capacity(), 40960u + 8 + 40960);
  EXPECT_EQ(s.GetBuffer(nullptr), 40960u);
  EXPECT_EQ(s.Seek64(0, 2), int64_t(s.capacity()));

  uint8_t two[2] = {0x80, 0x01};
  MemoryStream r(two, 2);
  EXPECT_EQ(r.ReadU16(), 0x0180);
  EXPECT_EQ(r.ReadU8(), 0xFF);  // past the end: the preset, no byte beyond the buffer
  EXPECT_EQ(r.ReadU32(), 0xFFFFFFFFu);

  MemoryStream t(nullptr, 4);
  EXPECT_EQ(t.WriteU32(0x11223344), 4);
  EXPECT_EQ(t.WriteDouble(2.5), 8);
  EXPECT_EQ(t.WriteU16(0xABCD), 2);
  t.Seek64(0, 0);
  EXPECT_EQ(t.ReadU32(), 0x11223344u);
  EXPECT_EQ(t.ReadDouble(), 2.5);
  EXPECT_EQ(t.ReadU16(), 0xABCD);
}

TEST(MemoryStreamTest, SeeksOutsideTheBufferStayBounded) {
  MemoryStream s(nullptr, 16);
  EXPECT_EQ(s.Seek64(-5, 0), 0);  // below 0 is refused
  s.Seek64(10, 0);
  EXPECT_EQ(s.Seek64(-11, 1), 10);
  EXPECT_EQ(s.Seek64(100, 2), 10);  // capacity - 100 < 0: refused
  EXPECT_EQ(s.Seek64(INT64_MIN, 2), 10);  // capacity + 2^63 has no 64-bit position
  EXPECT_EQ(s.Seek64(INT64_MAX, 1), 10);
  // Past the end: a read finds nothing, a write grows the buffer to reach it.
  EXPECT_EQ(s.Seek64(1000, 0), 1000);
  uint8_t b[4];
  EXPECT_EQ(s.Read(b, 4), 0);
  EXPECT_EQ(s.ReadU32(), 0xFFFFFFFFu);
  EXPECT_EQ(s.Write("abcd", 4), 4);
  EXPECT_GE(s.capacity(), 1004u);
  s.Seek64(998, 0);
  uint8_t got[6];
  EXPECT_EQ(s.Read(got, 6), 6);
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(std::memcmp(got + 2, "abcd", 4), 0);

  // A lent buffer cannot grow: writes past it are refused.
  uint8_t lent[8] = {};
  MemoryStream l(lent, 8);
  EXPECT_EQ(l.Write("0123456", 7), 7);
  EXPECT_EQ(l.Write("xy", 2), 0);
  l.Seek64(100, 0);
  EXPECT_EQ(l.WriteU8(1), 0);
  EXPECT_EQ(lent[7], 0);
}

TEST(FileStreamTest, OpenModesAndEndOfFile) {
  ScratchDir dir;
  std::string path = dir.File("a.bin");
  EXPECT_EQ(OpenFileWide(Wide(path).c_str(), kOpenRead), 0);
  int32_t h = OpenFileWide(Wide(path).c_str(), kOpenWriteTruncate);
  ASSERT_GT(h, 0);
  CloseFile(h);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  {
    FileStream w(Wide(path).c_str(), kOpenWriteTruncate);
    ASSERT_GT(w.Handle(), 0);
    EXPECT_EQ(w.WriteU16(0x0102), 2);
    EXPECT_EQ(w.WriteU8(7), 1);
    EXPECT_EQ(w.Length64(), 3);
  }
  FileStream r(Wide(path).c_str(), kOpenRead);
  EXPECT_EQ(r.ReadU16(), 0x0102);
  EXPECT_EQ(r.ReadU16(), 0xFFFF);  // one byte left: the preset
  EXPECT_EQ(r.ReadU8(), 0xFF);
  EXPECT_EQ(r.ReadDouble(), -1.0);
  EXPECT_EQ(r.Seek64(0, 0), 0);
  EXPECT_EQ(r.ReadU8(), 2);
  EXPECT_EQ(r.Tell64(), 1);
  FileStream missing(Wide(dir.File("none/x")).c_str(), kOpenWriteTruncate);
  EXPECT_EQ(missing.Handle(), 0);
}

TEST(FileStreamTest, LongPathsFailInsteadOfBeingCut) {
  ScratchDir dir;
  // Two components, each within the file system's name limit.
  std::string sub = dir.File(std::string(150, 'd'));
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  std::string path = sub + "/" + std::string(300 - sub.size(), 'n');
  std::string cut = path.substr(0, kAnsiPathLimit - 1);
  SetWindowsVersionClassForTests(2);  // the ANSI open of the 9x family
  EXPECT_EQ(OpenFileWide(Wide(path).c_str(), kOpenWriteTruncate), 0);
  struct stat st;
  EXPECT_NE(stat(cut.c_str(), &st), 0);  // no truncated name was created
  SetWindowsVersionClassForTests(-1);
  int32_t h = OpenFileWide(Wide(path).c_str(), kOpenWriteTruncate);
  EXPECT_GT(h, 0);
  CloseFile(h);
}

TEST(FileAccessTest, VersionClasses) {
  struct { bool ok; uint32_t platform, major, minor; int32_t cls; } cases[] = {
      {false, 2, 5, 1, 0}, {true, 1, 4, 0, 1}, {true, 1, 4, 10, 2}, {true, 1, 4, 90, 3}, {true, 1, 5, 0, 3},
      {true, 2, 4, 0, 4},  {true, 2, 5, 0, 5}, {true, 2, 5, 1, 6},  {true, 2, 6, 0, 6},  {true, 3, 5, 1, 0}};
  for (auto c : cases) EXPECT_EQ(WindowsVersionClassFor(c.ok, c.platform, c.major, c.minor), c.cls);
  EXPECT_EQ(GetWindowsVersionClass(), 6);
}

}  // namespace
