// Recordings onto a DVD-VR disc through the disc file system and by
// sectors, read back from the image with a decoder of the file's own
// offsets (not the model); refused discs and failed updates leave the disc
// as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "mpeg/NavPackPatcher.h"
#include "dvdvr/DvdVrDisc.h"
#include "dvdvr/FileSystemWithout64.h"
#include "filter/WriterFactory.h"

namespace {

// What the decoder finds in a VR_MANGR.IFO, read from the format's offsets.
struct IfoFacts {
  bool ok = false;
  uint32_t movieTable = 0, makers = 0;
  uint32_t streams = 0, programs = 0, cells = 0;
  std::vector<uint32_t> vobAddresses;
  std::vector<std::vector<uint16_t>> vobus;  // per VOB: size in sectors of each VOBU
  std::vector<std::vector<uint16_t>> fields;  // per VOB: duration in fields of each VOBU
  std::vector<std::vector<uint8_t>> references;  // per VOB: reference byte of each VOBU
  std::vector<std::pair<uint32_t, uint32_t>> vobTimes;  // per VOB: start and end time stamps
  uint32_t firstTvSystem = 0;  // bits 13-12 of the first stream record's video attribute
  std::vector<uint16_t> stiVideo;  // per stream record: the video attribute
  std::vector<uint8_t> stiAudio1;  // and byte 1 of audio stream 0's attributes
  uint32_t makerEntries = 0, firstMakerEntrySize = 0;
};

IfoFacts Decode(const std::vector<uint8_t>& f) {
  IfoFacts d;
  if (f.size() < 512 || f.size() % 2048 != 0 || std::memcmp(f.data(), "DVD_RTR_VMG0", 12) != 0) return d;
  bytes::Reader r(f.data(), f.size());
  d.movieTable = r.Be32At(256);
  uint32_t m = d.movieTable;
  d.streams = r.U8At(m + 3);
  d.firstTvSystem = (r.U8At(m + 8) >> 4) & 3;
  for (uint32_t i = 0; i < d.streams; ++i) {
    d.stiVideo.push_back(r.Be16At(m + 8 + 60 * i));
    d.stiAudio1.push_back(r.U8At(m + 8 + 60 * i + 5));
  }
  uint32_t avfi = m + 8 + 60 * d.streams;
  uint32_t vobs = r.Be16At(avfi);
  for (uint32_t i = 0; i < vobs; ++i) {
    uint32_t vobi = m + r.Be32At(avfi + 2 + 4 * i);
    uint32_t tmap = vobi + 23;
    uint32_t t = r.Be16At(tmap), v = r.Be16At(tmap + 2);
    d.vobAddresses.push_back(r.Be32At(tmap + 6));
    d.vobTimes.emplace_back(r.Be32At(vobi + 9), r.Be32At(vobi + 15));
    std::vector<uint16_t> sizes, fields;
    std::vector<uint8_t> references;
    for (uint32_t j = 0; j < v; ++j) {
      references.push_back(r.U8At(tmap + 10 + 7 * t + 3 * j));
      sizes.push_back(r.Be16At(tmap + 10 + 7 * t + 3 * j + 1) & 0x3FF);
      fields.push_back(r.Be16At(tmap + 10 + 7 * t + 3 * j + 1) >> 10);
    }
    d.vobus.push_back(sizes);
    d.fields.push_back(fields);
    d.references.push_back(references);
  }
  uint32_t pgc = r.Be32At(304);
  d.programs = r.U8At(pgc + 1);
  d.cells = r.Be16At(pgc + 2);
  d.makers = r.Be32At(356);
  d.makerEntries = r.Be16At(d.makers);
  if (d.makerEntries > 0) {
    uint32_t end = r.Be32At(d.makers + 2);
    uint32_t first = r.Be16At(d.makers + 38);
    uint32_t next = d.makerEntries > 1 ? r.Be16At(d.makers + 40) : end + 1;
    d.firstMakerEntrySize = next - first;
  }
  d.ok = r.ok();
  return d;
}

class DvdVrWriterTest : public DvdVrDiscTest {};

TEST_F(DvdVrWriterTest, TwoRecordingsOnTheFileSystemPath) {
  FormatDvdVr();
  const auto ac3 = Fixture("dvd_ntsc_ac3.mpg"), mp2 = Fixture("dvd_ntsc_mp2.mpg");
  Recording first = Record(ac3);
  ASSERT_EQ(first.open, S_OK);
  EXPECT_EQ(first.write, S_OK);
  EXPECT_EQ(first.close, S_OK);
  Recording second = Record(mp2);
  ASSERT_EQ(second.open, S_OK);
  EXPECT_EQ(second.close, S_OK);

  const std::vector<uint8_t> ifo = DiscFile("VR_MANGR.IFO");
  IfoFacts d = Decode(ifo);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.movieTable, 520u);
  EXPECT_EQ(d.streams, 2u) << "AC-3 and MPEG audio";
  EXPECT_EQ(d.programs, 2u);
  EXPECT_EQ(d.cells, 2u);
  EXPECT_EQ(d.makerEntries, 1u);
  EXPECT_EQ(d.firstMakerEntrySize, 37u);
  EXPECT_EQ(DiscFileLocation("VR_MANGR.IFO"), kIfoAddress);
  EXPECT_TRUE(DiscFile("VR_MANGR.BUP").empty());

  const std::vector<uint8_t> vro = DiscFile("VR_MOVIE.VRO");
  const uint64_t location = DiscFileLocation("VR_MOVIE.VRO");
  EXPECT_EQ(location, DvdVrWriter::kMovieAreaStart);
  EXPECT_EQ(ImageBytes(location, vro.size()), vro) << "the file's extent on the image";
  ASSERT_EQ(d.vobAddresses.size(), 2u);
  std::vector<uint32_t> starts[2] = {VobuStarts(ac3), VobuStarts(mp2)};
  uint64_t sectors = 0;
  for (size_t v = 0; v < 2; ++v) {
    EXPECT_EQ(d.vobAddresses[v], sectors) << "VOB " << v;
    ASSERT_EQ(d.vobus[v].size(), starts[v].size() - 1) << "the last VOBU is dropped";
    for (size_t u = 0; u < d.vobus[v].size(); ++u) {
      const uint8_t* rdi = vro.data() + sectors * 2048;
      ASSERT_LT(sectors * 2048 + 2048, vro.size() + 1);
      EXPECT_EQ(bytes::GetBe32(rdi), 0x000001BAu);
      EXPECT_EQ(bytes::GetBe32(rdi + 38), 0x000001BFu);
      EXPECT_EQ(rdi[44], 0x50);
      EXPECT_EQ(bytes::GetBe32(rdi + 47), starts[v][u]) << "VOB " << v << " VOBU " << u;
      sectors += d.vobus[v][u];
    }
  }
  EXPECT_EQ(sectors * 2048, vro.size()) << "the VOBU sizes add up to the file";
}

TEST_F(DvdVrWriterTest, RecordingOnTheSectorPath) {
  FormatDvdVr();
  ASSERT_EQ(DriveTable::Instance().SetVolumeFlags('X', kVolumeWriteBySectors), S_OK);
  const auto ac3 = Fixture("dvd_ntsc_ac3.mpg");
  Recording r = Record(ac3);
  ASSERT_EQ(r.open, S_OK);
  EXPECT_EQ(r.close, S_OK);
  IfoFacts d = Decode(DiscFile("VR_MANGR.IFO"));
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.vobus.size(), 1u);
  const std::vector<uint8_t> vro = DiscFile("VR_MOVIE.VRO");
  uint64_t sectors = 0;
  for (uint16_t s : d.vobus[0]) sectors += s;
  EXPECT_EQ(sectors * 2048, vro.size());
  EXPECT_EQ(ImageBytes(DvdVrWriter::kMovieAreaStart, 4), (std::vector<uint8_t>{0, 0, 1, 0xBA}));
  EXPECT_EQ(ImageBytes(DvdVrWriter::kMovieAreaStart + 38, 4), (std::vector<uint8_t>{0, 0, 1, 0xBF}));
}

TEST_F(DvdVrWriterTest, PalOntoAnNtscDiscIsRefused) {
  FormatDvdVr();
  ASSERT_EQ(Record(Fixture("dvd_ntsc_ac3.mpg")).close, S_OK);
  const auto ifo = DiscFile("VR_MANGR.IFO"), vro = DiscFile("VR_MOVIE.VRO");
  Recording pal = Record(Fixture("dvd_pal_ac3.mpg"));
  ASSERT_EQ(pal.open, S_OK);
  EXPECT_EQ(pal.write, S_FALSE);
  EXPECT_EQ(pal.close, S_OK);
  EXPECT_EQ(DiscFile("VR_MANGR.IFO"), ifo);
  EXPECT_EQ(DiscFile("VR_MOVIE.VRO"), vro);
}

// The stream with its navigation packs as ffmpeg's DVD multiplexer leaves
// them: the PCI and DSI packets in place, their contents blank.
std::vector<uint8_t> WithBlankNavPacks(std::vector<uint8_t> s) {
  for (size_t at = 0; at + 2048 <= s.size(); at += 2048) {
    uint8_t* p = s.data() + at;
    if (!NavPackPatcher::IsNavPack(p, 2048)) continue;
    std::fill(p + 45, p + 1024, 0);  // the PCI after its sub-stream number
    std::fill(p + 1031, p + 2048, 0);  // the DSI after its sub-stream number
  }
  return s;
}

TEST_F(DvdVrWriterTest, BlankNavigationPacksAreTimedByTheVideo) {
  FormatDvdVr();
  const auto ntsc = Fixture("dvd_ntsc_ac3.mpg");
  const auto blank = WithBlankNavPacks(ntsc);
  const std::vector<uint32_t> starts = VobuStarts(ntsc);
  ASSERT_GT(starts.size(), 2u);
  ASSERT_EQ(Record(blank).close, S_OK);
  IfoFacts d = Decode(DiscFile("VR_MANGR.IFO"));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.firstTvSystem, 0u) << "NTSC, as the sequence header says";
  ASSERT_EQ(d.vobTimes.size(), 1u);
  // The times the filled packs carry: the VOB runs from the first VOBU's
  // start to the start of the dropped last one.
  EXPECT_EQ(d.vobTimes[0], std::make_pair(starts.front(), starts.back()));
  ASSERT_EQ(d.fields[0].size(), starts.size() - 1);
  const std::vector<uint8_t> vro = DiscFile("VR_MOVIE.VRO");
  uint64_t sector = 0;
  for (size_t u = 0; u < d.fields[0].size(); ++u) {
    EXPECT_EQ(d.fields[0][u], (starts[u + 1] - starts[u]) * 60 / 90000) << "VOBU " << u;
    ASSERT_LE((sector + 1) * 2048, vro.size());
    EXPECT_EQ(bytes::GetBe32(vro.data() + sector * 2048 + 47), starts[u]) << "RDI pack of VOBU " << u;
    sector += d.vobus[0][u];
  }
  // The disc is NTSC: a filled NTSC recording goes on, a blank PAL one is
  // refused and changes nothing.
  ASSERT_EQ(Record(ntsc).close, S_OK);
  const auto ifo = DiscFile("VR_MANGR.IFO"), movie = DiscFile("VR_MOVIE.VRO");
  d = Decode(ifo);
  EXPECT_EQ(d.programs, 2u);
  // Described as the filled stream is: times, sizes, durations and the
  // first reference pictures' ends alike.
  ASSERT_EQ(d.vobTimes.size(), 2u);
  EXPECT_EQ(d.vobTimes[0], d.vobTimes[1]);
  EXPECT_EQ(d.vobus[0], d.vobus[1]);
  EXPECT_EQ(d.fields[0], d.fields[1]);
  EXPECT_EQ(d.references[0], d.references[1]);
  Recording pal = Record(WithBlankNavPacks(Fixture("dvd_pal_ac3.mpg")));
  ASSERT_EQ(pal.open, S_OK);
  EXPECT_EQ(pal.write, S_FALSE);
  EXPECT_EQ(pal.close, S_OK);
  EXPECT_EQ(DiscFile("VR_MANGR.IFO"), ifo);
  EXPECT_EQ(DiscFile("VR_MOVIE.VRO"), movie);
}

// The stream with every sequence header saying 16:9.
std::vector<uint8_t> Widescreen(std::vector<uint8_t> s) {
  const uint8_t code[4] = {0, 0, 1, 0xB3};
  for (auto at = std::search(s.begin(), s.end(), code, code + 4); at != s.end() && s.end() - at > 7;
       at = std::search(at + 4, s.end(), code, code + 4))
    at[7] = uint8_t((at[7] & 0x0F) | 0x30);
  return s;
}

TEST_F(DvdVrWriterTest, TheStreamRecordTellsTheAspectRatioAndTheChannels) {
  FormatDvdVr();
  ASSERT_EQ(Record(Widescreen(Fixture("dvd_ntsc_ac3.mpg"))).close, S_OK);  // stereo
  ASSERT_EQ(Record(Fixture("dvd_ntsc_long.mpg")).close, S_OK);  // 4:3, mono
  IfoFacts d = Decode(DiscFile("VR_MANGR.IFO"));
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.streams, 2u);
  EXPECT_EQ(d.stiVideo[0] >> 10 & 3, 1) << "16:9";
  EXPECT_EQ(d.stiAudio1[0] & 0x0F, 1) << "two channels";
  EXPECT_EQ(d.stiVideo[1] >> 10 & 3, 0) << "4:3";
  EXPECT_EQ(d.stiAudio1[1] & 0x0F, 0) << "one channel";
}

TEST_F(DvdVrWriterTest, BytesBeforeTheFirstVobuAreNotRecorded) {
  FormatDvdVr();
  ASSERT_EQ(Record(Fixture("dvd_ntsc_ac3.mpg")).close, S_OK);
  const auto movie = DiscFile("VR_MOVIE.VRO");
  // A stream without navigation packs records nothing and leaves the movie
  // file as it was.
  std::vector<uint8_t> mp2 = Fixture("dvd_ntsc_mp2.mpg"), packsOnly, cut;
  for (size_t at = 0; at + 2048 <= mp2.size(); at += 2048) {
    const bool nav = NavPackPatcher::IsNavPack(mp2.data() + at, 2048);
    if (!nav) packsOnly.insert(packsOnly.end(), mp2.begin() + at, mp2.begin() + at + 2048);
    // The stream cut inside its first VOBU: it begins with data packs.
    if (at > 0 && (nav || !cut.empty() || at < 6 * 2048))
      cut.insert(cut.end(), mp2.begin() + at, mp2.begin() + at + 2048);
  }
  ASSERT_FALSE(NavPackPatcher::IsNavPack(cut.data(), 2048));
  ASSERT_EQ(Record(packsOnly).close, S_OK);
  EXPECT_EQ(DiscFile("VR_MOVIE.VRO"), movie);
  ASSERT_EQ(Record(cut).close, S_OK);
  IfoFacts d = Decode(DiscFile("VR_MANGR.IFO"));
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.vobAddresses.size(), 2u);
  uint64_t sectors = 0;
  for (uint16_t s : d.vobus[0]) sectors += s;
  EXPECT_EQ(d.vobAddresses[1], sectors) << "no gap after the first VOB";
  for (uint16_t s : d.vobus[1]) sectors += s;
  EXPECT_EQ(DiscFile("VR_MOVIE.VRO").size(), sectors * 2048) << "the VOBU sizes add up to the file";
}

TEST_F(DvdVrWriterTest, NavigationPacksInUnflaggedSamplesBeginVobus) {
  // As a host that writes through IStream feeds it: no sync points, and
  // samples of many packs that do not begin at a VOBU.
  FormatDvdVr();
  const auto s = Fixture("dvd_ntsc_ac3.mpg");
  ASSERT_EQ(Record(s).close, S_OK);
  const size_t first = DiscFile("VR_MOVIE.VRO").size();
  {
    DvdVrWriter w;
    ASSERT_EQ(OpenOnX(w), S_OK);
    for (size_t at = 0; at < s.size(); at += 7 * 2048)
      ASSERT_EQ(w.Write(s.data() + at, uint32_t(std::min<size_t>(7 * 2048, s.size() - at)), 0), S_OK);
    w.EndRecording();
    ASSERT_EQ(w.Close(), S_OK);
  }
  IfoFacts d = Decode(DiscFile("VR_MANGR.IFO"));
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.vobus.size(), 2u);
  EXPECT_EQ(d.vobus[1], d.vobus[0]);
  const auto vro = DiscFile("VR_MOVIE.VRO");
  ASSERT_EQ(vro.size(), 2 * first);
  EXPECT_TRUE(std::equal(vro.begin(), vro.begin() + first, vro.begin() + first)) << "the same RDI and data packs";
}

TEST_F(DvdVrWriterTest, AVobuTooLargeForTheTimeMapEndsTheRecordingBeforeIt) {
  FormatDvdVr();
  // The second VOBU made longer than 1023 sectors by dropping the
  // navigation packs of the VOBUs after it (as a stream of very long GOPs
  // has them). The long fixture twice over has the data packs for it.
  const auto once = Fixture("dvd_ntsc_long.mpg");
  std::vector<uint8_t> s = once;
  s.insert(s.end(), once.begin(), once.end());
  std::vector<uint8_t> longVobu;
  size_t navs = 0, secondAt = 0;
  for (size_t at = 0; at + 2048 <= s.size(); at += 2048) {
    const bool nav = NavPackPatcher::IsNavPack(s.data() + at, 2048);
    if (nav && ++navs == 2) secondAt = longVobu.size();
    if (nav && navs > 2 && longVobu.size() < secondAt + 1030 * 2048) continue;
    longVobu.insert(longVobu.end(), s.begin() + at, s.begin() + at + 2048);
  }
  ASSERT_GT(longVobu.size(), secondAt + 1040 * 2048);
  Recording r = Record(longVobu);
  ASSERT_EQ(r.open, S_OK);
  EXPECT_EQ(r.write, S_FALSE);
  IfoFacts d = Decode(DiscFile("VR_MANGR.IFO"));
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.vobus.size(), 1u);
  EXPECT_EQ(d.vobus[0].size(), 1u) << "the VOBU before the long one";
  uint64_t sectors = 0;
  for (uint16_t v : d.vobus[0]) sectors += v;
  EXPECT_EQ(sectors * 2048, secondAt);
  EXPECT_EQ(DiscFile("VR_MOVIE.VRO").size(), secondAt);
}

TEST_F(DvdVrWriterTest, AFailedIndexWriteKeepsTheOldIndexAndIsReported) {
  FormatDvdVr();
  ASSERT_EQ(Record(Fixture("dvd_ntsc_ac3.mpg")).close, S_OK);
  const auto ifo = DiscFile("VR_MANGR.IFO");
  // The writer's sixth CreateFile is its new VR_MANGR.IFO (after the index,
  // the still and audio files and the movie file at open, and the movie
  // file kept for writing).
  DriveTable::Instance().InjectFailure("DiscFileSystem.CreateFile", E_ACCESSDENIED, 6);
  Recording r = Record(Fixture("dvd_ntsc_mp2.mpg"));
  ASSERT_EQ(r.open, S_OK);
  EXPECT_TRUE(FAILED(r.close));
  DriveTable::Instance().ClearFailures();
  EXPECT_EQ(DiscFile("VR_MANGR.IFO"), ifo);
}

TEST_F(DvdVrWriterTest, UpdateThatCannotBeMadeLeavesTheDiscAndFails) {
  FormatDvdVr();
  ASSERT_EQ(Record(Fixture("dvd_ntsc_ac3.mpg")).close, S_OK);
  // The index now claims a VOB that covers sector 0 to beyond the movie
  // file's end, so that the next recording starts inside it.
  std::vector<uint8_t> ifo = DiscFile("VR_MANGR.IFO");
  VrMangrModel m;
  ASSERT_TRUE(m.Parse(ifo.data(), ifo.size()));
  m.movie->vobs->records[0].timeMap.vobus.push_back({0, VrVobuEntry::Pack(30, 1000)});
  m.ComputeAddresses();
  ASSERT_TRUE(m.Serialize());
  uint32_t size = 0;
  const uint8_t* image = m.GetImage(&size);
  {
    auto fs = NewFileSystem();
    ASSERT_EQ(Mount(fs.Get()), S_OK);
    WriteFileAt(fs.Get(), "X:\\DVD_RTAV\\VR_MANGR.IFO", kIfoAddress, std::vector<uint8_t>(image, image + size));
    ASSERT_EQ(fs->Unmount(), S_OK);
  }
  ifo = DiscFile("VR_MANGR.IFO");
  Recording r = Record(Fixture("dvd_ntsc_mp2.mpg"));
  ASSERT_EQ(r.open, S_OK);
  EXPECT_EQ(r.close, E_FAIL);
  EXPECT_EQ(DiscFile("VR_MANGR.IFO"), ifo);
}

TEST_F(DvdVrWriterTest, DiscsWithoutTheTreeOrWithADamagedIndex) {
  enum Disc { kBlank, kNoTree, kDamagedIndex, kUnreadableIndex, kFresh };
  struct Case {
    const char* name;
    Disc disc;
    HRESULT open;
  };
  const Case kCases[] = {
      {"no file system", kBlank, S_FALSE},
      {"no DVD_RTAV tree", kNoTree, S_FALSE},
      {"damaged index", kDamagedIndex, E_DISK_CORRUPT},
      {"index that does not open", kUnreadableIndex, E_ACCESSDENIED},
      {"fresh disc", kFresh, S_OK},
  };
  for (const Case& c : kCases) {
    FreshDrive();
    if (c.disc == kBlank || c.disc == kNoTree) AddDrive(kMediaDvdRw, kDiscSectors);
    if (c.disc == kNoTree) Formatted()->Unmount();
    if (c.disc == kDamagedIndex || c.disc == kUnreadableIndex || c.disc == kFresh) FormatDvdVr();
    if (c.disc == kUnreadableIndex) DriveTable::Instance().InjectFailure("DiscFileSystem.CreateFile", E_ACCESSDENIED, 1);
    if (c.disc == kDamagedIndex) {
      auto fs = NewFileSystem();
      ASSERT_EQ(Mount(fs.Get()), S_OK);
      std::vector<uint8_t> junk(2048, 0);
      std::memcpy(junk.data(), "DVD_RTR_VMG0", 12);
      bytes::PutBe32(junk.data() + 256, 4000);  // M_AVFIT past the end
      WriteFileAt(fs.Get(), "X:\\DVD_RTAV\\VR_MANGR.IFO", kIfoAddress, junk);
      fs->Unmount();
    }
    DvdVrWriter w;
    EXPECT_EQ(OpenOnX(w), c.open) << c.name;
  }
}

TEST_F(DvdVrWriterTest, WithoutSixtyFourBitSizesTheSpaceStaysBelow4GiB) {
  // A disc far larger than 4 GiB.
  FormatDvdVr(kMediaDvdRw, 3000000);
  struct Case {
    bool sizes64;
    uint64_t limit;
  } kCases[] = {{true, DiscFileWriter::kDefaultSizeLimit}, {false, DvdVrWriter::kSpaceLimit32}};
  for (const Case& c : kCases) {
    if (!c.sizes64) FileSystemWithout64::Install();
    DvdVrWriter w;
    ASSERT_EQ(OpenOnX(w), S_OK);
    EXPECT_EQ(w.SpaceLimit(), c.limit) << c.sizes64;
    EXPECT_LT(w.SizeLimit(), c.sizes64 ? ~0ull : 1ull << 32) << c.sizes64;
    w.Close();
  }
}

TEST_F(DvdVrWriterTest, AudioRateCodesOfTheFixtures) {
  struct Case {
    const char* fixture;
    uint32_t type, code;
  } kCases[] = {{"dvd_ntsc_mp2.mpg", kAudioMpeg, 7}, {"dvd_ntsc_ac3.mpg", kAudioAc3, 7}};
  for (const Case& c : kCases) {
    FreshDrive();
    FormatDvdVr();
    DvdVrWriter w;
    ASSERT_EQ(OpenOnX(w), S_OK);
    Feed(w, Fixture(c.fixture));
    EXPECT_EQ(w.AudioType(), c.type) << c.fixture;
    EXPECT_EQ(w.AudioRateCode(), c.code) << c.fixture;
    w.Close();
  }
}

TEST_F(DvdVrWriterTest, RegisteredForSelection) {
  EXPECT_TRUE(WriterFactory::Instance().IsRegistered(WriterKind::DvdVrWriter));
}

}  // namespace

namespace {

TEST_F(DvdVrWriterTest, AMovieFileWithoutAPlaceIsRefused) {
  FormatDvdVr();
  ASSERT_EQ(Record(Fixture("dvd_ntsc_ac3.mpg")).close, S_OK);
  const auto vro = DiscFile("VR_MOVIE.VRO");
  DriveTable::Instance().InjectFailure("DiscFileSystem.GetFileLocation", E_ACCESSDENIED);
  DvdVrWriter w;
  EXPECT_EQ(OpenOnX(w), E_ACCESSDENIED);
  w.Close();
  DriveTable::Instance().ClearFailures();
  EXPECT_EQ(DiscFile("VR_MOVIE.VRO"), vro);
}

TEST_F(DvdVrWriterTest, OnlyAWholeNavigationPackBecomesAnRdiPack) {
  FormatDvdVr();
  const auto s = Fixture("dvd_ntsc_ac3.mpg");
  DvdVrWriter w;
  ASSERT_EQ(OpenOnX(w), S_OK);
  // Every pack flagged as a sync point, and a short sync sample.
  const uint8_t shortSample[5] = {0, 0, 1, 0xBA, 0x44};
  ASSERT_EQ(w.Write(s.data(), 2048, 1), S_OK);
  ASSERT_EQ(w.Write(shortSample, sizeof shortSample, 1), S_OK);
  for (size_t at = 2048; at + 2048 <= s.size(); at += 2048) ASSERT_EQ(w.Write(s.data() + at, 2048, 1), S_OK);
  ASSERT_EQ(w.Close(), S_OK);
  const std::vector<uint8_t> vro = DiscFile("VR_MOVIE.VRO");
  ASSERT_GT(vro.size(), 2048u + 5);
  // After the first RDI pack: the short sample, then the data packs unchanged.
  EXPECT_TRUE(std::equal(shortSample, shortSample + 5, vro.begin() + 2048));
  for (size_t at = 2048; at + 2048 <= vro.size() - 5; at += 2048) {
    if (NavPackPatcher::IsNavPack(s.data() + at, 2048)) continue;
    ASSERT_TRUE(std::equal(s.begin() + at, s.begin() + at + 2048, vro.begin() + at + 5)) << "pack at " << at;
  }
}

TEST_F(DvdVrWriterTest, CloseWithoutEndRecordingEndsTheRecordingFirst) {
  FormatDvdVr();
  const auto s = Fixture("dvd_ntsc_ac3.mpg");
  {
    DvdVrWriter w;
    ASSERT_EQ(OpenOnX(w), S_OK);
    Feed(w, s, [](HRESULT) { return false; });
    ASSERT_EQ(w.Close(), S_OK);
  }
  IfoFacts d = Decode(DiscFile("VR_MANGR.IFO"));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.programs, 1u);
  ASSERT_EQ(d.vobus.size(), 1u);
  EXPECT_EQ(d.vobus[0].size(), VobuStarts(s).size() - 1);
}

TEST_F(DvdVrWriterTest, AFullDiscEndsTheRecordingAndLaterCallsAreHarmless) {
  // Room for the reserve and little more: the long fixture fills it.
  FormatDvdVr(kMediaDvdRw, 16384 + 2816 + 700);
  const auto s = Fixture("dvd_ntsc_long.mpg");
  DvdVrWriter w;
  ASSERT_EQ(OpenOnX(w), S_OK);
  // Data past the limit are refused; the next navigation pack then ends the
  // recording inside Write.
  HRESULT hr = Feed(w, s, [&](HRESULT) { return w.RecordingEnded(); });
  EXPECT_EQ(hr, S_FALSE);
  ASSERT_TRUE(w.RecordingEnded());
  EXPECT_EQ(w.Write(s.data(), 2048, 1), S_FALSE);
  EXPECT_EQ(w.Finish(), S_OK);
  EXPECT_EQ(w.EndRecording(), S_OK);
  EXPECT_EQ(w.Close(), S_OK);
  IfoFacts d = Decode(DiscFile("VR_MANGR.IFO"));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.programs, 1u);
  EXPECT_LE(DiscFile("VR_MOVIE.VRO").size(), w.SpaceLimit());
}

TEST_F(DvdVrWriterTest, StillAndAudioFilesTakeTheirShareOfTheSpace) {
  FormatDvdVr();
  ASSERT_EQ(Record(Fixture("dvd_ntsc_ac3.mpg")).close, S_OK);
  constexpr uint64_t kStill = 5000 * 2048;
  {
    auto fs = NewFileSystem();
    ASSERT_EQ(Mount(fs.Get()), S_OK);
    uint32_t h = 0;
    ASSERT_EQ(Open(fs.Get(), "X:\\DVD_RTAV\\VR_STILL.VRO", kCreateAlways, &h), S_OK);
    ASSERT_EQ(fs->SetFileLocation(h, uint32_t(40000ull * 2048), 0), S_OK);
    ASSERT_EQ(fs->SetFileSize(h, uint32_t(kStill)), S_OK);
    fs->CloseHandle(h);
    ASSERT_EQ(fs->Unmount(), S_OK);
  }
  DvdVrWriter w;
  ASSERT_EQ(OpenOnX(w), S_OK);
  EXPECT_EQ(w.SizeLimit(), w.SpaceLimit() - kStill);
  w.Close();
}

}  // namespace

namespace {

TEST(DvdVrWriterAlone, MaxDurationAndFormatCode) {
  struct Case {
    uint32_t minutes;
    HRESULT want;
  } kCases[] = {{0, E_INVALIDARG}, {121, E_INVALIDARG}, {120, S_OK}, {1, S_OK}, {~0u, S_OK}};
  DvdVrWriter w;
  for (Case c : kCases) EXPECT_EQ(w.SetMaxDuration(&c.minutes), c.want) << c.minutes;
  uint32_t code = 0;
  EXPECT_EQ(w.GetFormatCode(&code), S_OK);
  EXPECT_EQ(code, uint32_t(kFormatDvdVr));
  EXPECT_EQ(w.SetDiscMenu(1), E_NOTIMPL);
  EXPECT_EQ(w.Finalize(0), E_NOTIMPL);
  EXPECT_EQ(w.SetRange(0, 100), S_OK) << "the range is the writer's own";
}

}  // namespace

namespace {

// One VOBU makes no VOB (its end is never seen): the fresh disc keeps its
// empty index, and the next recording is the disc's first.
TEST_F(DvdVrWriterTest, ARecordingOfOneVobuAddsNothing) {
  FormatDvdVr();
  const auto s = Fixture("dvd_ntsc_ac3.mpg");
  size_t second = 2048;
  while (second < s.size() && !NavPackPatcher::IsNavPack(s.data() + second, 2048)) second += 2048;
  Recording one = Record(std::vector<uint8_t>(s.begin(), s.begin() + ptrdiff_t(second)));
  ASSERT_EQ(one.open, S_OK);
  EXPECT_EQ(one.close, S_OK);
  EXPECT_TRUE(DiscFile("VR_MANGR.IFO").empty());
  ASSERT_EQ(Record(s).close, S_OK);
  IfoFacts d = Decode(DiscFile("VR_MANGR.IFO"));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.programs, 1u);
  ASSERT_EQ(d.vobAddresses.size(), 1u);
  EXPECT_EQ(d.vobAddresses[0], 0u);
}

}  // namespace
