#include "bdav/TsAnalyzer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "BdavTestSupport.h"
#include "bdav/Crc32Mpeg.h"
#include "platform/ByteOrder.h"

using namespace bdavtest;

namespace {

constexpr uint16_t kPmtPid = 0x1000;
constexpr uint16_t kVideoPid = 0x100;
constexpr uint16_t kAudioPid = 0x101;

// Runs packets through an analyser; keeps what it passed on.
struct Feed {
  TsAnalyzer a;
  std::vector<std::vector<uint8_t>> out;
  bool Push(const std::vector<uint8_t>& ts) {
    std::vector<uint8_t> o(192, 0);  // exactly one source packet, so ASan sees any overrun
    if (!a.ProcessPacket(ts.data(), o.data(), true)) return false;
    out.push_back(o);
    return true;
  }
  void Program(std::vector<PmtStream> streams = {{2, kVideoPid}, {3, kAudioPid}}, uint16_t pcr = kVideoPid) {
    Push(SectionPacket(0, PatSection({{0, 0x10}, {1, kPmtPid}})));
    Push(SectionPacket(kPmtPid, PmtSection(1, pcr, streams)));
  }
};

uint32_t Stamp(const std::vector<uint8_t>& sp) { return bytes::GetBe32(sp.data()) & 0x3FFFFFFF; }

std::vector<uint8_t> VideoEntryPayload(uint64_t pts) {
  std::vector<uint8_t> p = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5};
  p.push_back(uint8_t(0x21 | ((pts >> 29) & 0x0E)));
  p.push_back(uint8_t(pts >> 22));
  p.push_back(uint8_t(0x01 | ((pts >> 14) & 0xFE)));
  p.push_back(uint8_t(pts >> 7));
  p.push_back(uint8_t(0x01 | ((pts << 1) & 0xFE)));
  // sequence header: 720x480, aspect 2 (4:3), frame rate 4 (29.97)
  p.insert(p.end(), {0, 0, 1, 0xB3, 0x2D, 0x01, 0xE0, 0x24});
  // sequence display extension, video_format 2 (NTSC)
  p.insert(p.end(), {0, 0, 1, 0xB5, 0x24});
  return p;
}

}  // namespace

TEST(Crc32Mpeg, CheckValueAndEmpty) {
  const char* digits = "123456789";
  EXPECT_EQ(Crc32Mpeg(reinterpret_cast<const uint8_t*>(digits), 9), 0x0376E6E7u);
  EXPECT_EQ(Crc32Mpeg(reinterpret_cast<const uint8_t*>(digits), 0), 0xFFFFFFFFu);
  std::vector<uint8_t> s = PatSection({{1, kPmtPid}});
  EXPECT_EQ(Crc32Mpeg(s.data(), s.size()), 0u);  // a section with its CRC checks to 0
}

// The packet size comes from the sync bytes. A 192-byte file's last sample of
// 47 packets is 9024 bytes, a multiple of 188 too.
TEST(TsAnalyzer, PacketSizeBySyncBytes) {
  auto make = [](size_t unit, size_t count) {
    std::vector<uint8_t> d(unit * count, 0x00);
    for (size_t i = 0; i < count; ++i) d[i * unit + (unit == 192 ? 4 : 0)] = 0x47;
    return d;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    size_t size;
  } cases[] = {
      {.name = "188 x 256", .data = make(188, 256), .size = 188},
      {.name = "192 x 256", .data = make(192, 256), .size = 192},
      {.name = "192 x 47 = 9024", .data = make(192, 47), .size = 192},
      {.name = "188 x 48 = 9024", .data = make(188, 48), .size = 188},
      {.name = "no sync", .data = std::vector<uint8_t>(9024, 0), .size = 0},
      {.name = "190 bytes", .data = std::vector<uint8_t>(190, 0x47), .size = 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TsAnalyzer::PacketSizeOf(c.data.data(), c.data.size()), c.size) << c.name;
}

TEST(TsAnalyzer, StampsOnlyPacketsPassedOn) {
  Feed f;
  f.Program();
  // The PAT is left out, the PMT is the first source packet, stamped 33.
  ASSERT_EQ(f.out.size(), 1u);
  EXPECT_EQ(Stamp(f.out[0]), 33u);
  EXPECT_EQ(f.out[0][0] >> 6, 0);  // copy permission indicator 0
  EXPECT_FALSE(f.Push(Packet(0x555, true, {})));  // another PID: left out, clock unchanged
  EXPECT_FALSE(f.Push(Packet(0x1FFF, false, {})));  // null packets pass only as PCR PID
  ASSERT_TRUE(f.Push(Packet(kVideoPid, false, {})));
  EXPECT_EQ(Stamp(f.out[1]), 33u + 1504u);
  EXPECT_EQ(f.a.GetPacketCount(), 2u);
  // The stamp is the low 30 bits of the 27 MHz counter.
  for (int i = 0; i < 714000; ++i) f.a.ProcessPacket(Packet(kVideoPid, false, {}).data(), f.out[1].data(), true);
  uint64_t counter = 0xFFFFFA41ull + 1504ull * f.a.GetPacketCount();
  EXPECT_EQ(Stamp(f.out[1]), uint32_t(counter & 0x3FFFFFFF));
  EXPECT_GT(counter >> 30, 4u);
}

TEST(TsAnalyzer, NullSourcePacket) {
  TsAnalyzer a;
  uint8_t sp[192];
  ASSERT_TRUE(a.MakeNullSourcePacket(sp));
  EXPECT_EQ(bytes::GetBe32(sp), 0xFFFFFA41u & 0x3FFFFFFF);
  EXPECT_EQ(sp[4], 0x47);
  EXPECT_EQ(bytes::GetBe16(sp + 5), 0x1FFF);
  EXPECT_EQ(sp[7], 0x10);
  EXPECT_EQ(sp[191], 0xFF);
  EXPECT_FALSE(a.MakeNullSourcePacket(nullptr));
}

TEST(TsAnalyzer, LearnsProgramAndRewritesPat) {
  Feed f;
  f.Program({{2, kVideoPid}, {3, kAudioPid}}, 0x1FFF);
  EXPECT_TRUE(f.a.IsPmtKnown());
  EXPECT_EQ(f.a.GetPmtPid(), kPmtPid);
  EXPECT_EQ(f.a.GetPcrPid(), 0x1FFF);
  ASSERT_EQ(f.a.GetStreamCount(), 2);
  uint16_t pid;
  uint8_t type;
  ASSERT_TRUE(f.a.GetStreamInfo(1, &pid, &type));
  EXPECT_EQ(pid, kAudioPid);
  EXPECT_EQ(type, 3);
  EXPECT_FALSE(f.a.GetStreamInfo(2, &pid, &type));
  EXPECT_TRUE(f.Push(Packet(0x1FFF, false, {})));  // the PCR PID is 0x1FFF: null packets pass

  // A two-program PAT comes out as a single-program PAT with a valid CRC.
  ASSERT_TRUE(f.Push(SectionPacket(0, PatSection({{0, 0x10}, {1, kPmtPid}, {2, 0x1001}}))));
  const uint8_t* s = f.out.back().data() + 4 + 5;
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(((s[1] & 0x0F) << 8) | s[2], 13);
  EXPECT_EQ(bytes::GetBe16(s + 8), 1);
  EXPECT_EQ(bytes::GetBe16(s + 10), 0xE000 | kPmtPid);
  EXPECT_EQ(Crc32Mpeg(s, 16), 0u);
  EXPECT_EQ(s[16], 0xFF);

  // With an adaptation field the section moves to the packet's end.
  std::vector<uint8_t> af = SectionPacket(0, PatSection({{1, kPmtPid}}));
  std::vector<uint8_t> withAf(188, 0xFF);
  std::memcpy(withAf.data(), af.data(), 4);
  withAf[3] = 0x30;
  withAf[4] = 0;  // empty adaptation field
  std::memcpy(withAf.data() + 5, af.data() + 4, 100);
  ASSERT_TRUE(f.Push(withAf));
  const uint8_t* o = f.out.back().data() + 4;
  EXPECT_EQ(o[4], 166);
  EXPECT_EQ(o[5], 0x00);  // no flags in what was an empty field
  EXPECT_EQ(o[171], 0);
  EXPECT_EQ(Crc32Mpeg(o + 172, 16), 0u);
}

// The rewritten 16-byte section must fit behind its pointer field.
TEST(TsAnalyzer, PatRewriteNeedsRoomForTheSection) {
  for (uint8_t pointer : {uint8_t(167), uint8_t(168), uint8_t(180), uint8_t(182)}) {
    Feed f;
    f.Program();
    std::vector<uint8_t> p = Packet(0, true, {pointer});
    p[4 + 1 + pointer] = 0;  // table_id 0 where the pointer leads
    std::vector<uint8_t> o(192, 0);
    EXPECT_EQ(f.a.ProcessPacket(p.data(), o.data(), true), pointer <= 167) << int(pointer);
  }
}

// A PMT seen from its middle, one with a bad CRC and ones whose bounds do not
// hold are dropped, and the PMT is still wanted until one parses.
TEST(TsAnalyzer, PmtAssemblyStartsAtUnitStartAndChecksCrc) {
  std::vector<uint8_t> good = PmtSection(1, kVideoPid, {{2, kVideoPid}, {3, kAudioPid}});
  std::vector<uint8_t> badCrc = good;
  badCrc[badCrc.size() - 1] ^= 1;
  std::vector<uint8_t> shortLength = good;
  shortLength[2] = 4;  // section_length below the header
  std::vector<uint8_t> longInfo = PmtSection(1, kVideoPid, {{2, kVideoPid}}, {5, 40, 'H', 'D', 'M', 'V'});
  std::vector<uint8_t> longEsInfo = PmtSection(1, kVideoPid, {{2, kVideoPid}});
  longEsInfo[12 + 4] = 0xF3;  // ES_info_length past the section
  longEsInfo[12 + 3] = 0xFF;
  longEsInfo.resize(longEsInfo.size() - 4);
  uint32_t crc = Crc32Mpeg(longEsInfo.data(), longEsInfo.size());
  for (int i = 3; i >= 0; --i) longEsInfo.push_back(uint8_t(crc >> (8 * i)));
  // the tail of a section, without unit start
  std::vector<uint8_t> tail(good.begin() + 3, good.end());

  struct Case {
    const char* name;
    std::vector<uint8_t> first;
  } cases[] = {
      {.name = "continuation first", .first = Packet(kPmtPid, false, tail)},
      {.name = "bad CRC", .first = SectionPacket(kPmtPid, badCrc)},
      {.name = "section length below header", .first = SectionPacket(kPmtPid, shortLength)},
      {.name = "descriptor past program info", .first = SectionPacket(kPmtPid, longInfo)},
      {.name = "ES info past section", .first = SectionPacket(kPmtPid, longEsInfo)},
      {.name = "pointer past packet", .first = Packet(kPmtPid, true, {200})},
  };
  for (const Case& c : cases) {
    Feed f;
    f.Push(SectionPacket(0, PatSection({{1, kPmtPid}})));
    f.Push(c.first);
    EXPECT_FALSE(f.a.IsPmtKnown()) << c.name;
    f.Push(SectionPacket(kPmtPid, good));
    EXPECT_TRUE(f.a.IsPmtKnown()) << c.name;
    EXPECT_EQ(f.a.GetStreamCount(), 2) << c.name;
  }
}

// A section over two packets, and an adaptation field that fills the packet.
TEST(TsAnalyzer, SectionAcrossPacketsAndAdaptationBounds) {
  std::vector<PmtStream> many;
  for (uint16_t i = 0; i < 40; ++i) many.push_back({uint8_t(i == 0 ? 2 : 3), uint16_t(0x100 + i)});
  std::vector<uint8_t> pmt = PmtSection(1, 0x100, many);  // 216 bytes: two packets
  ASSERT_GT(pmt.size(), 183u);
  Feed f;
  f.Push(SectionPacket(0, PatSection({{1, kPmtPid}})));
  std::vector<uint8_t> first(pmt.begin(), pmt.begin() + 183);
  first.insert(first.begin(), 0);
  f.Push(Packet(kPmtPid, true, first));
  EXPECT_FALSE(f.a.IsPmtKnown());
  // adaptation field reaching past the packet: not read
  std::vector<uint8_t> bad = Packet(kPmtPid, false, {});
  bad[3] = 0x30;
  bad[4] = 184;
  f.Push(bad);
  f.Push(Packet(kPmtPid, false, std::vector<uint8_t>(pmt.begin() + 183, pmt.end())));
  ASSERT_TRUE(f.a.IsPmtKnown());
  EXPECT_EQ(f.a.GetStreamCount(), TsAnalyzer::kMaxStreams);  // streams past the 20th are not kept
}

TEST(TsAnalyzer, EntryPointAndAttributes) {
  Feed f;
  std::vector<uint8_t> reg = {5, 4, 'H', 'D', 'M', 'V'};
  f.Push(SectionPacket(0, PatSection({{1, kPmtPid}})));
  f.Push(SectionPacket(kPmtPid, PmtSection(1, kVideoPid, {{2, kVideoPid}, {3, kAudioPid}}, reg)));
  ASSERT_TRUE(f.a.IsPmtKnown());
  uint8_t r[5];
  ASSERT_TRUE(f.a.GetRegistration(r));
  EXPECT_EQ(std::memcmp(r, "HDMV\0", 5), 0);

  uint64_t pts;
  uint32_t spn;
  uint8_t flag;
  ASSERT_TRUE(f.Push(Packet(kVideoPid, false, {})));
  EXPECT_FALSE(f.a.GetEntryPoint(&pts, &spn, &flag));
  const uint64_t kPts = 0x1ABCDEF12ull;
  ASSERT_TRUE(f.Push(Packet(kVideoPid, true, VideoEntryPayload(kPts))));
  ASSERT_TRUE(f.a.GetEntryPoint(&pts, &spn, &flag));
  EXPECT_EQ(pts, kPts);
  EXPECT_EQ(spn, 2u);  // PMT and one video packet before it
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(f.a.GetVideoPid(), kVideoPid);
  uint8_t format, rate, aspect;
  ASSERT_TRUE(f.a.GetVideoAttributes(0, &format, &rate, &aspect));
  EXPECT_EQ(format, 1);  // NTSC
  EXPECT_EQ(rate, 4);
  EXPECT_EQ(aspect, 2);
  EXPECT_FALSE(f.a.GetVideoAttributes(1, &format, &rate, &aspect));

  // MPEG audio: 48 kHz joint stereo behind a PES header of 5 data bytes
  std::vector<uint8_t> audio = {0, 0, 1, 0xC0, 0, 0, 0x80, 0x80, 5, 0x21, 0, 1, 0, 1, 0xFF, 0xFD, 0x84, 0x44};
  ASSERT_TRUE(f.Push(Packet(kAudioPid, true, audio)));
  EXPECT_FALSE(f.a.GetEntryPoint(&pts, &spn, &flag));
  uint8_t presentation, frequency;
  ASSERT_TRUE(f.a.GetAudioAttributes(1, &presentation, &frequency));
  EXPECT_EQ(presentation, 3);
  EXPECT_EQ(frequency, 1);
}

TEST(TsAnalyzer, DvFrames) {
  struct Case {
    uint8_t dsf;
    uint32_t frameBytes;
  } cases[] = {{.dsf = 0, .frameBytes = 120000}, {.dsf = 1, .frameBytes = 144000}};
  for (const Case& c : cases) {
    TsAnalyzer a;
    uint8_t block[80] = {};
    block[0] = 0x50;  // not a header block
    for (int i = 0; i < 3; ++i) a.CountDvBlock(block);
    block[0] = 0x1F;
    block[3] = uint8_t(c.dsf << 7);
    a.CountDvBlock(block);
    block[0] = 0x50;
    for (uint32_t i = 1; i < c.frameBytes / 80 * 2 + 10; ++i) a.CountDvBlock(block);
    uint32_t before, partial, frames;
    a.GetDvCounters(&before, &partial, &frames);
    EXPECT_EQ(before, 240u);
    EXPECT_EQ(frames, 2u);
    EXPECT_EQ(partial, 800u);
    EXPECT_EQ(a.GetDvSystem(), c.dsf);
  }
}

// The fixtures: PAT left out, PMT first, every later PAT single-program, no
// packet of another program.
TEST(TsAnalyzer, FixturesKeepOneProgram) {
  struct Case {
    const char* file;
    uint16_t pmtPid;
    std::set<uint16_t> pids;
    uint32_t entries;  // ffprobe's keyframes
  } cases[] = {
      {.file = "ts_mpeg2_mp2.ts", .pmtPid = 0x1000, .pids = {0, 0x100, 0x101, 0x1000}, .entries = 7},
      {.file = "ts_mpeg2_mp2.m2ts", .pmtPid = 0x100, .pids = {0, 0x100, 0x1011, 0x1100}, .entries = 7},
      {.file = "ts_two_programs.ts", .pmtPid = 0x1000, .pids = {0, 0x100, 0x101, 0x1000}, .entries = 3},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> in = ReadAll(Fixture(c.file));
    ASSERT_FALSE(in.empty()) << c.file;
    size_t unit = TsAnalyzer::PacketSizeOf(in.data(), in.size());
    ASSERT_NE(unit, 0u) << c.file;
    TsAnalyzer a;
    std::set<uint16_t> pids;
    uint32_t pats = 0, entries = 0;
    uint8_t o[192];
    for (size_t i = 0; i < in.size(); i += unit) {
      if (!a.ProcessPacket(in.data() + i + (unit - 188), o, true)) continue;
      uint16_t pid = bytes::GetBe16(o + 5) & 0x1FFF;
      if (a.GetPacketCount() == 1) {
        EXPECT_EQ(pid, c.pmtPid) << c.file;
      }
      pids.insert(pid);
      uint64_t pts;
      uint32_t spn;
      uint8_t flag;
      if (a.GetEntryPoint(&pts, &spn, &flag)) ++entries;
      if (pid != 0) continue;
      ++pats;
      const uint8_t* s = o + 4 + 5 + o[8];
      EXPECT_EQ(((s[1] & 0x0F) << 8) | s[2], 13);
      EXPECT_EQ(Crc32Mpeg(s, 16), 0u);
    }
    EXPECT_EQ(a.GetStreamCount(), 2) << c.file;
    EXPECT_GT(pats, 0u) << c.file;
    EXPECT_EQ(entries, c.entries) << c.file;
    EXPECT_EQ(pids, c.pids) << c.file;
  }
}
