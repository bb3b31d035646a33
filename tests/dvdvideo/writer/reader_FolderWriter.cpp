// Folders recorded by the DVD-Video folder writer from the committed
// fixtures (and streams made from them), judged by lsdvd, libdvdread and
// libdvdnav playing from first play to the stop.
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/nav_read.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "components/StreamStorage.h"
#include "dvdvideo/writer/DvdVideoFolderWriter.h"
#include "mpeg/FixtureFile.h"
#include "mpeg/NavPackPatcher.h"
#include "platform/ByteOrder.h"
#include "platform/ComBase.h"
#include "support/DvdReadLogger.h"
#include "support/DvdnavPlayback.h"
#include "support/NavPackEdits.h"
#include "support/PackSampler.h"
#include "support/ScratchFolder.h"

namespace {

constexpr size_t kPack = 2048;

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1 </dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

struct LsdvdTitle {
  double length = -1;
  int chapters = 0;
  std::string format;
};

std::string Field(const std::string& line, const std::string& key) {
  size_t at = line.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  const size_t end = line.find_first_of(", ", at);
  return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::vector<LsdvdTitle> Lsdvd(const std::string& folder, std::string* text) {
  *text = Shell("lsdvd -v " + Quote(folder));
  EXPECT_EQ(text->find("CHECK_VALUE"), std::string::npos) << *text;
  std::vector<LsdvdTitle> titles;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Title: ", 0) == 0 && !Field(line, "Length: ").empty()) {
      int h = 0, m = 0;
      double s = 0;
      std::sscanf(Field(line, "Length: ").c_str(), "%d:%d:%lf", &h, &m, &s);
      titles.push_back({h * 3600 + m * 60 + s, std::atoi(Field(line, "Chapters: ").c_str()), ""});
    } else if (!titles.empty() && line.find("VTS: ") != std::string::npos) {
      titles.back().format = Field(line, "Format: ");
    }
  }
  return titles;
}

class FolderWriterReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClassTable::Instance().Reset();
    StreamStorage::TestFaults().Reset();
    ASSERT_FALSE(scratch_.path().empty());
  }

  // Records each stream as one title, sample by sample as the host hands it
  // over, and finalises the folder.
  // A stream in refused is one the writer must refuse: its recording ends
  // at the first sample not taken.
  std::string RecordFolder(const std::vector<std::vector<uint8_t>>& streams, uint32_t chapterMinutes = 0,
                           const std::vector<bool>& refused = {}) {
    const std::string out = scratch_.Path("dvd" + std::to_string(++folders_));
    for (size_t i = 0; i < streams.size(); ++i) {
      const std::vector<uint8_t>& bytes = streams[i];
      const bool bad = i < refused.size() && refused[i];
      DvdVideoFolderWriter w;
      BStr t(AnsiToWide(out.c_str()).c_str());
      EXPECT_EQ(w.Open(t.Get(), nullptr, 0, 1), S_OK);
      if (chapterMinutes) {
        EXPECT_EQ(w.SetMaxDuration(&chapterMinutes), S_OK);
      }
      PackSampler sampler(bytes.data(), bytes.size(), PackSampler::kDvdPack);
      HRESULT hr = S_OK;
      for (PackSampler::Sample x; hr == S_OK && sampler.Next(x);) hr = w.Write(x.data, uint32_t(x.size), x.sync);
      EXPECT_EQ(hr == S_OK, !bad) << "stream " << i;
      w.Finish();
      EXPECT_EQ(w.EndRecording() == S_OK, !bad) << "stream " << i;
    }
    DvdVideoFolderWriter w;
    BStr t(AnsiToWide(out.c_str()).c_str());
    EXPECT_EQ(w.Open(t.Get(), nullptr, 0, 1), S_OK);
    EXPECT_EQ(w.Finalize(1), S_OK);
    EXPECT_EQ(w.Finalize(0), S_OK);
    return out;
  }

  ScratchFolder scratch_{"qtx-fwr"};
  int folders_ = 0;
};

TEST_F(FolderWriterReaderTest, BlankNavigationPacksGiveTheStreamsStandardAndLength) {
  struct Case {
    const char* fixture;
    const char* format;
    double seconds, frame;
  } cases[] = {{"dvd_ntsc_ac3.mpg", "NTSC", 90 * 1.001 / 30, 1.001 / 30}, {"dvd_pal_lpcm.mpg", "PAL", 3.0, 0.04}};
  for (const Case& c : cases) {
    const std::string folder = RecordFolder({BlankNavPacks(ReadFixture(c.fixture))});
    std::string text;
    std::vector<LsdvdTitle> t = Lsdvd(folder, &text);
    ASSERT_EQ(t.size(), 1u) << text;
    EXPECT_EQ(t[0].format, c.format) << text;
    EXPECT_LE(std::fabs(t[0].length - c.seconds), c.frame + 0.001) << text;
    // The writer gives the blank packs their block numbers and the pointer
    // to the next VOBU, which players follow.
    const DvdnavPlayback play = PlayThrough(folder);
    EXPECT_TRUE(play.stopped) << c.fixture;
    EXPECT_EQ(play.titles, std::vector<int>{1}) << c.fixture;
  }
}

TEST_F(FolderWriterReaderTest, AJumpInTheStreamsClockLeavesTheTitlesLengthRight) {
  // Two blank-packed streams put end to end: the second one's clock starts
  // again where the first one's did.
  std::vector<uint8_t> twice = BlankNavPacks(ReadFixture("dvd_ntsc_ac3.mpg"));
  twice.insert(twice.end(), twice.begin(), twice.end());
  // A filled stream whose navigation times leap 1000 seconds ahead half-way.
  std::vector<uint8_t> leap = ReadFixture("dvd_ntsc_long.mpg");
  size_t vobus = 0;
  for (size_t at = 0; at + kPack <= leap.size(); at += kPack) {
    if (!NavPackPatcher::IsNavPack(&leap[at], kPack) || ++vobus <= 100) continue;
    for (size_t field : {NavPackPatcher::kVobuStartTimeAt, NavPackPatcher::kVobuEndTimeAt})
      bytes::PutBe32(&leap[at + field], bytes::GetBe32(&leap[at + field]) + 1000 * 90000);
  }
  struct Case {
    const std::vector<uint8_t>* stream;
    double seconds;
  } cases[] = {{&twice, 2 * 90 * 1.001 / 30}, {&leap, 121.0}};
  for (const Case& c : cases) {
    std::string text;
    const std::vector<LsdvdTitle> t = Lsdvd(RecordFolder({*c.stream}), &text);
    ASSERT_EQ(t.size(), 1u) << text;
    EXPECT_NEAR(t[0].length, c.seconds, 0.7) << text;
  }
}

TEST_F(FolderWriterReaderTest, ASubpictureStreamIsOfferedWhereverItFirstAppears) {
  // Sub-stream 0x21 of private stream 1 in a pack of the last VOBU (its
  // payload is AC-3; players learn the stream from the title set).
  std::vector<uint8_t> in = ReadFixture("dvd_ntsc_ac3.mpg");
  size_t marked = 0;
  for (size_t at = in.size() - 2 * kPack; at > 0 && !marked; at -= kPack) {
    uint8_t* p = &in[at];
    const size_t h = 14 + (p[13] & 7);
    if (p[h + 3] == 0xBD && (p[h + 6] & 0xC0) == 0x80 && p[h + 9 + p[h + 8]] == 0x80) {
      p[h + 9 + p[h + 8]] = 0x21;
      marked = at;
    }
  }
  ASSERT_NE(marked, 0u);
  const std::string folder = RecordFolder({in});
  std::string text;
  ASSERT_EQ(Lsdvd(folder, &text).size(), 1u) << text;
  EXPECT_NE(text.find("Subpictures: 01"), std::string::npos) << text;
  DvdReadLogger log;
  DvdReaderPtr dvd = log.Open(folder);
  ASSERT_TRUE(dvd);
  ifo_handle_t* ifo = ifoOpen(dvd.get(), 1);
  ASSERT_NE(ifo, nullptr);
  EXPECT_EQ(ifo->vtsi_mat->nr_of_vts_subp_streams, 1);
  const pgc_t* pgc = ifo->vts_pgcit->pgci_srp[0].pgc;
  // Available, decoded from sub-stream 1 in each display mode.
  EXPECT_EQ(pgc->subp_control[0], 0x81010101u);
  EXPECT_EQ(pgc->subp_control[1], 0u);
  // White is among the colours, so that the sub-pictures can be seen.
  EXPECT_EQ(pgc->palette[7], 0xEB8080u);
  ifoClose(ifo);
}

TEST_F(FolderWriterReaderTest, PacksDroppedDoubledOrSwappedOnTheWayPlayToTheEnd) {
  const std::vector<uint8_t> in = ReadFixture("dvd_ntsc_long.mpg");
  auto pack = [&](size_t i) { return std::vector<uint8_t>(in.begin() + long(i * kPack), in.begin() + long((i + 1) * kPack)); };
  std::vector<std::vector<uint8_t>> packs;
  for (size_t i = 0; i < in.size() / kPack; ++i) packs.push_back(pack(i));
  packs.erase(packs.begin() + 50);                // lost
  packs.insert(packs.begin() + 120, packs[120]);  // doubled
  std::swap(packs[300], packs[301]);              // out of order
  std::vector<uint8_t> bytes;
  size_t navs = 0;
  for (const auto& p : packs) {
    bytes.insert(bytes.end(), p.begin(), p.end());
    navs += PackSampler::IsNavPack(p.data(), kPack);
  }
  for (uint32_t minutes : {0u, 1u}) {
    const std::string folder = RecordFolder({bytes}, minutes);
    const DvdnavPlayback play = PlayThrough(folder);
    EXPECT_TRUE(play.stopped) << minutes;
    EXPECT_EQ(play.blocks, packs.size() - navs) << minutes;
  }
}

TEST_F(FolderWriterReaderTest, LengthsAgreeWithTheStreamToAFrameAndTheAttributesWithItsStreams) {
  struct Case {
    const char* fixture;
    uint32_t minutes;
    double seconds, frame;
    const char* channels;  // of the first audio stream
  } cases[] = {
      {"dvd_ntsc_ac3.mpg", 0, 90 * 1.001 / 30, 1.001 / 30, "2"},
      {"dvd_pal_mp2.mpg", 0, 3.0, 0.04, "2"},
      {"dvd_ntsc_long.mpg", 1, 3626 * 1.001 / 30, 1.001 / 30, "1"},
  };
  for (const Case& c : cases) {
    const std::string folder = RecordFolder({ReadFixture(c.fixture)}, c.minutes);
    std::string text;
    std::vector<LsdvdTitle> t = Lsdvd(folder, &text);
    ASSERT_EQ(t.size(), 1u) << text;
    EXPECT_LE(std::fabs(t[0].length - c.seconds), c.frame + 0.001) << text;
    const std::string audio = Shell("lsdvd -a " + Quote(folder));
    EXPECT_EQ(Field(audio.substr(audio.find("Audio: 1")), "Channels: "), c.channels) << audio;
  }
}

TEST_F(FolderWriterReaderTest, ChapteredTitlesPlayThroughEveryCell) {
  // Chapters every minute close cells early; libdvdnav follows each cell's
  // VOBUs to the cell's end and goes on with the next cell to the stop.
  const std::string folder = RecordFolder({ReadFixture("dvd_ntsc_long.mpg")}, 1);
  const DvdnavPlayback play = PlayThrough(folder);
  EXPECT_TRUE(play.stopped);
  EXPECT_EQ(play.titles, std::vector<int>{1});
  // Every pack but the 202 navigation packs comes out as data, once.
  EXPECT_EQ(play.blocks, ReadFixture("dvd_ntsc_long.mpg").size() / kPack - 202);
}

TEST_F(FolderWriterReaderTest, AStreamCutInsideAVobuPlaysToItsEnd) {
  // Cut on a pack boundary in the middle of its last VOBU, whose end address
  // and the pointers before it name sectors past the VOB.
  std::vector<uint8_t> bytes = ReadFixture("dvd_ntsc_long.mpg");
  bytes.resize(100 * kPack);
  size_t navs = 0;
  for (size_t at = 0; at < bytes.size(); at += kPack) navs += PackSampler::IsNavPack(&bytes[at], kPack);
  for (uint32_t minutes : {0u, 1u}) {
    const std::string folder = RecordFolder({bytes}, minutes);
    const DvdnavPlayback play = PlayThrough(folder);
    EXPECT_TRUE(play.stopped) << minutes;
    EXPECT_EQ(play.blocks, bytes.size() / kPack - navs) << minutes;
  }
}

TEST_F(FolderWriterReaderTest, ARefusedRecordingBetweenGoodOnesLeavesThemPlayable) {
  std::vector<uint8_t> bad = ReadFixture("dvd_ntsc_mp2.mpg");
  size_t navs = 0;
  for (size_t at = 0; at + kPack <= bad.size(); at += kPack) {
    if (PackSampler::IsNavPack(&bad[at], kPack) && ++navs == 3) {
      bad[at + 18] = 0xCE;  // the system header's length, garbage
      bad[at + 19] = 0x3E;
    }
  }
  const std::string folder =
      RecordFolder({ReadFixture("dvd_ntsc_ac3.mpg"), bad, ReadFixture("dvd_pal_mp2.mpg")}, 0, {false, true, false});
  std::string text;
  std::vector<LsdvdTitle> t = Lsdvd(folder, &text);
  ASSERT_EQ(t.size(), 2u) << text;
  EXPECT_EQ(t[0].format, "NTSC") << text;
  EXPECT_EQ(t[1].format, "PAL") << text;
  const DvdnavPlayback play = PlayThrough(folder);
  EXPECT_TRUE(play.stopped);
  EXPECT_EQ(play.titles, (std::vector<int>{1, 2}));
}

TEST_F(FolderWriterReaderTest, ProgramStreamsOneAfterAnotherPlayToTheEnd) {
  const std::vector<uint8_t> a = ReadFixture("dvd_ntsc_ac3.mpg"), b = ReadFixture("dvd_ntsc_mp2.mpg");
  std::vector<uint8_t> both = a;
  both.insert(both.end(), b.begin(), b.end());
  size_t navs = 0;
  for (size_t at = 0; at < both.size(); at += kPack) navs += PackSampler::IsNavPack(&both[at], kPack);
  const std::string folder = RecordFolder({both});
  const DvdnavPlayback play = PlayThrough(folder);
  EXPECT_TRUE(play.stopped);
  EXPECT_EQ(play.blocks, both.size() / kPack - navs);
  std::string text;
  std::vector<LsdvdTitle> t = Lsdvd(folder, &text);
  ASSERT_EQ(t.size(), 1u) << text;
  EXPECT_LE(std::fabs(t[0].length - 180 * 1.001 / 30), 1.001 / 30 + 0.001) << text;
}

}  // namespace
