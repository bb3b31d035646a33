/*
 * Tests small independent helpers: greatest common divisor, zeroing heap blocks, fixed-size record
 * clearing and creation of nested folders. The memory tests fill buffers with a nonzero pattern
 * first, so that a byte cleared or kept by the helper can be told from chance. The folder tests
 * work on the real file system inside a ScratchFolder.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "filter/DirectoryPath.h"
#include "filter/Gcd.h"
#include "filter/HeapFunctions.h"
#include "filter/SmallRecords.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Zero is neutral, so (7, 0) gives 7 and (0, 0) gives 0. 27000000 is 300 times 90000, hence 90000.
// The 0xFFFFFFFF row fails if the arithmetic is ever done in signed 32 bits.
TEST(Gcd, Table) {
  struct Case {
    uint32_t a, b, want;
  } cases[] = {{12, 18, 6}, {18, 12, 6}, {7, 0, 7}, {0, 7, 7}, {0, 0, 0}, {1001, 1000, 1},
               {90000, 27000000, 90000}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, {30000, 1001, 1}};
  for (const Case& c : cases) EXPECT_EQ(Gcd(c.a, c.b), c.want) << c.a << "," << c.b;
}

TEST(HeapFunctions, ReAllocZeroesNewBytesAndKeepsOld) {
  auto* p = static_cast<unsigned char*>(HeapAllocZero(10));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 0);
  std::memset(p, 0xAB, 10);
  // Growing may move the block, so the old pointer must be replaced. Bytes 0 to 9 keep 0xAB and
  // the 4990 new ones must be zero.
  p = static_cast<unsigned char*>(HeapReAllocZero(p, 5000));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 0xAB);
  for (int i = 10; i < 5000; ++i) ASSERT_EQ(p[i], 0) << i;
  // The size reported is the one asked for, not a rounded-up allocation size.
  EXPECT_EQ(HeapBlockSize(p), 5000u);
  HeapFreeChecked(p);
  HeapFreeChecked(nullptr);

  EXPECT_EQ(WideToAnsiCopy(nullptr), nullptr);
  auto a = WideToAnsiCopy(u"QTX_DVD");
  EXPECT_STREQ(a.get(), "QTX_DVD");
}

TEST(SmallRecords, ZeroOnlyTheirSize) {
  unsigned char buf[20];
  // Each check looks at the last byte of the record and the one after it. The sizes must run
  // upwards: clearing 16 bytes first would leave no 0xFF at index 2 or 8.
  std::memset(buf, 0xFF, sizeof buf);
  EXPECT_EQ(ZeroRecord2(buf), buf);
  EXPECT_EQ(buf[1], 0);
  EXPECT_EQ(buf[2], 0xFF);
  ZeroRecord8(buf);
  EXPECT_EQ(buf[7], 0);
  EXPECT_EQ(buf[8], 0xFF);
  ZeroRecord16(buf);
  EXPECT_EQ(buf[15], 0);
  EXPECT_EQ(buf[16], 0xFF);
}

TEST(CreateDirectoryPath, CreatesEveryLevel) {
  ScratchFolder t("qtx-util");
  ASSERT_FALSE(t.path().empty());
  std::string p = t.path() + "/a/b/c";
  EXPECT_TRUE(CreateDirectoryPath(p.c_str()));
  EXPECT_TRUE(fs::is_directory(p));
  EXPECT_TRUE(CreateDirectoryPath(p.c_str()));  // already there
  std::string trailing = t.path() + "/x/y/";
  EXPECT_TRUE(CreateDirectoryPath(trailing.c_str(), t.path().c_str()));
  EXPECT_TRUE(fs::is_directory(t.path() + "/x/y"));
  // New levels take the template folder's permission bits.
  std::string templ = t.path() + "/template";
  ASSERT_EQ(mkdir(templ.c_str(), 0750), 0);
  // mkdir applies the process umask, which could strip bits from 0750; chmod sets them exactly.
  ASSERT_EQ(chmod(templ.c_str(), 0750), 0);
  EXPECT_TRUE(CreateDirectoryPath((t.path() + "/m/n").c_str(), templ.c_str()));
  struct stat st;
  ASSERT_EQ(stat((t.path() + "/m/n").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_FALSE(CreateDirectoryPath(nullptr));
  EXPECT_FALSE(CreateDirectoryPath(""));
}

TEST(CreateDirectoryPath, FilePrefixStopsTheWalk) {
  ScratchFolder t("qtx-util");
  ASSERT_FALSE(t.path().empty());
  std::string file = t.path() + "/plain";
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_FALSE(CreateDirectoryPath((file + "/sub/deeper").c_str()));
  EXPECT_TRUE(fs::is_regular_file(file));
  // The path exists but is a plain file, so it does not count as already there.
  EXPECT_FALSE(CreateDirectoryPath(file.c_str()));
  // A missing middle level below a file is never made elsewhere either.
  EXPECT_FALSE(fs::exists(t.path() + "/sub"));
}

}  // namespace
