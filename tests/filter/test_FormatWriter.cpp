/*
 * Checks the block-buffering base writer directly, without filter or graph. Tests that need a
 * device open a PassThroughWriter on a fake one from the class table, then compare the fake's
 * record of writes and its image with the bytes given. Data collect in a 512-sector buffer that
 * goes out when it fills, when a flush or a seek asks for it, and in Finish. Refusals mostly come
 * back as S_FALSE, which is a success code, so results are compared exactly.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "filter/FakeDiscDevice.h"
#include "support/PassThroughWriter.h"

namespace {

constexpr uint32_t kS = 2048;

// Repeatable pseudo-random bytes: the same seed gives the same data. Bits 16 to 23 are taken
// because the low bits of such a generator repeat after few steps.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  return v;
}

class FormatWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { dev = InstallFakeDiscDevice(); }
  void TearDown() override { ClassTable::Instance().Reset(); }
  void OpenWriter() {
    BStr drive(u"X:\\");
    ASSERT_EQ(w.Open(drive.Get(), nullptr, 0, 1), S_OK);
  }
  // Shared with the fake device. Geometry and capacity have to be set here before Open reads them;
  // the writes, the image and the call counts are read back from it afterwards.
  std::shared_ptr<FakeDeviceConfig> dev;
  PassThroughWriter w;
};

TEST_F(FormatWriterTest, OpenTakesGeometryAndKeepsTheTailFree) {
  dev->sectorSize = 2332;
  dev->blockingFactor = 1;
  OpenWriter();
  EXPECT_EQ(w.SectorSize(), 2332u);
  EXPECT_EQ(w.BlockingFactor(), 1u);
  EXPECT_EQ(w.RangeEnd(), uint64_t(2332) * 4096);
  BStr drive(u"X:\\");
  // The qualified name calls the base Open directly, bypassing virtual dispatch, on a writer that
  // already has its device.
  EXPECT_EQ(w.FormatWriter::Open(drive.Get(), nullptr, 0, 0), S_FALSE);  // already held
}

TEST_F(FormatWriterTest, OpenRefusesAMediumSmallerThanTheReservedTail) {
  dev->capacity = 2815;
  BStr drive(u"X:\\");
  EXPECT_EQ(w.Open(drive.Get(), nullptr, 0, 0), QTX_E_NOSPACE);
  EXPECT_FALSE(w.HasDevice());
  // The device was already open when its capacity proved too small, so the failing Open has to
  // close it again.
  EXPECT_EQ(dev->closes, 1);
}

TEST_F(FormatWriterTest, FailedCreationOrOpenLeavesNoDevice) {
  BStr drive(u"X:\\");
  dev->openResult = E_ACCESSDENIED;
  EXPECT_EQ(w.Open(drive.Get(), nullptr, 0, 0), E_ACCESSDENIED);
  EXPECT_FALSE(w.HasDevice());
  ClassTable::Instance().SetFailure(CLSID_DiscDevice, REGDB_E_CLASSNOTREG);
  EXPECT_EQ(w.Open(drive.Get(), nullptr, 0, 0), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(w.HasDevice());
}

TEST_F(FormatWriterTest, WithoutDeviceOperationsRefuse) {
  uint8_t b[4] = {};
  // A caller that tests with FAILED would take these three answers for success although nothing
  // was done.
  EXPECT_EQ(w.Write(b, 4, 0), S_FALSE);
  EXPECT_EQ(w.Seek(0, 1), S_FALSE);
  EXPECT_EQ(w.Finish(), S_FALSE);
  EXPECT_EQ(w.BeginRecording(), E_FAIL);
  EXPECT_EQ(w.GetPosition(nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(w.Finalize(0), E_NOTIMPL);
  EXPECT_EQ(w.Reserved1(0), E_NOTIMPL);
  EXPECT_EQ(w.Reserved2(0), E_NOTIMPL);
}

// Odd sample sizes, sync flags and one sample larger than the block buffer:
// every write but the last is whole sectors and follows the previous one,
// and the device holds exactly the bytes given.
TEST_F(FormatWriterTest, StreamsWholeSectorsAndCarriesTheRemainder) {
  OpenWriter();
  const std::vector<std::pair<size_t, uint32_t>> samples = {
      {1000, 0}, {3000, 1}, {2048, 0}, {1536 * 1024 + 77, 0}, {5, 1}, {70000, 1}, {333, 0}};
  std::vector<uint8_t> all;
  for (size_t i = 0; i < samples.size(); ++i) {
    auto data = Pattern(samples[i].first, uint32_t(i));
    ASSERT_EQ(w.Write(data.data(), uint32_t(data.size()), samples[i].second), S_OK) << i;
    all.insert(all.end(), data.begin(), data.end());
  }
  ASSERT_EQ(w.Finish(), S_OK);
  EXPECT_EQ(dev->finishSessions, 1);
  ASSERT_FALSE(dev->writes.empty());
  uint64_t next = 0;
  for (size_t i = 0; i < dev->writes.size(); ++i) {
    const auto& c = dev->writes[i];
    EXPECT_EQ(c.sector, next) << i;
    EXPECT_EQ(c.bytes % kS, 0u) << i;
    EXPECT_LE(c.bytes, 512 * kS) << i;
    // The next write has to start where this one ended, so a gap or an overlap shows up as a wrong
    // sector number.
    next = c.sector + c.bytes / kS;
  }
  ASSERT_GE(dev->image.size(), all.size());
  EXPECT_TRUE(std::equal(all.begin(), all.end(), dev->image.begin()));
  // The last sector is padded with zeros on the device.
  EXPECT_EQ(dev->image.size() % kS, 0u);
  EXPECT_TRUE(std::all_of(dev->image.begin() + all.size(), dev->image.end(),
                          [](uint8_t b) { return b == 0; }));
  uint64_t pos = 0;
  EXPECT_EQ(w.GetPosition(&pos, 0), S_OK);
  // The position counts the bytes given, 1649327, while the image is padded by 1361 more to reach
  // 806 whole sectors.
  EXPECT_EQ(pos, all.size());
}

// A partial sector written by Finish stays buffered: data that follows
// completes the same sector instead of landing at a truncated address.
TEST_F(FormatWriterTest, DataAfterFinishCompletesThePartialSector) {
  OpenWriter();
  auto a = Pattern(3000, 1), b = Pattern(5000, 2);
  ASSERT_EQ(w.Write(a.data(), uint32_t(a.size()), 0), S_OK);
  ASSERT_EQ(w.Finish(), S_OK);
  // The 3000 bytes before are one sector and 952 bytes. The first 1096 bytes of b have to complete
  // that second sector, which is then written again with its full content.
  ASSERT_EQ(w.Write(b.data(), uint32_t(b.size()), 0), S_OK);
  ASSERT_EQ(w.Finish(), S_OK);
  std::vector<uint8_t> all(a);
  all.insert(all.end(), b.begin(), b.end());
  ASSERT_GE(dev->image.size(), all.size());
  EXPECT_TRUE(std::equal(all.begin(), all.end(), dev->image.begin()));
}

TEST_F(FormatWriterTest, PureFlushOfAnEmptyBufferWritesNothing) {
  OpenWriter();
  EXPECT_EQ(w.Write(nullptr, 0, 1), S_OK);
  EXPECT_TRUE(dev->writes.empty());
}

TEST_F(FormatWriterTest, SetRangeCases) {
  OpenWriter();
  const int64_t end0 = int64_t(w.RangeEnd());
  struct Case {
    int64_t start, end;
    HRESULT hr;
    // The bounds expected after the call. Rows build on one another: -1 keeps the start, kKeepEnd
    // keeps the end, and a refused or empty range leaves both as the row before set them. The
    // fourth row fails because its start, 2 MiB, is checked against the kept end of 1 MiB.
    int64_t wantStart, wantEnd;
  } cases[] = {
      {4096, 4096, S_FALSE, 0, end0},                        // empty: nothing changes
      {8192, FormatWriter::kKeepEnd, S_OK, 8192, end0},      // start only
      {-1, 1 << 20, S_OK, 8192, 1 << 20},                    // end only
      {2 << 20, FormatWriter::kKeepEnd, E_INVALIDARG, 8192, 1 << 20},  // start past kept end
      {-1, 4096, E_INVALIDARG, 8192, 1 << 20},               // end below kept start
      {0, 1 << 20, S_OK, 0, 1 << 20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(w.SetRange(c.start, c.end), c.hr) << c.start << "," << c.end;
    EXPECT_EQ(int64_t(w.RangeStart()), c.wantStart);
    EXPECT_EQ(int64_t(w.RangeEnd()), c.wantEnd);
  }
}

// A range end off a buffer boundary and off a sector boundary: no byte goes
// past it, the write that reaches it answers 1 and so does every later one.
TEST_F(FormatWriterTest, ReachingTheRangeEndRefusesFromThenOn) {
  OpenWriter();
  const int64_t start = 10 * kS, end = start + 700 * kS + 100;
  ASSERT_EQ(w.SetRange(start, end), S_OK);
  auto data = Pattern(64 * 1024, 3);
  HRESULT hr = S_OK;
  int n = 0;
  // The limit of 100 ends the loop if no refusal comes. The range holds 1433700 bytes, so the 22nd
  // write of 65536 bytes crosses its end.
  while (hr == S_OK && n < 100) {
    hr = w.Write(data.data(), uint32_t(data.size()), 0);
    ++n;
  }
  EXPECT_EQ(hr, S_FALSE);
  const size_t writesAtEnd = dev->writes.size();
  for (auto& c : dev->writes)
    EXPECT_LE(uint64_t(c.sector) * kS + c.bytes, uint64_t(end));
  // The last write stops exactly at the range end, 100 bytes into a sector, and is not rounded up
  // to a whole one.
  EXPECT_EQ(dev->writes.back().sector * uint64_t(kS) + dev->writes.back().bytes, uint64_t(end));
  EXPECT_EQ(w.Write(data.data(), 10, 0), S_FALSE);
  EXPECT_EQ(w.Write(nullptr, 0, 1), S_FALSE);
  w.Finish();
  EXPECT_EQ(dev->writes.size(), writesAtEnd);
  uint64_t pos = 0;
  w.GetPosition(&pos, 1);
  EXPECT_EQ(pos, uint64_t(end));
  // The bytes on the device are the stream's first (end - start) bytes.
  for (uint64_t off = 0; off < uint64_t(end - start); off += 9973)
    ASSERT_EQ(dev->image[start + off], data[off % data.size()]) << off;
}

// A write whose bytes run past the range end while the buffer has room:
// what fits lands at once and the write answers 1, rather than 0 for bytes
// that the last flush would drop.
TEST_F(FormatWriterTest, AWritePastTheRangeEndIsRefusedAtOnce) {
  OpenWriter();
  const uint64_t end = 10 * kS + 100;
  ASSERT_EQ(w.SetRange(0, int64_t(end)), S_OK);
  auto data = Pattern(end + 1000, 9);
  // The range ends at byte 20580 and this write stops 50 bytes short, so the next one of 1000
  // bytes fits just in part.
  ASSERT_EQ(w.Write(data.data(), uint32_t(end - 50), 0), S_OK);
  EXPECT_TRUE(dev->writes.empty());  // still buffered
  EXPECT_EQ(w.Write(data.data() + end - 50, 1000, 0), S_FALSE);
  ASSERT_EQ(dev->writes.size(), 1u);
  EXPECT_EQ(dev->writes[0].sector, 0u);
  EXPECT_EQ(dev->writes[0].bytes, end);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + end, dev->image.begin()));
  EXPECT_EQ(w.Write(data.data(), 1, 0), S_FALSE);
  w.Finish();
  EXPECT_EQ(dev->writes.size(), 1u);
  uint64_t pos = 0;
  w.GetPosition(&pos, 1);
  EXPECT_EQ(pos, end);
}

TEST_F(FormatWriterTest, RangeEndBelowThePositionClampsTheCount) {
  OpenWriter();
  auto data = Pattern(4 * kS, 4);
  ASSERT_EQ(w.Write(data.data(), uint32_t(data.size()), 0), S_OK);
  ASSERT_EQ(w.Write(nullptr, 0, 1), S_OK);  // flushes 4 sectors
  // The position is at 4 sectors and the new end at 2. The difference would wrap in unsigned
  // arithmetic, so it has to count as no room left.
  ASSERT_EQ(w.SetRange(-1, 2 * kS), S_OK);
  EXPECT_EQ(w.Write(data.data(), 100, 0), S_FALSE);
  EXPECT_EQ(dev->writes.size(), 1u);
}

TEST_F(FormatWriterTest, RefusedFlushAbortsTheWriter) {
  OpenWriter();
  dev->failWrite = 0;
  // 600 sectors exceed the 512-sector buffer, which forces a device write inside Write; failWrite
  // 0 makes the first one fail.
  auto data = Pattern(600 * kS, 5);
  EXPECT_EQ(w.Write(data.data(), uint32_t(data.size()), 0), S_FALSE);
  EXPECT_TRUE(w.Aborted());
  EXPECT_EQ(w.Write(data.data(), 10, 0), S_FALSE);
  uint64_t pos = 1;
  w.GetPosition(&pos, 1);
  EXPECT_EQ(pos, 0u);
}

TEST_F(FormatWriterTest, EndRecordingRoundsUpToWholeBlocks) {
  struct Case {
    uint64_t bytes;
    // 16 sectors and 100 bytes touch a 17th sector and so take two blocks, while no data at all
    // still takes one.
    uint64_t wantSectors;
  } cases[] = {{0, 16}, {16 * kS, 16}, {17 * kS, 32}, {16 * kS + 100, 32}, {100, 16}};
  for (const Case& c : cases) {
    // A fresh writer for each row starts at position 0, so the wanted sectors are absolute.
    PassThroughWriter one;
    BStr drive(u"X:\\");
    ASSERT_EQ(one.Open(drive.Get(), nullptr, 0, 0), S_OK);
    auto data = Pattern(c.bytes, 6);
    ASSERT_EQ(one.Write(data.data(), uint32_t(data.size()), 0), S_OK);
    one.Finish();
    ASSERT_EQ(one.EndRecording(), S_OK);
    EXPECT_EQ(one.Position(), c.wantSectors * kS) << c.bytes;
    // The partial sector that Finish keeps buffered has to be gone here, or it would lead the data
    // of the next recording.
    EXPECT_EQ(one.Fill(), 0u);
  }
}

TEST_F(FormatWriterTest, SeekNeedsTheMoveFlagAndStaysInRange) {
  OpenWriter();
  // Setting the range does not move the position, which is still 0 below although the range starts
  // one sector in. A refused seek leaves the position alone as well.
  ASSERT_EQ(w.SetRange(kS, 100 * kS), S_OK);
  EXPECT_EQ(w.Seek(10 * kS, 0), S_FALSE);
  EXPECT_EQ(w.Position(), 0u);
  EXPECT_EQ(w.Seek(99 * kS, 1), S_OK);
  EXPECT_EQ(w.Position(), 99u * kS);
  EXPECT_EQ(w.Seek(99 * kS + 1, 1), S_FALSE);
  EXPECT_EQ(w.Seek(-1, 1), S_FALSE);
  EXPECT_EQ(w.Position(), 99u * kS);
}

// Buffered bytes are written where they belong before the position moves.
TEST_F(FormatWriterTest, SeekWritesBufferedBytesAtTheOldPosition) {
  OpenWriter();
  auto data = Pattern(3 * kS, 7);
  ASSERT_EQ(w.Write(data.data(), uint32_t(data.size()), 0), S_OK);
  ASSERT_EQ(w.Seek(0, 1), S_OK);
  ASSERT_EQ(dev->writes.size(), 1u);
  EXPECT_EQ(dev->writes[0].sector, 0u);
  EXPECT_EQ(w.Fill(), 0u);
}

// Counts the Write calls that arrive through virtual dispatch before passing them on.
class CountingWriter : public PassThroughWriter {
 public:
  HRESULT Write(const uint8_t* data, uint32_t length, uint32_t flushFirst) override {
    ++virtualWrites;
    return PassThroughWriter::Write(data, length, flushFirst);
  }
  int virtualWrites = 0;
};

TEST_F(FormatWriterTest, FinishFlushesThroughTheBaseAndHonoursTheTargetKind) {
  for (bool noFinish : {false, true}) {
    dev->kind = noFinish ? kTargetKindNoFinish : GUID{};
    dev->finishSessions = 0;
    CountingWriter c;
    BStr drive(u"X:\\");
    ASSERT_EQ(c.Open(drive.Get(), nullptr, 0, 0), S_OK);
    auto data = Pattern(5000, 8);
    ASSERT_EQ(c.Write(data.data(), uint32_t(data.size()), 0), S_OK);
    const size_t before = dev->writes.size();
    EXPECT_EQ(c.Finish(), S_OK);
    // The 1 is the test's own call. Finish flushes through the base Write directly, so an override
    // is not handed the flush as if it were new data.
    EXPECT_EQ(c.virtualWrites, 1);
    EXPECT_EQ(dev->writes.size(), before + 1);
    EXPECT_EQ(dev->finishSessions, noFinish ? 0 : 1);
  }
}

TEST_F(FormatWriterTest, LabelAndOptionFlag) {
  EXPECT_EQ(w.SetVolumeLabel(nullptr), S_OK);
  EXPECT_EQ(w.VolumeLabel(), nullptr);
  BStr label(u"HOLIDAY");
  EXPECT_EQ(w.SetVolumeLabel(label.Get()), S_OK);
  ASSERT_NE(w.VolumeLabel(), nullptr);
  // The writer keeps its own copy of the text, so the stored label does not depend on the caller's
  // string staying alive.
  EXPECT_NE(w.VolumeLabel(), label.Get());
  EXPECT_EQ(std::u16string(w.VolumeLabel()), u"HOLIDAY");
  EXPECT_EQ(w.OptionFlag(), 1);
  w.SetOptionFlag(0);
  EXPECT_EQ(w.OptionFlag(), 0);
}

}  // namespace
