// ffprobe's key frames of a recorded stream file against the clip
// information's look-ups: each key frame's PTS leads to its source packet.
#include <gtest/gtest.h>

#include <sstream>

#include "BdavModels.h"
#include "BdavRecording.h"
#include "bdav/BdavClipInfoM2ts.h"
#include "bdav/BdavFolderWriter.h"
#include "support/ScratchFolder.h"

using namespace bdavtest;

TEST(BdavClipLookupsReader, KeyFramesOfFfprobeAreTheEntryPoints) {
  ScratchFolder dir("bdav-lookup-reader");
  BdavFolderWriter w;
  ASSERT_EQ(OpenWriter(w, dir.path(), 9), S_OK);
  ASSERT_EQ(Feed(w, ReadAll(Fixture("ts_mpeg2_mp2.ts")), 256 * 188), S_OK);
  ASSERT_EQ(w.Close(), S_OK);
  std::vector<uint8_t> clip = ReadAll(dir.Path("BDAV/CLIPINF/00000.clpi"));
  BdavClipInfoM2ts info(0);
  ASSERT_TRUE(Parse(info, clip, clip.size()));

  std::string out = RunTool("ffprobe -v error -select_streams v:0 -show_entries packet=pts,pos,flags -of csv=p=0 '" +
                            dir.Path("BDAV/STREAM/00000.m2ts") + "'");
  std::istringstream lines(out);
  std::string line;
  size_t keyFrames = 0;
  while (std::getline(lines, line)) {
    unsigned long long pts = 0, pos = 0;
    char flags[8] = {};
    if (std::sscanf(line.c_str(), "%llu,%llu,%7[^,]", &pts, &pos, flags) != 3 || flags[0] != 'K') continue;
    ++keyFrames;
    ASSERT_EQ(pos % 192, 0u) << line;
    EXPECT_EQ(info.TimeToPosition(pts), int64_t(pos / 192)) << line;
    uint64_t back = 0;
    uint32_t stc = 9;
    ASSERT_TRUE(info.PositionToTime(0, pos / 192, &back, &stc)) << line;
    EXPECT_EQ(back, pts & ~0x1FFull) << line;
    // half a frame before the key frame leads to the entry point before it
    if (keyFrames > 1) {
      EXPECT_LT(info.TimeToPosition(pts - 1501), int64_t(pos / 192)) << line;
    }
  }
  EXPECT_GE(keyFrames, 2u) << out;
  EXPECT_EQ(keyFrames, info.EpMap()[0].fine.size()) << out;
}
