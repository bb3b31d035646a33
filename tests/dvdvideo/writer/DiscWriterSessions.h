// Records DVD-Video titles onto a virtual drive session by session, a new
// DvdVideoDiscWriter for each as the filter makes one, for the disc
// writer's unit, worker and reader tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "components/DriveTable.h"
#include "dvdvideo/ifo/TempVmgi.h"
#include "dvdvideo/writer/DvdVideoDiscWriter.h"
#include "mpeg/FixtureFile.h"
#include "support/PackSampler.h"
#include "support/RecorderTest.h"

class DiscWriterSessions : public RecorderTest {
 protected:
  DiscWriterSessions() : RecorderTest("qtx-discwriter") {}

  static constexpr uint32_t kSector = 2048;

  // A blank medium in drive X; a blank write-once disc gets the track
  // before the first title set reserved, as the writer selection does.
  void AddDisc(uint32_t mediaCode, uint32_t completeBusyCalls = 3) {
    DriveMedium m = DriveMedium::ForCode(mediaCode);
    m.completeBusyCalls = completeBusyCalls;
    ASSERT_EQ(DriveTable::Instance().AddDrive('X', Path("X.img"), m), S_OK);
    if (m.sequential) {
      ASSERT_EQ(DriveTable::Instance().SetWriteParameters('X', 0, 8, 0x2FF0), S_OK);
    }
  }

  static BStr Drive() { return BStr(u"X:\\"); }

  // Opens a new writer on drive X; its answer.
  static HRESULT OpenWriter(DvdVideoDiscWriter& w) {
    BStr drive = Drive();
    return w.Open(drive.Get(), nullptr, uint32_t(DriveTable::Instance().DriveIndex('X')), 1);
  }

  // One session: a new writer records the stream sample by sample as the
  // host hands it over (one pack a sample, navigation packs flagged).
  // Answers the writer's Open, or the end of the recording.
  static HRESULT RecordSession(const std::vector<uint8_t>& stream, uint32_t* firstVob = nullptr) {
    DvdVideoDiscWriter w;
    HRESULT hr = OpenWriter(w);
    if (hr != S_OK) return hr;
    if (firstVob) *firstVob = w.FirstVobSector();
    EXPECT_EQ(w.BeginRecording(), S_OK);
    PackSampler sampler(stream.data(), stream.size(), PackSampler::kDvdPack);
    for (PackSampler::Sample s; hr == S_OK && sampler.Next(s);) hr = w.Write(s.data, uint32_t(s.size), s.sync);
    EXPECT_EQ(hr, S_OK);
    w.Finish();
    return w.EndRecording();
  }

  // The fixtures of the three sessions: two short titles and a long one.
  static std::vector<std::vector<uint8_t>> ThreeStreams() {
    return {ReadFixture("dvd_ntsc_ac3.mpg"), ReadFixture("dvd_ntsc_mp2.mpg"), ReadFixture("dvd_ntsc_long.mpg")};
  }

  void RecordThree(std::vector<uint32_t>* firstVobs = nullptr) {
    for (const std::vector<uint8_t>& s : ThreeStreams()) {
      ASSERT_FALSE(s.empty());
      uint32_t first = 0;
      ASSERT_EQ(RecordSession(s, &first), S_OK);
      if (firstVobs) firstVobs->push_back(first);
    }
  }

  // The whole image file.
  static std::vector<uint8_t> Image() {
    std::ifstream in(DriveTable::Instance().ImagePath('X'), std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    return FileBytes(DriveTable::Instance().ImagePath('X'), 0, size > 0 ? size_t(size) : 0);
  }
};
