#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cdimage/VcdWriter.h"
#include "cdimage/XaSector.h"
#include "components/DriveTable.h"
#include "components/IDriveInfo.h"
#include "components/ImageFolder.h"
#include "platform/Sleeper.h"
#include "support/RecorderTest.h"

namespace {

constexpr uint32_t kUnit = 2332;
constexpr uint32_t kPayload = 2324;

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 13 + (i >> 9));
  return v;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

class VcdWriterTest : public RecorderTest {
 protected:
  VcdWriterTest() : RecorderTest("qtx-vcdwriter") {}
  void SetUp() override {
    RecorderTest::SetUp();
    Sleeper::Instance().SetVirtual(true);
    AddDrive(kMediaCdR);
  }
  void TearDown() override {
    writer.reset();
    Sleeper::Instance().Reset();
    RecorderTest::TearDown();
  }
  // Image mode into the scratch folder.
  void OpenImage(uint32_t mode = kFormatVcd) {
    writer = std::make_unique<VcdWriter>();
    BStr folder(AnsiToWide(dir.c_str()).c_str());
    ASSERT_EQ(writer->Open(const_cast<BSTR>(u"X:"), folder.Get(), 0, mode), S_OK);
  }
  // Bytes handed to the base so far (device and buffer).
  uint64_t Handed() {
    uint64_t at = 0;
    writer->GetPosition(&at, 0);
    return at - writer->RangeStart();
  }
  std::vector<uint8_t> Track(uint32_t disc) {
    return ReadFile(ImageFolder::TrackFilePath(dir + "/DISC_" + std::to_string(disc), 0));
  }
  std::unique_ptr<VcdWriter> writer;
};

TEST_F(VcdWriterTest, PayloadsAreCutFromTheWrites) {
  struct Case {
    std::vector<uint32_t> writes;
    uint32_t sectors;
    uint32_t carry;
  } cases[] = {
      {{1000, 1000, 400}, 1, 76},
      {{1000, 1000}, 0, 2000},
      {{2 * kPayload}, 2, 0},
      {{100, 2 * kPayload}, 2, 100},
      {{kPayload - 1, 1}, 1, 0},
  };
  for (const Case& c : cases) {
    OpenImage();
    ASSERT_EQ(writer->BeginRecording(), S_OK);
    // The empty sectors that open the track lie in front of the range.
    EXPECT_EQ(writer->RangeStart(), 30u * kUnit);
    const uint64_t start = Handed();
    EXPECT_EQ(start, 0u);
    std::vector<uint8_t> data = Pattern(3 * kPayload, 1);
    size_t at = 0;
    for (uint32_t n : c.writes) {
      EXPECT_EQ(writer->Write(data.data() + at, n, 0), S_OK);
      at += n;
    }
    EXPECT_EQ((Handed() - start) / kUnit, c.sectors) << c.writes.size();
    EXPECT_EQ(writer->CarryFill(), c.carry);
    writer.reset();
  }
}

TEST_F(VcdWriterTest, MaxDurationAndFormatCodes) {
  struct Case {
    uint32_t mode, minutes;
    HRESULT hr;
    uint64_t spacing;
  } cases[] = {
      {kFormatVcd, 10, S_OK, 45000},      {kFormatSvcd, 10, S_OK, 22500},
      {kFormatVcdAlt, 120, S_OK, 540000}, {kFormatSvcdAlt, 1, S_OK, 2250},
      {kFormatVcd, 121, E_INVALIDARG, VcdWriter::kOneEntryPerTrack},
      {kFormatVcd, 0, E_INVALIDARG, VcdWriter::kOneEntryPerTrack},
      {kFormatSvcd, ~0u, S_OK, VcdWriter::kOneEntryPerTrack},
  };
  for (const Case& c : cases) {
    OpenImage(c.mode);
    uint32_t code = 0;
    EXPECT_EQ(writer->GetFormatCode(&code), S_OK);
    EXPECT_EQ(code, c.mode);
    EXPECT_EQ(writer->VideoKind(), c.mode == kFormatVcd || c.mode == kFormatSvcd ? 2u : 1u);
    uint32_t m = c.minutes;
    EXPECT_EQ(writer->SetMaxDuration(&m), c.hr) << c.minutes;
    EXPECT_EQ(writer->MaxEntrySpacing(), c.spacing) << c.minutes;
    writer.reset();
  }
  VcdWriter fresh;
  uint32_t code = 0;
  EXPECT_EQ(fresh.GetFormatCode(&code), S_OK);
  EXPECT_EQ(code, 4u);
}

TEST_F(VcdWriterTest, TrackFileNames) {
  struct Case {
    uint32_t mode, n;
    HRESULT hr;
    const char* name;
  } cases[] = {{kFormatSvcd, 3, S_OK, "AVSEQ03.MPG"}, {kFormatVcd, 1, S_OK, "AVSEQ01.DAT"},
               {kFormatVcd, 99, S_OK, "AVSEQ99.DAT"}, {kFormatVcd, 100, S_FALSE, ""},
               {kFormatSvcd, 0, S_FALSE, ""}};
  for (const Case& c : cases) {
    OpenImage(c.mode);
    std::string name;
    EXPECT_EQ(writer->TrackFileName(c.n, &name), c.hr) << c.n;
    EXPECT_EQ(name, c.name);
    writer.reset();
  }
}

TEST_F(VcdWriterTest, OpenChecksTheTarget) {
  VcdWriter w;
  EXPECT_EQ(w.Open(const_cast<BSTR>(u"X"), nullptr, 0, kFormatVcd), E_FAIL);
  EXPECT_EQ(w.Open(const_cast<BSTR>(u"X:\\\\"), nullptr, 0, kFormatVcd), E_FAIL);
  EXPECT_EQ(w.Open(const_cast<BSTR>(u"X:"), nullptr, 0, 3), E_INVALIDARG);
  EXPECT_EQ(w.Open(const_cast<BSTR>(u"X:"), nullptr, 0, kFormatSvcd), S_OK);
  EXPECT_FALSE(w.ImageMode());
  EXPECT_TRUE(w.SuperVcd());
  EXPECT_EQ(w.Open(const_cast<BSTR>(u"X:"), nullptr, 0, kFormatSvcd), S_FALSE);
}

// A track opens with 30 empty sectors that the seek at the start of
// streaming keeps; a recording's last partial payload ends its own track,
// padded with zeros; the next recording starts with its own first bytes.
TEST_F(VcdWriterTest, TheTailEndsItsOwnRecording) {
  OpenImage();
  const std::vector<uint8_t> first = Pattern(5 * kPayload + 700, 3);
  const std::vector<uint8_t> second = Pattern(2 * kPayload + 10, 90);
  for (const auto* data : {&first, &second}) {
    ASSERT_EQ(writer->BeginRecording(), S_OK);
    // As the filter does when streaming starts.
    ASSERT_EQ(writer->Seek(0, 1), S_OK);
    ASSERT_EQ(writer->Write(data->data(), uint32_t(data->size()), 0), S_OK);
    writer->Finish();
    EXPECT_EQ(writer->CarryFill(), 0u);
    writer->EndRecording();
  }
  EXPECT_EQ(writer->RecordingCount(), 2u);
  for (uint32_t disc : {1u, 2u}) {
    const std::vector<uint8_t>& data = disc == 1 ? first : second;
    std::vector<uint8_t> track = Track(disc);
    const size_t sectors = (data.size() + kPayload - 1) / kPayload;
    ASSERT_GE(track.size(), (30 + sectors) * kUnit) << disc;
    for (size_t s = 0; s < 30; ++s) EXPECT_EQ(track[s * kUnit + 2], 0x60) << disc << " sector " << s;
    std::vector<uint8_t> payloads;
    for (size_t s = 0; s < sectors; ++s) {
      const uint8_t* unit = track.data() + (30 + s) * kUnit;
      EXPECT_EQ(unit[0], 1);  // file number of track 2
      EXPECT_EQ(std::memcmp(unit, unit + 4, 4), 0);
      payloads.insert(payloads.end(), unit + 8, unit + kUnit);
    }
    std::vector<uint8_t> expected = data;
    expected.resize(sectors * kPayload, 0);
    EXPECT_EQ(payloads, expected) << disc;
  }
}

// Only a track that was opened counts as a recording to finalise.
TEST_F(VcdWriterTest, AFailedBeginIsNotCounted) {
  writer = std::make_unique<VcdWriter>();
  ASSERT_EQ(writer->Open(const_cast<BSTR>(u"X:\\"), nullptr, 0, kFormatVcd), S_OK);
  ASSERT_EQ(writer->BeginRecording(), S_OK);
  std::vector<uint8_t> data = Pattern(3 * kPayload, 5);
  ASSERT_EQ(writer->Write(data.data(), uint32_t(data.size()), 0), S_OK);
  writer->Finish();
  writer->EndRecording();
  EXPECT_EQ(writer->RecordingCount(), 1u);
  // The disc now holds a track: the next one cannot go on it.
  EXPECT_EQ(writer->BeginRecording(), E_FAIL);
  EXPECT_EQ(writer->Write(data.data(), 100, 0), S_FALSE);
  writer->Finish();
  writer->EndRecording();
  EXPECT_EQ(writer->RecordingCount(), 1u);
}

// Device mode, one recording per run as the host makes them: the disc
// takes MPEG tracks 2 to 99 and refuses the next, which would lie past the
// table of contents.
TEST_F(VcdWriterTest, NoTrackPastTrack99) {
  const std::vector<uint8_t> data = Pattern(kPayload, 9);
  // The file-system track reserved on the blank disc, as writer selection does.
  ASSERT_EQ(DriveTable::Instance().SetWriteParameters('X', 1, 13, 0x200), S_OK);
  auto record = [&]() {
    writer = std::make_unique<VcdWriter>();
    EXPECT_EQ(writer->Open(const_cast<BSTR>(u"X:\\"), nullptr, 0, kFormatVcd), S_OK);
    const HRESULT hr = writer->BeginRecording();
    if (hr == S_OK) {
      EXPECT_EQ(writer->Write(data.data(), kPayload, 0), S_OK);
    }
    writer->Finish();
    writer->EndRecording();
    const uint32_t track = writer->TrackNumber();
    writer.reset();
    return std::make_pair(hr, track);
  };
  for (uint32_t t = 2; t <= 99; ++t) {
    const auto r = record();
    ASSERT_EQ(r.first, S_OK) << t;
    ASSERT_EQ(r.second, t);
  }
  // Refused, the recording writes nothing, though the writer holds the
  // device it opened.
  writer = std::make_unique<VcdWriter>();
  ASSERT_EQ(writer->Open(const_cast<BSTR>(u"X:\\"), nullptr, 0, kFormatVcd), S_OK);
  EXPECT_EQ(writer->BeginRecording(), E_FAIL);
  EXPECT_EQ(writer->Write(data.data(), kPayload, 0), S_FALSE);
  writer->Finish();
  writer->EndRecording();
  EXPECT_EQ(writer->RecordingCount(), 0u);
  writer.reset();
  DriveMedium m;
  ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &m));
  EXPECT_EQ(m.tracks.size(), 99u);
  EXPECT_FALSE(m.OpenTrackHasData());
}

// A write that the base refuses ends there: nothing more is taken.
TEST_F(VcdWriterTest, WriteStopsAtTheFirstRefusal) {
  DriveTable::Instance().SetImageFolderCapacity(2816 + 40);
  OpenImage();
  ASSERT_EQ(writer->BeginRecording(), S_OK);
  std::vector<uint8_t> data = Pattern(20 * kPayload + 100, 7);
  EXPECT_EQ(writer->Write(data.data(), uint32_t(data.size()), 0), S_FALSE);
  EXPECT_EQ(writer->CarryFill(), 0u);
  EXPECT_EQ(writer->Write(data.data(), 10, 0), S_FALSE);
  EXPECT_EQ(writer->CarryFill(), 0u);
}

}  // namespace
