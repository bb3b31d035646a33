/*
 * Checks the folder helpers against real files: the tests make a ScratchFolder, plant files with
 * std::ofstream and compare the helpers' answers with what the disk holds. Folder texts end in a
 * slash, since folder and name are passed apart or simply joined. The second test is one sequence,
 * in which later steps depend on the file left by earlier ones.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FolderIo.h"
#include "support/ScratchFolder.h"

namespace {

TEST(FolderIo, FindsNamesWithoutRegardToCaseAndPrefersTheExactOne) {
  ScratchFolder dir("qtx-fio");
  const std::string f = dir.path() + "/";
  std::ofstream(f + "VTS_01_0.IFO") << "a";
  EXPECT_EQ(FolderIo::MatchNoCase(f, "vts_01_0.ifo"), "VTS_01_0.IFO");
  EXPECT_EQ(FolderIo::MatchNoCase(f, "tt.ifo"), "tt.ifo");  // none: the name itself
  // Needs a file system that tells case apart: both spellings now exist, and the answer changes
  // from VTS_01_0.IFO to the exact match.
  std::ofstream(f + "vts_01_0.ifo") << "b";
  EXPECT_EQ(FolderIo::MatchNoCase(f, "vts_01_0.ifo"), "vts_01_0.ifo");
  EXPECT_EQ(FolderIo::List(f).size(), 2u);
  EXPECT_TRUE(FolderIo::List(f + "missing/").empty());
}

TEST(FolderIo, ReplacesWholeFilesOrLeavesThemAsTheyWere) {
  ScratchFolder dir("qtx-fio");
  const std::string f = dir.path() + "/";
  std::ofstream(f + "TT.IFO") << "old";
  const uint8_t data[] = {1, 2, 3, 4};
  ASSERT_TRUE(FolderIo::Replace(f, "tt.ifo", data, sizeof data));  // over the name in the folder's case
  std::vector<uint8_t> back;
  ASSERT_TRUE(FolderIo::ReadWhole(f + "TT.IFO", back));
  EXPECT_EQ(back, std::vector<uint8_t>(data, data + 4));
  // Shows that Replace wrote into TT.IFO and made no second file in the caller's spelling.
  EXPECT_FALSE(FolderIo::Exists(f + "tt.ifo"));
  // A write that cannot happen leaves the old file and no temporary one.
  ASSERT_EQ(::mkdir((f + ".tt.ifo.tmp").c_str(), 0755), 0);
  // The folder just made occupies the temporary name, so Replace must fail before it touches
  // TT.IFO, which keeps 4 bytes, not 2.
  EXPECT_FALSE(FolderIo::Replace(f, "tt.ifo", data, 2));
  ASSERT_TRUE(FolderIo::ReadWhole(f + "TT.IFO", back));
  EXPECT_EQ(back.size(), 4u);
  // Reading stops at a limit, and a folder is no file.
  EXPECT_FALSE(FolderIo::ReadWhole(f + "TT.IFO", back, 3));
  // The vector held four bytes from the read before, so a refused read has to empty it.
  EXPECT_TRUE(back.empty());
  uint64_t size = 0;
  EXPECT_FALSE(FolderIo::FileSize(f, &size));
  EXPECT_TRUE(FolderIo::FileSize(f + "TT.IFO", &size));
  EXPECT_EQ(size, 4u);
  EXPECT_TRUE(FolderIo::Rename(f + "TT.IFO", f + "b"));
  EXPECT_TRUE(FolderIo::Delete(f + "b"));
  EXPECT_FALSE(FolderIo::Delete(f + "b"));
}

TEST(FolderIo, FreeSpaceIsThatOfTheNearestFolderThatExists) {
  ScratchFolder dir("qtx-fio");
  EXPECT_GT(FolderIo::FreeSpace(dir.path() + "/not/yet/there/"), 0u);
  EXPECT_EQ(FolderIo::AbsolutePath("/a/b"), "/a/b");
  EXPECT_EQ(FolderIo::AbsolutePath("b").back(), 'b');
  EXPECT_EQ(FolderIo::AbsolutePath("b")[0], '/');
}

}  // namespace
