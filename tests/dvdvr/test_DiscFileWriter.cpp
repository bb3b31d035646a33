// The disc file writer's range and writes on a file of the disc's file
// system: the range start inside the file, the size limit, the position.
#include <gtest/gtest.h>

#include "dvdvr/DvdVrDisc.h"

namespace {

// The tests open the movie file of a newly formatted disc through FileWriter, set a range, and
// check what the writer reports and what reaches the disc. Ranges and positions are addresses on
// the disc, while StartOffset, SizeLimit and BytesWritten count from zero, so kLocation separates
// the two scales.
class FileWriter : public DiscFileWriter {
 public:
  // The file-system path onto name, whose data lie from location on.
  HRESULT OpenOn(const char16_t* name, uint64_t location) {
    // Zero selects the file-system path, which RangesAndPositions confirms with OnFileSystem.
    useSectorPath = 0;
    fileName = BStr(name);
    fileLocation = location;
    BStr drive(u"X:\\");
    return Open(drive.Get(), nullptr, 0, 0);
  }
};

class DiscFileWriterTest : public DvdVrDiscTest {};

constexpr uint64_t kLocation = DvdVrWriter::kMovieAreaStart;

TEST_F(DiscFileWriterTest, RangesAndPositions) {
  FormatDvdVr();
  struct Case {
    const char* name;
    int64_t start, end;
    HRESULT want;
    // Both are relative to the file's start: an end of kLocation + 8192 gives a limit of 8192, not
    // 6144, though the range starts at 2048.
    uint64_t startOffset, sizeLimit;
  } kCases[] = {
      {"inside the file, no end", int64_t(kLocation + 1000), -1, S_OK, 1000, DiscFileWriter::kDefaultSizeLimit},
      {"an end below the file", int64_t(kLocation), int64_t(kLocation - 1), S_OK, 0,
       DiscFileWriter::kDefaultSizeLimit},
      {"an end", int64_t(kLocation + 2048), int64_t(kLocation + 8192), S_OK, 2048, 8192},
      {"a start below the file", int64_t(kLocation - 1), int64_t(kLocation + 8192), E_FAIL, 0, 0},
  };
  for (const Case& c : kCases) {
    // A new writer per case, so the zeros expected after the refused start cannot be values left
    // by an earlier case.
    FileWriter w;
    ASSERT_EQ(w.OpenOn(u"DVD_RTAV\\VR_MOVIE.VRO", kLocation), S_OK) << c.name;
    ASSERT_TRUE(w.OnFileSystem());
    EXPECT_EQ(w.SetRange(c.start, c.end), c.want) << c.name;
    EXPECT_EQ(w.StartOffset(), c.startOffset) << c.name;
    EXPECT_EQ(w.SizeLimit(), c.sizeLimit) << c.name;
    w.Close();
  }
}

TEST_F(DiscFileWriterTest, AWriteThatReachesTheLimitIsNotCounted) {
  FormatDvdVr();
  FileWriter w;
  ASSERT_EQ(w.OpenOn(u"DVD_RTAV\\VR_MOVIE.VRO", kLocation), S_OK);
  ASSERT_EQ(w.SetRange(int64_t(kLocation), int64_t(kLocation + 6144)), S_OK);
  std::vector<uint8_t> block(2048, 0x5A);
  EXPECT_EQ(w.Write(block.data(), 2048, 0), S_OK);
  EXPECT_EQ(w.Write(block.data(), 2048, 1), S_OK);
  uint64_t at = 0;
  EXPECT_EQ(w.GetPosition(&at, 7), S_OK);
  EXPECT_EQ(at, kLocation + 4096) << "whatever the which argument";
  EXPECT_EQ(w.GetPosition(nullptr, 0), E_INVALIDARG);
  // 4096 + 2048 equals the limit of 6144, and equality is enough for S_FALSE. That is a success
  // code, so FAILED() does not catch it.
  EXPECT_EQ(w.Write(block.data(), 2048, 0), S_FALSE) << "the file reaches the limit";
  EXPECT_EQ(w.BytesWritten(), 4096u);
  EXPECT_EQ(w.Finish(), S_FALSE) << "the file is at its limit";
  EXPECT_EQ(w.Close(), S_OK);
  EXPECT_EQ(DiscFile("VR_MOVIE.VRO").size(), 6144u) << "the bytes were written";
}

}  // namespace
