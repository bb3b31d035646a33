#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "components/StreamStorage.h"
#include "dvdvideo/writer/DvdVideoFolderWriter.h"
#include "dvdvideo/ifo/Pgc.h"
#include "dvdvideo/ifo/VtsiReader.h"
#include "filter/ProgressEvent.h"
#include "filter/WriterFactory.h"
#include "mpeg/FixtureFile.h"
#include "mpeg/NavPackBuilder.h"
#include "platform/ByteOrder.h"
#include "platform/CBaseFilter.h"
#include "platform/GraphEventSink.h"
#include "support/NavPackEdits.h"
#include "support/PackSampler.h"

namespace {

constexpr size_t kPack = 2048;

// ---- a synthetic DVD program stream: VOBUs of a navigation pack, a video
// pack (with a sequence header in the first VOBU) and an audio pack ----

void PackHeader(uint8_t* p) {
  const uint8_t h[] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
  std::memcpy(p, h, sizeof h);
}

void Packet(uint8_t* p, uint8_t id, uint16_t length) {
  p[0] = 0, p[1] = 0, p[2] = 1, p[3] = id;
  bytes::PutBe16(p + 4, length);
}

std::vector<uint8_t> NavPack(uint32_t start, uint32_t end, uint32_t lbn, bool pal) {
  std::vector<uint8_t> p(kPack, 0);
  PackHeader(p.data());
  Packet(&p[14], 0xBB, 18);
  Packet(&p[0x26], 0xBF, 0x3D4);
  Packet(&p[0x400], 0xBF, 0x3FA);
  p[0x406] = 1;
  bytes::PutBe32(&p[0x2D], lbn);
  p[0x38] = 0xFF;  // user-operation bits, bit 5 among them
  bytes::PutBe32(&p[0x39], start);
  bytes::PutBe32(&p[0x3D], end);
  p[0x48] = pal ? 0x40 | 0x11 : 0xC0 | 0x15;  // frame-rate code and a frame number
  p[0x426] = p[0x48];
  bytes::PutBe32(&p[0x40B], lbn);
  p[0x422] = 0x77;
  // Search pointers, all "video present" (bit 7 of the first byte).
  for (size_t at = 0x4F1; at < 0x599; at += 4) bytes::PutBe32(&p[at], 0x80000000u | uint32_t(at));
  return p;
}

std::vector<uint8_t> MediaPack(uint8_t id, std::vector<uint8_t> payload) {
  std::vector<uint8_t> p(kPack, 0);
  PackHeader(p.data());
  Packet(&p[14], id, kPack - 20);
  p[20] = 0x81, p[21] = 0x80, p[22] = 0;  // MPEG-2 PES header without fields
  std::copy(payload.begin(), payload.end(), p.begin() + 23);
  return p;
}

struct Vobu {
  size_t offset;  // of its navigation pack in the stream
};

struct Stream {
  std::vector<uint8_t> bytes;
  std::vector<size_t> navOffsets;
};

// vobus VOBUs of ticks each (3003 x 15 for half a second of NTSC).
Stream MakeStream(int vobus, uint32_t ticks = 45045, bool pal = false, uint32_t startTime = 90000,
                  int packsPerVobu = 3) {
  Stream s;
  uint32_t lbn = 0;
  for (int v = 0; v < vobus; ++v) {
    s.navOffsets.push_back(s.bytes.size());
    auto nav = NavPack(startTime + uint32_t(v) * ticks, startTime + uint32_t(v + 1) * ticks, lbn, pal);
    s.bytes.insert(s.bytes.end(), nav.begin(), nav.end());
    std::vector<uint8_t> seq;
    if (v == 0) seq = {0, 0, 1, 0xB3, 0x2D, 0x01, pal ? uint8_t(0x20) : uint8_t(0xE0), 0x34};  // 720x576/480
    auto video = MediaPack(0xE0, seq);
    s.bytes.insert(s.bytes.end(), video.begin(), video.end());
    for (int k = 2; k < packsPerVobu; ++k) {
      auto audio = MediaPack(0xBD, {0x80, 1, 0, 1});
      s.bytes.insert(s.bytes.end(), audio.begin(), audio.end());
    }
    lbn += uint32_t(packsPerVobu);
  }
  return s;
}

// Bytes of a navigation pack the writer may rewrite: the block numbers,
// the user-operation byte, the cell number and times, the VOBU end address
// and the search pointers.
bool Patchable(size_t at) {
  return (at >= 0x2D && at < 0x31) || at == 0x38 || (at >= 0x45 && at <= 0x48) ||
         (at >= 0x40B && at < 0x413) || (at >= 0x422 && at <= 0x426) || (at >= 0x4F1 && at < 0x599);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A filter with no pins, only there to carry progress events into a graph.
class SinkFilter : public CBaseFilter {
 public:
  SinkFilter() : CBaseFilter("sink", nullptr, &lock_, GUID_NULL) {}
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }

 private:
  CCritSec lock_;
};

class FolderWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClassTable::Instance().Reset();
    StreamStorage::TestFaults().Reset();
    char tmpl[] = "/tmp/qtx_fw_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ts_ = dir_ + "/VIDEO_TS/";
  }
  void TearDown() override {
    StreamStorage::TestFaults().Reset();
    (void)std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  std::unique_ptr<DvdVideoFolderWriter> OpenWriter(HRESULT expect = S_OK) {
    auto w = std::make_unique<DvdVideoFolderWriter>();
    BStr t(AnsiToWide(dir_.c_str()).c_str());
    EXPECT_EQ(w->Open(t.Get(), nullptr, 0, 1), expect);
    if (expect == S_OK) {
      EXPECT_EQ(w->BeginRecording(), S_OK);
      EXPECT_EQ(w->Seek(0, 1), S_OK);
    }
    return w;
  }

  // Writes a stream pack by pack, navigation packs as sync samples, until
  // the writer takes no more; answers the first answer that is not S_OK.
  static HRESULT FeedUntilRefused(DvdVideoFolderWriter& w, const Stream& s) {
    for (size_t at = 0; at < s.bytes.size(); at += kPack) {
      const bool sync = std::find(s.navOffsets.begin(), s.navOffsets.end(), at) != s.navOffsets.end();
      const HRESULT hr = w.Write(s.bytes.data() + at, kPack, sync);
      if (hr != S_OK) return hr;
    }
    return S_OK;
  }

  // Writes a stream pack by pack as the filter does: navigation packs as
  // sync samples.
  static void Feed(DvdVideoFolderWriter& w, const Stream& s) {
    for (size_t at = 0; at < s.bytes.size(); at += kPack) {
      bool sync = std::find(s.navOffsets.begin(), s.navOffsets.end(), at) != s.navOffsets.end();
      ASSERT_EQ(w.Write(s.bytes.data() + at, kPack, sync), S_OK) << at;
    }
  }

  // Records a whole program stream sample by sample, navigation packs as
  // sync samples, as the host's reader hands it to the filter.
  void RecordStream(const std::vector<uint8_t>& bytes, uint32_t chapterMinutes = 0) {
    auto w = OpenWriter();
    if (chapterMinutes) {
      ASSERT_EQ(w->SetMaxDuration(&chapterMinutes), S_OK);
    }
    PackSampler sampler(bytes.data(), bytes.size(), PackSampler::kDvdPack);
    for (PackSampler::Sample x; sampler.Next(x);)
      ASSERT_EQ(w->Write(x.data, uint32_t(x.size), x.sync), S_OK) << x.firstPack;
    w->Finish();
    ASSERT_EQ(w->EndRecording(), S_OK);
  }

  void Record(const Stream& s, uint32_t* chapterMinutes = nullptr) {
    auto w = OpenWriter();
    if (chapterMinutes) {
      ASSERT_EQ(w->SetMaxDuration(chapterMinutes), S_OK);
    }
    Feed(*w, s);
    w->Finish();
    ASSERT_EQ(w->EndRecording(), S_OK);
  }

  std::unique_ptr<VtsiReader> ReadVtsi(uint32_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "VTS_%02u_0.IFO", n);
    std::vector<uint8_t> ifo = ReadFile(ts_ + name);
    auto r = std::make_unique<VtsiReader>();
    EXPECT_TRUE(r->Parse(ifo.data(), ifo.size(), uint8_t(n))) << name;
    return r;
  }

  std::string dir_, ts_;
};

TEST_F(FolderWriterTest, RecordsATitleWhoseVobIsTheInputOutsideThePatchedBytes) {
  Stream s = MakeStream(8);
  const std::vector<uint8_t> input = s.bytes;
  auto w = OpenWriter();
  EXPECT_EQ(w->TitleSetNumber(), 1u);
  Feed(*w, s);
  EXPECT_EQ(s.bytes, input);  // the caller's buffers are never changed
  EXPECT_EQ(w->AudioType(), uint32_t(kAudioAc3));
  EXPECT_EQ(w->PictureSize(), uint32_t(kPicture720));
  w->Finish();
  ASSERT_EQ(w->EndRecording(), S_OK);

  std::vector<uint8_t> vob = ReadFile(ts_ + "VTS_01_1.VOB");
  ASSERT_EQ(vob.size(), input.size());
  for (size_t i = 0; i < vob.size(); ++i) {
    bool nav = std::find(s.navOffsets.begin(), s.navOffsets.end(), i / kPack * kPack) != s.navOffsets.end();
    if (!nav || !Patchable(i % kPack)) {
      ASSERT_EQ(vob[i], input[i]) << "byte " << i;
    }
  }
  // Without chapters only the user-operation bit is cleared.
  EXPECT_EQ(vob[0x38], 0xFF & ~0x20);
  EXPECT_EQ(vob[0x422], 0x77);
  EXPECT_EQ(ReadFile(ts_ + "VTS_01_0.IFO"), ReadFile(ts_ + "VTS_01_0.BUP"));
  EXPECT_TRUE(Exists(ts_ + "tt.ifo"));
  auto r = ReadVtsi(1);
  EXPECT_EQ(r->GetTitleCount(), 1u);
  EXPECT_EQ(r->GetPartCount(1), 1u);
  EXPECT_EQ(r->GetTitleVobsSize(), 8u * 3u);
}

TEST_F(FolderWriterTest, AWriterClosedWithoutItsEndStillEndsTheTitleWhereTheStreamEnds) {
  // Without chapters, and with them (cells already closed before the end).
  for (uint32_t minutes : {0u, 1u}) {
    Stream s = MakeStream(minutes ? 200 : 8);
    auto w = OpenWriter();
    if (minutes) {
      ASSERT_EQ(w->SetMaxDuration(&minutes), S_OK);
    }
    Feed(*w, s);
    EXPECT_EQ(w->Close(), S_OK);
    const uint32_t n = w->TitleSetNumber();
    auto r = ReadVtsi(n);
    EXPECT_EQ(r->GetTitleVobsSize(), uint32_t(s.bytes.size() / kPack)) << minutes;
    const uint8_t* mat = r->Mat();
    ASSERT_NE(mat, nullptr);
    const uint32_t ifoSectors = bytes::GetBe32(mat + 0x1C) + 1;
    EXPECT_EQ(bytes::GetBe32(mat + 0x0C), 2 * ifoSectors + uint32_t(s.bytes.size() / kPack) - 1) << minutes;
  }
}

TEST_F(FolderWriterTest, SamplesOfAWholeVobuAreClassifiedPackByPack) {
  // Each sample is a VOBU: its navigation pack, the video pack with the
  // sequence header, then the audio pack.
  Stream s = MakeStream(4);
  auto w = OpenWriter();
  const size_t vobu = 3 * kPack;
  for (size_t at = 0; at < s.bytes.size(); at += vobu)
    ASSERT_EQ(w->Write(s.bytes.data() + at, uint32_t(vobu), 1), S_OK);
  EXPECT_EQ(w->AudioType(), uint32_t(kAudioAc3));
  EXPECT_EQ(w->PictureSize(), uint32_t(kPicture720));
  w->Finish();
  ASSERT_EQ(w->EndRecording(), S_OK);
  EXPECT_EQ(ReadVtsi(1)->GetTitleVobsSize(), 4u * 3u);
}

TEST_F(FolderWriterTest, FinalizeWritesTheVideoManagerAndPostsItsSteps) {
  Record(MakeStream(4));
  Record(MakeStream(4, 45045, false, 500000));
  auto w = OpenWriter();
  EXPECT_EQ(w->TitleSetNumber(), 3u);
  ComPtr<GraphEventSink> events(new GraphEventSink());
  SinkFilter* filter = new SinkFilter();
  filter->NonDelegatingAddRef();
  filter->JoinFilterGraph(events.Get(), u"sink");
  w->SetEventSink(filter);
  // A title being recorded is thrown away by a stop request: its own VOB.
  EXPECT_EQ(w->Finalize(1), S_OK);
  EXPECT_FALSE(Exists(ts_ + "VTS_03_1.VOB"));
  EXPECT_TRUE(Exists(ts_ + "VTS_02_1.VOB"));
  EXPECT_EQ(w->Finalize(1), S_FALSE);
  ASSERT_EQ(w->Finalize(0), S_OK);
  std::vector<std::pair<LONG_PTR, LONG_PTR>> steps;
  for (const GraphEvent& e : events->History())
    if (e.code == kProgressEvent) steps.push_back({e.param1, e.param2});
  std::vector<std::pair<LONG_PTR, LONG_PTR>> want = {{12, 0}, {13, 0}, {13, 100}, {14, 0}, {19, 0}};
  EXPECT_EQ(steps, want);
  EXPECT_TRUE(Exists(ts_ + "VIDEO_TS.IFO"));
  EXPECT_EQ(ReadFile(ts_ + "VIDEO_TS.IFO"), ReadFile(ts_ + "VIDEO_TS.BUP"));
  EXPECT_FALSE(Exists(ts_ + "tt.ifo"));
  EXPECT_EQ(bytes::GetBe16(ReadFile(ts_ + "VIDEO_TS.IFO").data() + 0x3E), 2u);
  w.reset();
  filter->JoinFilterGraph(nullptr, nullptr);
  filter->NonDelegatingRelease();
}

TEST_F(FolderWriterTest, FinalizeRenumbersTitleSetsWithGapsAndNewSetsTakeTheNextNumber) {
  Record(MakeStream(3));
  Record(MakeStream(3));
  Record(MakeStream(3));
  // Title set 2 goes away: a gap.
  for (const char* f : {"VTS_02_0.IFO", "VTS_02_0.BUP", "VTS_02_1.VOB"}) ::unlink((ts_ + f).c_str());
  const std::vector<uint8_t> third = ReadFile(ts_ + "VTS_03_1.VOB");
  {
    auto w = OpenWriter();
    EXPECT_EQ(w->TitleSetNumber(), 4u);  // never 3, which exists
    EXPECT_EQ(w->Close(), S_OK);
  }
  ::unlink((ts_ + "VTS_04_1.VOB").c_str());
  auto w = OpenWriter();
  ASSERT_EQ(w->Finalize(1), S_OK);
  ASSERT_EQ(w->Finalize(0), S_OK);
  EXPECT_TRUE(Exists(ts_ + "VTS_02_0.IFO"));
  EXPECT_FALSE(Exists(ts_ + "VTS_03_0.IFO"));
  EXPECT_EQ(ReadFile(ts_ + "VTS_02_1.VOB"), third);
  EXPECT_EQ(bytes::GetBe16(ReadFile(ts_ + "VIDEO_TS.IFO").data() + 0x3E), 2u);
}

TEST_F(FolderWriterTest, AStopRequestInAFinalisedFolderStillThrowsTheTitleAway) {
  Record(MakeStream(3));
  {
    auto w = OpenWriter();
    ASSERT_EQ(w->Finalize(1), S_OK);
    ASSERT_EQ(w->Finalize(0), S_OK);
  }
  ASSERT_FALSE(Exists(ts_ + "tt.ifo"));
  auto w = OpenWriter();
  Stream s = MakeStream(3);
  Feed(*w, s);
  EXPECT_TRUE(Exists(ts_ + "VTS_02_1.VOB"));
  EXPECT_EQ(w->Finalize(1), S_OK);
  EXPECT_FALSE(Exists(ts_ + "VTS_02_1.VOB"));
  w->Finish();
  EXPECT_EQ(w->EndRecording(), S_OK);
  EXPECT_FALSE(Exists(ts_ + "VTS_02_0.IFO"));
  EXPECT_TRUE(Exists(ts_ + "VTS_01_1.VOB"));
  EXPECT_TRUE(Exists(ts_ + "VIDEO_TS.IFO"));
}

TEST_F(FolderWriterTest, FinalizeWithoutTitleSetsFailsAndWritesNothing) {
  auto w = OpenWriter();
  ASSERT_EQ(w->Finalize(1), S_OK);
  EXPECT_EQ(w->Finalize(0), E_FAIL);
  EXPECT_FALSE(Exists(ts_ + "VIDEO_TS.IFO"));
  EXPECT_FALSE(Exists(ts_ + "VIDEO_TS.BUP"));
}

TEST_F(FolderWriterTest, SyncSamplesThatAreNoWholeNavigationPackAreOrdinaryData) {
  Stream s = MakeStream(2);
  auto w = OpenWriter();
  std::vector<uint8_t> shortNav(s.bytes.begin(), s.bytes.begin() + 0x500);  // cut short
  std::vector<uint8_t> video(s.bytes.begin() + kPack, s.bytes.begin() + 2 * kPack);
  const auto shortCopy = shortNav;
  EXPECT_EQ(w->Write(shortNav.data(), uint32_t(shortNav.size()), 1), S_OK);
  EXPECT_EQ(w->Write(video.data(), uint32_t(video.size()), 1), S_OK);
  EXPECT_EQ(shortNav, shortCopy);
  w->Finish();
  EXPECT_EQ(w->EndRecording(), S_OK);
  // No navigation pack, no cell: no title, and no VOB without its IFO.
  EXPECT_FALSE(Exists(ts_ + "VTS_01_0.IFO"));
  EXPECT_FALSE(Exists(ts_ + "VTS_01_1.VOB"));
  // Before a whole navigation pack the short one is data like any other.
  auto again = OpenWriter();
  EXPECT_EQ(again->Write(shortNav.data(), uint32_t(shortNav.size()), 1), S_OK);
  std::vector<uint8_t> whole(s.bytes.begin(), s.bytes.end());
  ASSERT_EQ(again->Write(whole.data(), uint32_t(whole.size()), 1), S_OK);
  again->Finish();
  EXPECT_EQ(again->EndRecording(), S_OK);
  std::vector<uint8_t> vob = ReadFile(ts_ + "VTS_01_1.VOB");
  ASSERT_EQ(vob.size(), shortNav.size() + whole.size());
  EXPECT_TRUE(std::equal(shortNav.begin(), shortNav.end(), vob.begin()));
}

TEST_F(FolderWriterTest, ChaptersEveryMinuteSplitCellsAndPatchTheNavigationPacks) {
  // 150 seconds of half-second VOBUs, chapters every minute.
  Stream s = MakeStream(300);
  uint32_t minutes = 1;
  Record(s, &minutes);
  auto r = ReadVtsi(1);
  EXPECT_EQ(r->GetPartCount(1), 3u);  // at 0, 60 and 120 seconds
  std::vector<uint8_t> vob = ReadFile(ts_ + "VTS_01_1.VOB");
  // Every navigation pack carries its cell number and a cell-relative time
  // without frames; the cells restart the time.
  uint8_t lastCell = 0;
  for (size_t i = 0; i < s.navOffsets.size(); ++i) {
    const uint8_t* p = vob.data() + s.navOffsets[i];
    EXPECT_GE(p[0x422], lastCell);
    lastCell = p[0x422];
    EXPECT_EQ(p[0x48] & 0x3F, 0);
    EXPECT_EQ(p[0x48] & 0xC0, 0xC0);
    EXPECT_EQ(std::memcmp(p + 0x45, p + 0x423, 4), 0);
    EXPECT_LT(bytes::FromBcd(p[0x46]) * 60 + bytes::FromBcd(p[0x47]), 121u);
  }
  EXPECT_EQ(lastCell, 3);
  // Each chapter begins its own cell: at VOBUs 0, 120 (60.06 s) and 240.
  EXPECT_EQ(vob[s.navOffsets[119] + 0x422], 1);
  EXPECT_EQ(vob[s.navOffsets[120] + 0x422], 2);
  EXPECT_EQ(vob[s.navOffsets[240] + 0x422], 3);
  EXPECT_EQ(vob[s.navOffsets[120] + 0x47], 0);  // cell time restarts
  // The first VOBU of a cell has no backward neighbour inside it.
  EXPECT_EQ(bytes::GetBe32(vob.data() + 0x549), 0x3FFFFFFFu);
}

// A chain or cell time (BCD h, m, s and frames) in seconds.
double PlaybackSeconds(uint32_t time) {
  const uint8_t f = uint8_t(time);
  return PgcTimeSeconds(time) + bytes::FromBcd(f & 0x3F) / ((f >> 6) == 1 ? 25.0 : 30000.0 / 1001.0);
}

TEST_F(FolderWriterTest, BlankNavigationPacksTakeTheStandardAndTheLengthFromTheStream) {
  // Filled and blank navigation packs give the same title: the standard
  // from the sequence header, the length from the video time stamps, to
  // within a frame of the stream's pictures.
  struct Case {
    const char* fixture;
    bool blank;
    uint8_t videoAttributes;  // VTSI 0x200: MPEG-2, the standard, 4:3
    uint8_t rateBits;         // of the chain's playback time
    uint32_t minutes;         // chapter interval, 0 for none
    double seconds;
    uint32_t chapters;
  } cases[] = {
      {.fixture = "dvd_ntsc_ac3.mpg", .blank = false, .videoAttributes = 0x43, .rateBits = 0xC0, .minutes = 0,
       .seconds = 90 * 1.001 / 30, .chapters = 1},
      {.fixture = "dvd_ntsc_ac3.mpg", .blank = true, .videoAttributes = 0x43, .rateBits = 0xC0, .minutes = 0,
       .seconds = 90 * 1.001 / 30, .chapters = 1},
      {.fixture = "dvd_pal_mp2.mpg", .blank = true, .videoAttributes = 0x53, .rateBits = 0x40, .minutes = 0,
       .seconds = 3.0, .chapters = 1},
      {.fixture = "dvd_ntsc_long.mpg", .blank = true, .videoAttributes = 0x43, .rateBits = 0xC0, .minutes = 1,
       .seconds = 3626 * 1.001 / 30, .chapters = 3},
      {.fixture = "dvd_ntsc_long.mpg", .blank = false, .videoAttributes = 0x43, .rateBits = 0xC0, .minutes = 1,
       .seconds = 3626 * 1.001 / 30, .chapters = 3},
  };
  uint32_t n = 0;
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = ReadFixture(c.fixture);
    ASSERT_FALSE(bytes.empty());
    RecordStream(c.blank ? BlankNavPacks(bytes) : bytes, c.minutes);
    auto r = ReadVtsi(++n);
    const std::string what = std::string(c.fixture) + (c.blank ? " blank" : " filled");
    ASSERT_NE(r->Mat(), nullptr);
    EXPECT_EQ(r->Mat()[0x200], c.videoAttributes) << what;
    const Pgc* pgc = r->TitlePgcs().GetPgc(1, 1);
    ASSERT_NE(pgc, nullptr) << what;
    const double frame = c.rateBits == 0x40 ? 0.04 : 1.001 / 30;
    EXPECT_LE(std::fabs(PlaybackSeconds(pgc->PlaybackTime()) - c.seconds), frame + 1e-9) << what;
    EXPECT_EQ(pgc->PlaybackTime() & 0xC0, c.rateBits) << what;
    EXPECT_EQ(r->GetPartCount(1), c.chapters) << what;
  }
}

// Every search pointer of every navigation pack of the VOB names a VOBU of
// the pack's own cell, the cell's last VOBU says so (next_vobu points
// nowhere), and next_video and prev_video name the nearest VOBU with video
// that the search table leaves.
void ExpectPointersStayInTheirCells(const std::vector<uint8_t>& vob, const CellAddressTable& cells) {
  auto entry = [&](size_t pack, int i) { return bytes::GetBe32(&vob[pack * kPack + 0x4F1 + 4 * size_t(i)]); };
  auto points = [](uint32_t e) { return (e & kVobuSearchDistance) != kVobuSearchDistance; };
  size_t checked = 0;
  for (uint32_t c = 1; c <= cells.GetCellCount(); ++c) {
    const uint32_t first = cells.GetCellFirstSector(c), last = cells.GetCellLastSector(c);
    uint32_t lastVobu = first;
    for (uint32_t k = first; k <= last; ++k) {
      if (!PackSampler::IsNavPack(&vob[k * kPack], kPack)) continue;
      // Players go from VOBU to VOBU by next_vobu; the VOBU ends before the next.
      if (k != first) {
        EXPECT_EQ(entry(lastVobu, kSearchNextVobu) & kVobuSearchDistance, k - lastVobu) << "sector " << lastVobu;
        EXPECT_EQ(bytes::GetBe32(&vob[lastVobu * kPack + 0x40F]), k - lastVobu - 1) << "sector " << lastVobu;
      }
      lastVobu = k;
      ++checked;
      const std::string where = "cell " + std::to_string(c) + " sector " + std::to_string(k);
      EXPECT_EQ(bytes::GetBe32(&vob[k * kPack + 0x40B]), k) << where << " nv_pck_lbn";
      EXPECT_EQ(bytes::GetBe32(&vob[k * kPack + 0x2D]), k) << where << " nv_pck_lbn";
      // Every pointer names a navigation pack.
      for (int i = 0; i < kVobuSearchEntryCount; ++i) {
        const uint32_t e = entry(k, i);
        if (!points(e)) continue;
        const int64_t at = i <= kSearchNextVobu ? int64_t(k) + (e & kVobuSearchDistance)
                                                : int64_t(k) - int64_t(e & kVobuSearchDistance);
        if (at >= int64_t(first) && at <= int64_t(last)) {
          EXPECT_TRUE(PackSampler::IsNavPack(&vob[size_t(at) * kPack], kPack)) << where << " entry " << i;
        }
      }
      EXPECT_LE(k + bytes::GetBe32(&vob[k * kPack + 0x40F]), last) << where << " vobu_ea";
      for (int i = kSearchNextVideo; i <= kSearchNextVobu; ++i) {
        const uint32_t e = entry(k, i);
        if (points(e)) {
          EXPECT_LE(k + (e & kVobuSearchDistance), last) << where << " entry " << i;
        }
      }
      for (int i = kSearchPrevVobu; i <= kSearchPrevVideo; ++i) {
        const uint32_t e = entry(k, i);
        if (points(e)) {
          EXPECT_GE(int64_t(k) - int64_t(e & kVobuSearchDistance), int64_t(first)) << where << " entry " << i;
        }
      }
      uint32_t nearestAhead = kVobuSearchNone, nearestBack = kVobuSearchNone;
      for (int i = kSearchForwardFirst; i < kSearchForwardFirst + kSearchForwardCount; ++i)
        if (points(entry(k, i)) && (entry(k, i) & kVobuSearchVideo)) nearestAhead = entry(k, i);
      for (int i = kSearchBackwardFirst + kSearchBackwardCount - 1; i >= kSearchBackwardFirst; --i)
        if (points(entry(k, i)) && (entry(k, i) & kVobuSearchVideo)) nearestBack = entry(k, i);
      EXPECT_EQ(points(entry(k, kSearchNextVideo)), points(nearestAhead)) << where;
      EXPECT_EQ(entry(k, kSearchPrevVideo), nearestBack) << where;
    }
    EXPECT_EQ(entry(lastVobu, kSearchNextVobu), kVobuSearchNone) << "cell " << c;
    if (lastVobu != first) {
      EXPECT_NE(entry(first, kSearchNextVobu), kVobuSearchNone) << "cell " << c;
    }
    EXPECT_EQ(entry(first, kSearchPrevVobu), kVobuSearchNone) << "cell " << c;
  }
  EXPECT_GT(checked, 0u);
}

TEST_F(FolderWriterTest, SearchPointersStayInsideTheirCell) {
  // Chapters every minute close cells long before their budget of VOBUs:
  // the last VOBUs of a cell lose the pointers into the next one.
  RecordStream(ReadFixture("dvd_ntsc_long.mpg"), 1);
  auto r = ReadVtsi(1);
  ASSERT_EQ(r->TitleCells().GetCellCount(), 3u);
  ExpectPointersStayInTheirCells(ReadFile(ts_ + "VTS_01_1.VOB"), r->TitleCells());
  // VOBUs of a fifth of a second, whose pointers name no VOBU at all, with
  // cells split at their budget as well as at the marks.
  uint32_t minutes = 1;
  Record(MakeStream(900, 18018), &minutes);
  auto short_ = ReadVtsi(2);
  EXPECT_GT(short_->TitleCells().GetCellCount(), 3u);
  ExpectPointersStayInTheirCells(ReadFile(ts_ + "VTS_02_1.VOB"), short_->TitleCells());
  // The same with pointers that name VOBUs: half a second ahead is three
  // VOBUs on, which the end of a cell's budget must not make next_vobu skip.
  Stream honest = MakeStream(900, 18018);
  for (size_t at : honest.navOffsets) {
    for (int i = kSearchNextVideo; i <= kSearchNextVobu; ++i)
      bytes::PutBe32(&honest.bytes[at + 0x4F1 + 4 * size_t(i)], 0x80000000u | (i == kSearchNextVobu ? 3 : 9));
    for (int i = kSearchPrevVobu; i <= kSearchPrevVideo; ++i) bytes::PutBe32(&honest.bytes[at + 0x4F1 + 4 * size_t(i)], kVobuSearchNone);
  }
  Record(honest, &minutes);
  ExpectPointersStayInTheirCells(ReadFile(ts_ + "VTS_03_1.VOB"), ReadVtsi(3)->TitleCells());
}

TEST_F(FolderWriterTest, ANavigationPackWhoseLayoutDoesNotHoldRefusesTheRecording) {
  Record(MakeStream(3));
  const std::vector<uint8_t> ifo = ReadFile(ts_ + "VTS_01_0.IFO");
  std::vector<uint8_t> bytes = ReadFixture("dvd_ntsc_ac3.mpg");
  std::vector<size_t> navs;
  for (size_t at = 0; at + kPack <= bytes.size(); at += kPack)
    if (PackSampler::IsNavPack(&bytes[at], kPack)) navs.push_back(at / kPack);
  ASSERT_GE(navs.size(), 3u);
  // The system header's length of the third navigation pack is garbage.
  bytes[navs[2] * kPack + 18] = 0xCE;
  bytes[navs[2] * kPack + 19] = 0x3E;
  auto w = OpenWriter();
  HRESULT refused = S_OK;
  size_t at = 0;
  for (; at < bytes.size() && refused == S_OK; at += kPack) {
    const bool sync = std::find(navs.begin(), navs.end(), at / kPack) != navs.end();
    refused = w->Write(bytes.data() + at, kPack, sync);
  }
  EXPECT_EQ(refused, DvdVideoFolderWriter::kDamagedNavPack);
  EXPECT_EQ(at / kPack - 1, navs[2]);
  EXPECT_NE(w->Problem().find("pack " + std::to_string(navs[2])), std::string::npos) << w->Problem();
  EXPECT_EQ(w->Write(bytes.data(), kPack, 1), S_FALSE);  // no more data
  w->Finish();
  EXPECT_EQ(w->EndRecording(), E_FAIL);
  // Nothing of it stays; the title before it does.
  EXPECT_FALSE(Exists(ts_ + "VTS_02_1.VOB"));
  EXPECT_FALSE(Exists(ts_ + "VTS_02_0.IFO"));
  EXPECT_EQ(ReadFile(ts_ + "VTS_01_0.IFO"), ifo);
}

TEST_F(FolderWriterTest, AStreamCutInsideAVobuEndsItsPointersAtTheTitlesEnd) {
  // Cut on a pack boundary in the middle of a VOBU: its end address and the
  // pointers ahead of the VOBUs before it name sectors past the VOB.
  std::vector<uint8_t> bytes = ReadFixture("dvd_ntsc_long.mpg");
  bytes.resize(100 * kPack);
  for (uint32_t minutes : {0u, 1u}) RecordStream(bytes, minutes);
  for (uint32_t n : {1u, 2u}) {
    auto r = ReadVtsi(n);
    char vob[32];
    std::snprintf(vob, sizeof vob, "VTS_%02u_1.VOB", n);
    ExpectPointersStayInTheirCells(ReadFile(ts_ + vob), r->TitleCells());
    EXPECT_EQ(r->TitleCells().GetCellLastSector(r->TitleCells().GetCellCount()), 99u);
  }
}

TEST_F(FolderWriterTest, AProgramStreamThatFollowsAnotherBeginsACell) {
  // Two program streams one after the other: the first one's last VOBU
  // names no next VOBU, and the second's clock starts anew.
  const std::vector<uint8_t> a = ReadFixture("dvd_ntsc_ac3.mpg"), b = ReadFixture("dvd_ntsc_mp2.mpg");
  std::vector<uint8_t> both = a;
  both.insert(both.end(), b.begin(), b.end());
  for (uint32_t minutes : {0u, 1u}) RecordStream(both, minutes);
  for (uint32_t n : {1u, 2u}) {
    auto r = ReadVtsi(n);
    ASSERT_EQ(r->TitleCells().GetCellCount(), 2u) << n;
    EXPECT_EQ(r->TitleCells().GetCellFirstSector(2), a.size() / kPack) << n;
    const Pgc* pgc = r->TitlePgcs().GetPgc(1, 1);
    ASSERT_NE(pgc, nullptr);
    EXPECT_LE(std::fabs(PlaybackSeconds(pgc->PlaybackTime()) - 180 * 1.001 / 30), 1.001 / 30) << n;
  }
}

TEST_F(FolderWriterTest, PacksDroppedOrDoubledOnTheWayLeaveNoPointerIntoAVobu) {
  // The multiplexer's block numbers and pointers count the packs it wrote;
  // one pack lost and one doubled shift every VOBU after them.
  const std::vector<uint8_t> in = ReadFixture("dvd_ntsc_long.mpg");
  std::vector<uint8_t> bytes(in.begin(), in.begin() + 50 * long(kPack));
  bytes.insert(bytes.end(), in.begin() + 51 * long(kPack), in.begin() + 121 * long(kPack));
  bytes.insert(bytes.end(), in.begin() + 120 * long(kPack), in.end());
  for (uint32_t minutes : {0u, 1u}) RecordStream(bytes, minutes);
  for (uint32_t n : {1u, 2u}) {
    char vob[32];
    std::snprintf(vob, sizeof vob, "VTS_%02u_1.VOB", n);
    ExpectPointersStayInTheirCells(ReadFile(ts_ + vob), ReadVtsi(n)->TitleCells());
  }
}

TEST_F(FolderWriterTest, TheFirstChapterBeginsTheTitle) {
  // A stream whose navigation packs count their sectors from 100, not 0,
  // and chapters turned on 10 VOBUs into the recording: either way the
  // title starts at chapter 1 (cell 1), and the minutes follow.
  struct Case {
    uint32_t lbnBase;
    size_t chaptersFromVobu;
  };
  for (const Case& c : {Case{100, 0}, Case{0, 10}}) {
    Stream s = MakeStream(300);
    for (size_t at : s.navOffsets) {
      bytes::PutBe32(&s.bytes[at + 0x2D], bytes::GetBe32(&s.bytes[at + 0x2D]) + c.lbnBase);
      bytes::PutBe32(&s.bytes[at + 0x40B], bytes::GetBe32(&s.bytes[at + 0x40B]) + c.lbnBase);
    }
    auto w = OpenWriter();
    for (size_t at = 0; at < s.bytes.size(); at += kPack) {
      if (at == s.navOffsets[c.chaptersFromVobu]) {
        uint32_t minutes = 1;
        ASSERT_EQ(w->SetMaxDuration(&minutes), S_OK);
      }
      const bool sync = std::find(s.navOffsets.begin(), s.navOffsets.end(), at) != s.navOffsets.end();
      ASSERT_EQ(w->Write(s.bytes.data() + at, kPack, sync), S_OK);
    }
    w->Finish();
    ASSERT_EQ(w->EndRecording(), S_OK);
    const uint32_t n = w->TitleSetNumber();
    auto r = ReadVtsi(n);
    EXPECT_EQ(r->GetPartCount(1), 3u) << c.lbnBase;
    const Pgc* pgc = r->TitlePgcs().GetPgc(1, 1);
    ASSERT_NE(pgc, nullptr);
    EXPECT_EQ(pgc->ProgramEntryCell(1), 1u) << c.lbnBase;
  }
}

TEST_F(FolderWriterTest, ChainAndCellTimesCarryFrames) {
  // 200 VOBUs of 0.9 s with chapters every minute: cells of 60.3, 60.3 and
  // 59.4 s, 180 s in all; and 8 VOBUs of 15 NTSC frames, 4.004 s.
  struct Case {
    int vobus;
    uint32_t ticks, minutes;
    std::vector<double> cells;
    double title;
  } cases[] = {{200, 81000, 1, {60.3, 60.3, 59.4}, 180.0}, {8, 45045, 0, {4.004}, 4.004}};
  uint32_t n = 0;
  for (const Case& c : cases) {
    Stream s = MakeStream(c.vobus, c.ticks);
    uint32_t minutes = c.minutes;
    Record(s, c.minutes ? &minutes : nullptr);
    auto r = ReadVtsi(++n);
    const Pgc* pgc = r->TitlePgcs().GetPgc(1, 1);
    ASSERT_NE(pgc, nullptr);
    ASSERT_EQ(pgc->Cells().size(), c.cells.size());
    const double frame = 1001.0 / 30000.0;
    for (size_t i = 0; i < c.cells.size(); ++i) {
      const double got = PlaybackSeconds(pgc->Cells()[i].playbackTime);
      EXPECT_LE(got, c.cells[i] + 1e-9) << "cell " << i + 1;
      EXPECT_GT(got, c.cells[i] - frame) << "cell " << i + 1;
    }
    EXPECT_LE(PlaybackSeconds(pgc->PlaybackTime()), c.title + 1e-9);
    EXPECT_GT(PlaybackSeconds(pgc->PlaybackTime()), c.title - frame);
  }
}

TEST_F(FolderWriterTest, NavigationTimesThatDoNotRiseKeepTheCellBudget) {
  // Every VOBU has the same times: no rate to budget a cell by.
  Stream s = MakeStream(600, 0);
  uint32_t minutes = 1;
  Record(s, &minutes);
  auto r = ReadVtsi(1);
  EXPECT_EQ(r->GetTitleCount(), 1u);
  // Cells of 240 VOBUs: 240, 240, 120.
  std::vector<uint8_t> vob = ReadFile(ts_ + "VTS_01_1.VOB");
  EXPECT_EQ(vob[s.navOffsets[239] + 0x422], 1);
  EXPECT_EQ(vob[s.navOffsets[240] + 0x422], 2);
  EXPECT_EQ(vob[s.navOffsets[599] + 0x422], 3);
}

TEST_F(FolderWriterTest, TitleVobsSplitIntoPartsAndTheNinthPartEndsTheTitle) {
  Stream s = MakeStream(2);
  auto w = OpenWriter();
  ASSERT_EQ(w->SetRange(0, int64_t(1) << 42), S_OK);
  const int64_t part = int64_t(DvdVideoFolderWriter::kVobPartSectors) * 2048;
  // The first VOBU right before the end of part 1; its second pack and the
  // next VOBU land in part 2. A 3-pack sample straddles the boundary.
  ASSERT_EQ(w->Seek(part - 2 * int64_t(kPack), 1), S_OK);
  std::vector<uint8_t> three(s.bytes.begin(), s.bytes.begin() + 3 * kPack);
  ASSERT_EQ(w->Write(three.data(), 2048, 1), S_OK);
  ASSERT_EQ(w->Write(three.data() + kPack, 2 * kPack, 0), S_OK);
  ASSERT_EQ(w->Write(s.bytes.data() + 3 * kPack, kPack, 1), S_OK);
  std::vector<uint8_t> p2 = ReadFile(ts_ + "VTS_01_2.VOB");  // may still be held back
  // Jump to the end of part 9: the title takes no more after it.
  ASSERT_EQ(w->Seek(9 * part - int64_t(kPack), 1), S_OK);
  ASSERT_EQ(w->Write(s.bytes.data() + 3 * kPack, kPack, 1), S_OK);
  // A navigation pack that finds no room begins no VOBU.
  EXPECT_EQ(w->Write(s.bytes.data() + 3 * kPack, kPack, 1), S_FALSE);
  EXPECT_EQ(w->Write(s.bytes.data() + 4 * kPack, kPack, 0), S_FALSE);
  EXPECT_EQ(w->Write(s.bytes.data() + 4 * kPack, kPack, 0), S_FALSE);
  w->Finish();
  ASSERT_EQ(w->EndRecording(), S_OK);
  EXPECT_EQ(ReadVtsi(1)->TitleVobus().GetExistingCount(), 3u);
  struct stat st;
  ASSERT_EQ(::stat((ts_ + "VTS_01_1.VOB").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, part);
  p2 = ReadFile(ts_ + "VTS_01_2.VOB");
  ASSERT_EQ(p2.size(), 2 * kPack);
  EXPECT_TRUE(std::equal(three.begin() + 2 * kPack, three.end(), p2.begin()));
  ASSERT_EQ(::stat((ts_ + "VTS_01_9.VOB").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, part);
  EXPECT_FALSE(Exists(ts_ + "VTS_01_10.VOB"));
  // The title closed cleanly with its navigation files.
  EXPECT_TRUE(Exists(ts_ + "VTS_01_0.IFO"));
  // A stop request on the next title deletes every part of its own set only.
  auto next = OpenWriter();
  EXPECT_EQ(next->TitleSetNumber(), 2u);
  EXPECT_EQ(next->Finalize(1), S_OK);
  EXPECT_TRUE(Exists(ts_ + "VTS_01_9.VOB"));
  EXPECT_FALSE(Exists(ts_ + "VTS_02_1.VOB"));
}

TEST_F(FolderWriterTest, PointersAreBoundedInTheVobPartThatHoldsTheirPack) {
  // A VOBU at the end of part 1 whose pointers reach far past the title,
  // which ends in part 2: its navigation pack is rewritten in part 1.
  Stream s = MakeStream(1);
  auto w = OpenWriter();
  ASSERT_EQ(w->SetRange(0, int64_t(1) << 42), S_OK);
  const int64_t part = int64_t(DvdVideoFolderWriter::kVobPartSectors) * 2048;
  ASSERT_EQ(w->Seek(part - 2 * int64_t(kPack), 1), S_OK);
  Feed(*w, s);
  w->Finish();
  ASSERT_EQ(w->EndRecording(), S_OK);
  std::ifstream f(ts_ + "VTS_01_1.VOB", std::ios::binary);
  f.seekg(part - 2 * int64_t(kPack));
  std::vector<uint8_t> nav(kPack);
  ASSERT_TRUE(f.read(reinterpret_cast<char*>(nav.data()), std::streamsize(kPack)));
  EXPECT_EQ(bytes::GetBe32(&nav[0x541]), kVobuSearchNone);  // next_vobu: the title's last VOBU
  EXPECT_EQ(bytes::GetBe32(&nav[0x4F5]), kVobuSearchNone);  // 120 s ahead
  EXPECT_EQ(bytes::GetBe32(&nav[0x39]), 90000u);              // the pack is the VOBU's
}

TEST_F(FolderWriterTest, AFailedWriteEndsTheTitleAndLeavesEarlierTitlesAlone) {
  Record(MakeStream(3));
  const std::vector<uint8_t> ifo = ReadFile(ts_ + "VTS_01_0.IFO");
  const std::vector<uint8_t> tt = ReadFile(ts_ + "tt.ifo");
  StreamStorage::TestFaults().fileByteLimit = 20 * kPack;
  Stream s = MakeStream(2000);
  auto w = OpenWriter();
  HRESULT hr = S_OK;
  size_t at = 0;
  for (; at < s.bytes.size() && hr == S_OK; at += kPack) hr = w->Write(s.bytes.data() + at, kPack, 0);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_TRUE(w->TitleFailed());
  EXPECT_EQ(w->Write(s.bytes.data(), kPack, 1), S_FALSE);  // no more data
  w->Finish();
  EXPECT_EQ(w->EndRecording(), E_FAIL);  // the lost title is reported
  EXPECT_FALSE(Exists(ts_ + "VTS_02_0.IFO"));
  EXPECT_FALSE(Exists(ts_ + "VTS_02_1.VOB"));
  EXPECT_EQ(ReadFile(ts_ + "VTS_01_0.IFO"), ifo);
  EXPECT_EQ(ReadFile(ts_ + "tt.ifo"), tt);
}

TEST_F(FolderWriterTest, ALastFailureHeldInTheStreamStillStopsTheNavigationFiles) {
  // Few enough bytes that they are all held back until the title closes.
  StreamStorage::TestFaults().fileByteLimit = 2 * kPack;
  Stream s = MakeStream(3);
  auto w = OpenWriter();
  Feed(*w, s);
  w->Finish();
  EXPECT_EQ(w->EndRecording(), E_FAIL);
  EXPECT_TRUE(w->TitleFailed());
  EXPECT_FALSE(Exists(ts_ + "VTS_01_0.IFO"));
  EXPECT_FALSE(Exists(ts_ + "tt.ifo"));
}

TEST_F(FolderWriterTest, AFailedTitleInformationFileIsReported) {
  Record(MakeStream(3));
  const std::vector<uint8_t> tt = ReadFile(ts_ + "tt.ifo");
  // The title information file is written under a temporary name first: a
  // folder in its way makes the write fail.
  ASSERT_EQ(::mkdir((ts_ + ".tt.ifo.tmp").c_str(), 0755), 0);
  auto w = OpenWriter();
  Feed(*w, MakeStream(3));
  w->Finish();
  EXPECT_EQ(w->EndRecording(), E_FAIL);
  EXPECT_TRUE(w->TitleFailed());
  EXPECT_TRUE(Exists(ts_ + "VTS_02_0.IFO"));  // the title itself stands
  EXPECT_EQ(ReadFile(ts_ + "tt.ifo"), tt);
}

TEST_F(FolderWriterTest, AStopRequestInAFolderWithoutTitleSetsDeletesItsTitleInformationFile) {
  Record(MakeStream(3));
  for (const char* f : {"VTS_01_0.IFO", "VTS_01_0.BUP", "VTS_01_1.VOB"}) ::unlink((ts_ + f).c_str());
  ASSERT_TRUE(Exists(ts_ + "tt.ifo"));
  auto w = OpenWriter();
  EXPECT_EQ(w->TitleSetNumber(), 1u);
  EXPECT_EQ(w->Finalize(1), S_OK);
  EXPECT_FALSE(Exists(ts_ + "tt.ifo"));
  EXPECT_FALSE(Exists(ts_ + "VTS_01_1.VOB"));
  // With a title set, the file stays.
  Record(MakeStream(3));
  auto next = OpenWriter();
  EXPECT_EQ(next->Finalize(1), S_OK);
  EXPECT_TRUE(Exists(ts_ + "tt.ifo"));
}

TEST_F(FolderWriterTest, ATitleSetKilledBeforeItsBackupGetsItAtTheNextOpen) {
  Record(MakeStream(3));
  Record(MakeStream(3));
  ::unlink((ts_ + "VTS_02_0.BUP").c_str());
  auto w = OpenWriter();
  EXPECT_EQ(w->TitleSetNumber(), 3u);
  EXPECT_EQ(ReadFile(ts_ + "VTS_02_0.BUP"), ReadFile(ts_ + "VTS_02_0.IFO"));
  ASSERT_EQ(w->Finalize(0), S_OK);
  EXPECT_EQ(bytes::GetBe16(ReadFile(ts_ + "VIDEO_TS.IFO").data() + 0x3E), 2u);
}

TEST_F(FolderWriterTest, FilesOfARecordingKilledBeforeItsIfoDoNotOutliveTheNextTitle) {
  Record(MakeStream(3));
  // A recording of three VOB parts killed before its IFO was written.
  for (const char* f : {"VTS_02_1.VOB", "VTS_02_2.VOB", "VTS_02_3.VOB", "VTS_02_0.BUP"})
    std::ofstream(ts_ + f) << "stale";
  Stream s = MakeStream(3);
  Record(s);
  EXPECT_EQ(ReadFile(ts_ + "VTS_02_1.VOB").size(), s.bytes.size());
  for (const char* f : {"VTS_02_2.VOB", "VTS_02_3.VOB"}) EXPECT_FALSE(Exists(ts_ + f)) << f;
  EXPECT_EQ(ReadFile(ts_ + "VTS_02_0.BUP"), ReadFile(ts_ + "VTS_02_0.IFO"));
}

TEST_F(FolderWriterTest, TitlesKeptAroundFailedRecordingsAreFinalised) {
  // A good title, one refused for a damaged navigation pack, one cut short
  // by a full disk (kept: it ends where the disk did), and a good one again.
  Record(MakeStream(3));
  {
    Stream bad = MakeStream(3);
    bad.bytes[bad.navOffsets[1] + 18] = 0xCE;
    auto w = OpenWriter();
    EXPECT_EQ(FeedUntilRefused(*w, bad), DvdVideoFolderWriter::kDamagedNavPack);
    w->Finish();
    EXPECT_EQ(w->EndRecording(), E_FAIL);
  }
  {
    Stream full = MakeStream(10);
    auto w = OpenWriter();
    ASSERT_EQ(w->SetRange(0, int64_t(w->RangeStart()) + 7 * int64_t(kPack)), S_OK);
    EXPECT_EQ(FeedUntilRefused(*w, full), S_FALSE);
    w->Finish();
    EXPECT_EQ(w->EndRecording(), S_OK);
  }
  Record(MakeStream(3));
  EXPECT_TRUE(Exists(ts_ + "VTS_03_0.IFO"));
  EXPECT_FALSE(Exists(ts_ + "VTS_04_1.VOB"));
  // Finalising the folder as it stands, with nothing recorded.
  auto w = OpenWriter();
  ASSERT_EQ(w->Finalize(0), S_OK);
  EXPECT_FALSE(Exists(ts_ + "VTS_04_1.VOB"));
  EXPECT_EQ(bytes::GetBe16(ReadFile(ts_ + "VIDEO_TS.IFO").data() + 0x3E), 3u);
  EXPECT_EQ(ReadVtsi(2)->GetTitleVobsSize(), 7u);
  w.reset();
  EXPECT_FALSE(Exists(ts_ + "VTS_04_1.VOB"));
}

TEST_F(FolderWriterTest, SettingsAndRefusals) {
  auto w = OpenWriter();
  uint32_t format = 0;
  EXPECT_EQ(w->GetFormatCode(&format), S_OK);
  EXPECT_EQ(format, 1u);
  for (uint32_t bad : {0u, 121u}) {
    uint32_t m = bad;
    EXPECT_EQ(w->SetMaxDuration(&m), E_INVALIDARG);
  }
  uint32_t none = ~0u, ten = 10;
  EXPECT_EQ(w->SetMaxDuration(&none), S_OK);
  EXPECT_EQ(w->SetMaxDuration(&ten), S_OK);
  EXPECT_EQ(w->SetMaxDuration(nullptr), E_POINTER);
  EXPECT_EQ(w->SetRange(-1, 1000), E_FAIL);
  EXPECT_EQ(w->Seek(5, 0), S_FALSE);
  EXPECT_EQ(w->Seek(-5, 1), S_FALSE);
  EXPECT_EQ(w->SetDiscMenu(1), E_NOTIMPL);
  EXPECT_EQ(w->Close(), S_OK);
  EXPECT_EQ(w->Write(nullptr, 0, 0), S_FALSE);  // no stream any more

  // A folder that already holds 99 title sets takes no 100th.
  ::mkdir(ts_.c_str(), 0755);
  std::ofstream(ts_ + "VTS_99_0.IFO") << "x";
  OpenWriter(QTX_E_LIMIT);
  // No storage component: no writer.
  ClassTable::Instance().SetFailure(CLSID_StreamStorage, E_OUTOFMEMORY);
  ::unlink((ts_ + "VTS_99_0.IFO").c_str());
  OpenWriter(E_FAIL);
}

TEST_F(FolderWriterTest, AHostRangeKeepsTheTitleSetStart) {
  Record(MakeStream(3));
  Stream s = MakeStream(3);
  auto w = OpenWriter();
  const uint64_t start = w->RangeStart();
  EXPECT_GT(start, 0u);
  EXPECT_EQ(w->SetRange(0, int64_t(start) + (int64_t(1) << 30)), S_OK);
  EXPECT_EQ(w->RangeStart(), start);
  Feed(*w, s);
  w->Finish();
  ASSERT_EQ(w->EndRecording(), S_OK);
  EXPECT_EQ(ReadFile(ts_ + "VTS_02_1.VOB").size(), s.bytes.size());
  // The range end applies: no more than it allows.
  auto small = OpenWriter();
  EXPECT_EQ(small->SetRange(0, int64_t(small->RangeStart()) + int64_t(kPack)), S_OK);
  EXPECT_EQ(small->Write(s.bytes.data(), kPack, 1), S_OK);
  EXPECT_EQ(small->Write(s.bytes.data() + kPack, kPack, 0), S_FALSE);
}

TEST(FolderWriterFactory, IsRegisteredForItsKind) {
  WriterFactory::Instance().Reset();
  std::unique_ptr<FormatWriter> w;
  ASSERT_EQ(WriterFactory::Instance().Create(WriterKind::DvdVideoFolderWriter, &w), S_OK);
  EXPECT_NE(dynamic_cast<DvdVideoFolderWriter*>(w.get()), nullptr);
}

}  // namespace
