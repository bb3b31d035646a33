// The look-ups of the clip information files: a PTS to an entry point, a
// position back to its PTS and STC id, snapping to entry points, the time
// map, and the DV forms over frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BdavModels.h"
#include "BdavRecording.h"
#include "bdav/BdavClipInfoDvsd.h"
#include "bdav/BdavClipInfoM2ts.h"
#include "bdav/BdavFolderWriter.h"
#include "support/ScratchFolder.h"

using namespace bdavtest;

namespace {

constexpr int64_t kNone = BdavClipInfo::kNotFound;

// A recording of a fixture by the folder writer: its clip information and stream file.
struct Recorded {
  std::vector<uint8_t> clip, stream;
};

Recorded Record(const std::string& fixture, uint32_t format, size_t sample) {
  ScratchFolder dir("bdav-lookup");
  BdavFolderWriter w;
  std::vector<uint8_t> data = ReadAll(Fixture(fixture));
  Recorded r;
  EXPECT_EQ(OpenWriter(w, dir.path(), format), S_OK);
  EXPECT_EQ(Feed(w, data, sample), S_OK);
  EXPECT_EQ(w.Close(), S_OK);
  r.clip = ReadAll(dir.Path("BDAV/CLIPINF/00000.clpi"));
  r.stream = ReadAll(dir.Path(format == 10 ? "BDAV/STREAM/00000.dvsd" : "BDAV/STREAM/00000.m2ts"));
  return r;
}

// The PTS of the PES packet that starts in a source packet, -1 when none does.
int64_t PesPts(const std::vector<uint8_t>& stream, uint64_t packet, uint16_t pid) {
  size_t at = size_t(packet) * 192 + 4;
  if (at + 188 > stream.size() || stream[at] != 0x47 || !(stream[at + 1] & 0x40)) return -1;
  if (((stream[at + 1] & 0x1F) << 8 | stream[at + 2]) != pid) return -1;
  size_t p = at + 4 + ((stream[at + 3] & 0x20) ? 1 + stream[at + 4] : 0);
  const uint8_t* h = stream.data() + p;
  if (p + 14 > at + 188 || h[0] || h[1] || h[2] != 1 || !(h[7] & 0x80)) return -1;
  return int64_t(uint64_t(h[9] >> 1 & 7) << 30 | uint64_t(h[10]) << 22 | uint64_t(h[11] >> 1) << 15 |
                 uint64_t(h[12]) << 7 | uint64_t(h[13] >> 1));
}

// Entry points 2^20 ticks and 2^17 packets apart (new coarse entries), one
// with PTS bit 19 set, and the last two in a second STC sequence.
const uint64_t kBase = 0x100000000ull;
struct Ep {
  uint64_t pts;
  uint32_t spn;
  uint32_t sequence;
  uint8_t flag;
};
const std::vector<Ep> kEps = {
    {kBase, 100, 0, 1},
    {kBase + 0x80000, 800, 0, 0},                               // PTS bit 19 set; no I-end offset
    {kBase + 0x80000 + 0x100000 + 0x200, 900, 0, 1},            // 2^20 ticks on
    {kBase + 0x80000 + 0x100000 + 0xB000, 900 + 0x20000 + 3, 1, 0},  // 2^17 packets on
    {kBase + 0x80000 + 0x100000 + 0x16000, 900 + 0x20000 + 903, 1, 1},
};

BdavClipRecord Synthetic(uint32_t firstSequence = 0) {
  std::vector<std::pair<uint64_t, uint32_t>> eps;
  for (const Ep& e : kEps) eps.emplace_back(e.pts, e.spn);
  BdavClipRecord c = TsClip(eps, 200000);
  for (size_t i = 0; i < kEps.size(); ++i) {
    c.entryPoints[i].sequence = firstSequence + kEps[i].sequence;
    c.entryPoints[i].flag = kEps[i].flag;
  }
  return c;
}

// A parsed copy, so that the look-ups run over what a reader of the file sees.
BdavClipInfoM2ts Reparsed(const BdavClipInfoM2ts& info) {
  std::vector<uint8_t> d = Bytes(info);
  BdavClipInfoM2ts back(info.ClipNumber());
  EXPECT_TRUE(Parse(back, d, d.size()));
  return back;
}

// The file with its CPI block replaced by these bytes (length field included).
std::vector<uint8_t> WithCpi(const std::vector<uint8_t>& file, const std::vector<uint8_t>& cpi) {
  uint32_t at = bytes::GetBe32(file.data() + 16), mark = bytes::GetBe32(file.data() + 20);
  std::vector<uint8_t> out(file.begin(), file.begin() + at);
  out.insert(out.end(), cpi.begin(), cpi.end());
  out.insert(out.end(), file.begin() + mark, file.end());
  bytes::PutBe32(out.data() + 20, uint32_t(at + cpi.size()));
  return out;
}

// A time map: time unit, one ATC sequence's start value and entry count, the positions.
std::vector<uint8_t> TimeMapCpi(uint32_t unit, uint32_t count, const std::vector<uint32_t>& positions) {
  std::vector<uint8_t> cpi(4 + 2 + 4 + 8 + 4 * positions.size());
  bytes::Writer w(cpi.data(), cpi.size());
  w.Be32(uint32_t(cpi.size() - 4));
  w.U8(0);
  w.U8(2);
  w.Be32(unit);
  w.Be32(0);
  w.Be32(count);
  for (uint32_t p : positions) w.Be32(p);
  return cpi;
}

}  // namespace

TEST(BdavClipLookups, TimeToPositionOverCoarseBoundaries) {
  BdavClipInfoM2ts built(1, Synthetic());
  ASSERT_EQ(built.EpMap()[0].coarse.size(), 4u);
  BdavClipInfoM2ts info = Reparsed(built);
  const uint64_t last = kEps.back().pts;
  struct Case {
    const char* name;
    uint64_t pts;
    int64_t spn;
  } cases[] = {
      {"zero", 0, kNone},
      {"before the first", kBase - 1, kNone},
      {"on the first", kBase, 100},
      {"between first and second", kBase + 0x7FFFF, 100},
      {"on the one with bit 19", kBase + 0x80000, 800},
      {"on the second coarse entry", kEps[2].pts, 900},
      {"just before the second coarse entry", kEps[2].pts - 1, 800},
      {"on the third coarse entry", kEps[3].pts, kEps[3].spn},
      {"between the last two", kEps[4].pts - 512, kEps[3].spn},
      {"on the last", last, kEps[4].spn},
      {"past the last", last + 90000 * 600, kEps[4].spn},
      {"past 33 bits", 1ull << 40, kEps[4].spn},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(info.TimeToPosition(c.pts), c.spn) << c.name;
    EXPECT_EQ(built.TimeToPosition(c.pts), c.spn) << c.name;
  }
}

TEST(BdavClipLookups, PositionToTimeGivesThePtsAndStcId) {
  for (uint32_t first : {0u, 2u}) {
    BdavClipInfoM2ts info = Reparsed(BdavClipInfoM2ts(1, Synthetic(first)));
    ASSERT_EQ(info.Sequences()[0].stc.size(), 2u);
    struct Case {
      uint64_t packet;
      bool found;
      uint64_t pts;
      uint32_t stc;
    } cases[] = {
        {0, false, 0, 0},
        {99, false, 0, 0},
        {100, true, kBase, first},
        {799, true, kBase, first},
        {800, true, kBase + 0x80000, first},  // bit 19 counted once
        {900 + 0x20000 + 2, true, kEps[2].pts, first},
        {kEps[3].spn, true, kEps[3].pts, first + 1},
        {kEps[4].spn + 100000, true, kEps[4].pts, first + 1},
    };
    for (const Case& c : cases) {
      uint64_t pts = 7;
      uint32_t stc = 7;
      ASSERT_EQ(info.PositionToTime(0, c.packet, &pts, &stc), c.found) << c.packet;
      if (!c.found) continue;
      EXPECT_EQ(pts, c.pts) << c.packet;
      EXPECT_EQ(stc, c.stc) << c.packet;
    }
    uint64_t pts;
    EXPECT_FALSE(info.PositionToTime(0, 800, &pts, nullptr));
  }
}

TEST(BdavClipLookups, SnapToEntryPointModes) {
  BdavClipInfoM2ts info = Reparsed(BdavClipInfoM2ts(1, Synthetic()));
  const uint32_t s3 = kEps[3].spn, s4 = kEps[4].spn;
  struct Case {
    uint64_t packet;
    uint32_t mode;
    int64_t expect;  // kNone: refused, packet unchanged
  } cases[] = {
      {50, 0, kNone},  {50, 1, 100},     {50, 2, 100},      {100, 0, 100},    {100, 1, 100},
      {101, 0, 100},   {101, 1, 800},    {101, 2, 900},     {800, 2, 900},    {900, 1, 900},
      {901, 0, 900},   {901, 1, s3},     {901, 2, s4},      {s3, 0, s3},      {s3 + 1, 1, s4},
      {s4 + 1, 0, s4}, {s4 + 1, 1, kNone}, {s4 + 1, 2, kNone}, {500, 3, kNone},
  };
  for (const Case& c : cases) {
    uint64_t p = c.packet;
    bool ok = info.SnapToEntryPoint(0, &p, c.mode);
    EXPECT_EQ(ok, c.expect != kNone) << c.packet << " mode " << c.mode;
    EXPECT_EQ(p, c.expect == kNone ? c.packet : uint64_t(c.expect)) << c.packet << " mode " << c.mode;
  }
  EXPECT_FALSE(info.SnapToEntryPoint(0, nullptr, 0));
}

TEST(BdavClipLookups, EmptyOrDamagedEpMapFindsNothing) {
  BdavClipInfoM2ts built(1, Synthetic());
  std::vector<uint8_t> good = Bytes(built);
  uint32_t cpi = bytes::GetBe32(good.data() + 16);
  size_t coarse = cpi + 6 + 2 + 12 + 4;  // first coarse entry of the one stream
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"no entry points", Bytes(BdavClipInfoM2ts(1, TsClip({})))},
      {"first coarse entry refers past fine 0", good},
      {"coarse references out of order", good},
      {"last coarse entry refers past the fine table", good},
  };
  bytes::PutBe32(cases[1].file.data() + coarse, 1u << 14 | 0x2000);
  bytes::PutBe32(cases[2].file.data() + coarse + 8, 0u << 14 | 0x2001);
  bytes::PutBe32(cases[3].file.data() + coarse + 16, 9u << 14 | 0x2003);
  for (const Case& c : cases) {
    BdavClipInfoM2ts info(1);
    ASSERT_TRUE(Parse(info, c.file, c.file.size())) << c.name;
    EXPECT_EQ(info.TimeToPosition(kEps[2].pts), kNone) << c.name;
    uint64_t pts, p = 901;
    uint32_t stc;
    EXPECT_FALSE(info.PositionToTime(0, 901, &pts, &stc)) << c.name;
    EXPECT_FALSE(info.SnapToEntryPoint(0, &p, 0)) << c.name;
    EXPECT_FALSE(info.SnapToEntryPoint(0, &p, 1)) << c.name;
    EXPECT_EQ(p, 901u) << c.name;
    EXPECT_EQ(info.TimeToPositionByMap(0), kNone) << c.name;
  }
}

// A stream whose PID has no EP map (a clip of audio only) finds nothing
// through PositionToTime, while TimeToPosition reads the map as it stands.
TEST(BdavClipLookups, PositionNeedsTheChosenStreamsMap) {
  BdavClipRecord c = Synthetic();
  c.streamCodings[0].streamType = 0x06;  // no video stream: the audio PID 0x101 is chosen
  BdavClipInfoM2ts info = Reparsed(BdavClipInfoM2ts(1, c));
  uint64_t pts, p = 901;
  uint32_t stc;
  EXPECT_FALSE(info.PositionToTime(0, 901, &pts, &stc));
  EXPECT_FALSE(info.SnapToEntryPoint(0, &p, 0));
  EXPECT_EQ(info.TimeToPosition(kEps[2].pts), 900);
}

TEST(BdavClipLookups, TimeMapGivesItsEntryOrItsLast) {
  std::vector<uint8_t> file = Bytes(BdavClipInfoM2ts(1, Synthetic()));
  const std::vector<uint32_t> positions = {0, 40, 90, 150};
  struct Case {
    const char* name;
    std::vector<uint8_t> cpi;
    std::vector<std::pair<uint64_t, int64_t>> lookups;  // time, position
  } cases[] = {
      {"four entries",
       TimeMapCpi(45000, 4, positions),
       {{0, 0}, {44999, 0}, {45000, 40}, {2 * 45000 + 1, 90}, {3 * 45000, 150}, {4 * 45000, 150}, {~0ull, 150}}},
      {"time unit 0", TimeMapCpi(0, 4, positions), {{0, kNone}, {90000, kNone}}},
      {"no entries", TimeMapCpi(45000, 0, {}), {{0, kNone}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> d = WithCpi(file, c.cpi);
    BdavClipInfoM2ts info(1);
    ASSERT_TRUE(Parse(info, d, d.size())) << c.name;
    EXPECT_EQ(info.CpiType(), 2) << c.name;
    EXPECT_EQ(Bytes(info), d) << c.name;  // carried back as read
    for (auto [time, position] : c.lookups)
      EXPECT_EQ(info.TimeToPositionByMap(time), position) << c.name << " " << time;
    EXPECT_EQ(info.TimeToPosition(kEps[2].pts), kNone) << c.name;
  }
  BdavClipInfoM2ts info(1);
  std::vector<uint8_t> d = WithCpi(file, TimeMapCpi(45000, 4, positions));
  ASSERT_TRUE(Parse(info, d, d.size()));
  EXPECT_EQ(info.TimeUnit(), 45000u);
  EXPECT_EQ(info.Sequences()[0].timeMap, positions);
  // counts beyond the block, or no room for the time unit, are refused
  std::vector<uint8_t> shortMap = WithCpi(file, TimeMapCpi(45000, 5, positions));
  EXPECT_FALSE(Parse(info, shortMap, shortMap.size()));
  std::vector<uint8_t> huge = WithCpi(file, TimeMapCpi(45000, 0xFFFFFFFF, positions));
  EXPECT_FALSE(Parse(info, huge, huge.size()));
  std::vector<uint8_t> bare = WithCpi(file, {0, 0, 0, 2, 0, 2});
  EXPECT_FALSE(Parse(info, bare, bare.size()));
  SweepTruncations<BdavClipInfoM2ts>(d, [] { return BdavClipInfoM2ts(1); });
  // an EP map answers no time-map position
  EXPECT_EQ(BdavClipInfoM2ts(1, Synthetic()).TimeToPositionByMap(0), kNone);
}

// Every entry point of a recorded fixture, MPEG-2 or H.264, is a PES start of
// the video PID: its PTS finds its packet and the packet gives its PTS back.
TEST(BdavClipLookups, RecordedFixturesLeadToTheirPesStarts) {
  for (const char* fixture : {"ts_mpeg2_mp2.ts", "ts_h264_ac3.ts"}) {
    SCOPED_TRACE(fixture);
    Recorded r = Record(fixture, 9, 256 * 188);
    BdavClipInfoM2ts info(0);
    ASSERT_TRUE(Parse(info, r.clip, r.clip.size()));
    const BdavClipInfoM2ts::EpStream& ep = info.EpMap()[0];
    EXPECT_FALSE(ep.fine.empty());
    std::vector<uint64_t> entries;  // the packets TimeToPosition leads to from their own PTS
    size_t pesStarts = 0;
    for (uint64_t p = 0; p < r.stream.size() / 192; ++p) {
      int64_t t = PesPts(r.stream, p, ep.pid);
      if (t < 0) continue;
      ++pesStarts;
      int64_t at = info.TimeToPosition(uint64_t(t));
      if (at != int64_t(p)) continue;
      entries.push_back(p);
      uint64_t pts = 0, q = p + 1;
      uint32_t stc = 9;
      ASSERT_TRUE(info.PositionToTime(0, p + 1, &pts, &stc)) << p;
      EXPECT_EQ(pts, uint64_t(t) & ~0x1FFull) << p;
      EXPECT_EQ(stc, 0u) << p;
      ASSERT_TRUE(info.SnapToEntryPoint(0, &q, 0)) << p;
      EXPECT_EQ(q, p);
    }
    EXPECT_GT(pesStarts, 10u);
    EXPECT_EQ(entries.size(), ep.fine.size());
    EXPECT_EQ(info.TimeToPosition(0), kNone);
    std::vector<uint64_t> snapped;  // the entry points walked by SnapToEntryPoint mode 1
    for (uint64_t p = 0; info.SnapToEntryPoint(0, &p, 1); ++p) snapped.push_back(p);
    EXPECT_EQ(snapped, entries);
  }
}

TEST(BdavClipLookups, DvFixturesByFrames) {
  struct Case {
    const char* fixture;
    uint64_t ticks, frameBytes;
    uint8_t flags;
  } cases[] = {
      {"dv_ntsc.dv", 3003, 120000, BdavClipInfoDvsd::kSystem525},
      {"dv_pal.dv", 3600, 144000, BdavClipInfoDvsd::kSystem625},
  };
  for (const Case& c : cases) {
    Recorded r = Record(c.fixture, 10, c.frameBytes);
    BdavClipInfoDvsd info(0);
    ASSERT_TRUE(Parse(info, r.clip, r.clip.size())) << c.fixture;
    ASSERT_EQ(info.SystemFlags(), c.flags) << c.fixture;
    ASSERT_EQ(info.TimeMap().size(), 1u);
    ASSERT_EQ(info.TimeMap()[0].frames, 10u);
    for (uint64_t f = 0; f < 10; ++f) {
      SCOPED_TRACE(std::string(c.fixture) + " frame " + std::to_string(f));
      uint64_t start = f * c.frameBytes;
      EXPECT_EQ(info.TimeToPosition(f * c.ticks), int64_t(start / 64));
      EXPECT_EQ(info.TimeToPosition(f * c.ticks + c.ticks - 1), int64_t(start / 64));
      // a frame starts with a DIF header block of sequence 0
      EXPECT_EQ(r.stream[start] & 0xE0, 0);
      EXPECT_EQ(r.stream[start + 1] >> 4, 0);
      uint64_t pts = 0;
      uint32_t frame = 99;
      ASSERT_TRUE(info.PositionToTime(0, start + 5, &pts, &frame));
      EXPECT_EQ(frame, f);
      EXPECT_EQ(pts, f * c.ticks);
      uint64_t p = start + 5;
      ASSERT_TRUE(info.SnapToEntryPoint(0, &p, 0));
      EXPECT_EQ(p, start);
      p = start + 5;
      EXPECT_EQ(info.SnapToEntryPoint(0, &p, 1), f < 9);
      EXPECT_EQ(p, f < 9 ? start + c.frameBytes : start + 5);
      p = start;
      ASSERT_TRUE(info.SnapToEntryPoint(0, &p, 1));
      EXPECT_EQ(p, start);
    }
    uint64_t pts, p = 5;
    uint32_t frame;
    EXPECT_FALSE(info.PositionToTime(0, r.stream.size(), &pts, &frame));
    EXPECT_FALSE(info.SnapToEntryPoint(0, &p, 2));
    EXPECT_EQ(info.TimeToPositionByMap(0), kNone);
    EXPECT_EQ(info.TimeToPosition(~0ull), kNone);  // no 33-bit PTS
  }
}

// Two time-map entries, with bytes before the first header and an incomplete
// last frame: the second entry's positions lie behind all the first's bytes.
TEST(BdavClipLookups, DvTimeMapOfTwoEntries) {
  const uint32_t kFrame = 144000;
  std::vector<uint8_t> d(74 + 16);
  bytes::Writer w(d.data(), d.size());
  w.Bytes("DVSD0100", 8);
  w.Be32(48);
  w.Be32(48 + 6 + 32);
  w.Skip(24);
  w.Be32(4);
  w.Be16(0);
  w.U8(1);
  w.U8(BdavClipInfoDvsd::kSystem625);
  w.Be32(2 + 32);
  w.U8(0);
  w.U8(2);
  for (uint32_t v : {0u, 3u, 160u, 800u, 5u, 2u, 0u, 0u}) w.Be32(v);
  w.Be32(0);
  ASSERT_TRUE(w.ok());
  BdavClipInfoDvsd info(1);
  ASSERT_TRUE(Parse(info, d, d.size()));
  const uint64_t second = 160 + 3 * kFrame + 800;  // first byte of the second entry
  struct Case {
    uint64_t frame;
    int64_t bytes;  // -1: not found
  } cases[] = {
      {0, 160},
      {2, 160 + 2 * kFrame},
      {3, 160 + 3 * kFrame},  // beyond the first entry's frames, still the first entry
      {5, int64_t(second)},
      {6, int64_t(second + kFrame)},
  };
  for (const Case& c : cases) EXPECT_EQ(info.TimeToPosition(c.frame * 3600), c.bytes / 64) << c.frame;
  struct Back {
    uint64_t position;
    bool found;
    uint32_t frame;
    uint64_t snapBefore, snapAfter;
  } backs[] = {
      {0, true, 0, 0, 160},  // bytes before the first header: frame 0, no frame start before
      {160 + kFrame + 1, true, 1, 160 + kFrame, 160 + 2 * kFrame},
      {160 + 3 * kFrame + 10, true, 3, 160 + 2 * kFrame, second},  // the incomplete frame
      {second + kFrame + 1, true, 6, second + kFrame, second + kFrame + 1},
      {second + 2 * kFrame, false, 0, second + kFrame, second + 2 * kFrame},
  };
  for (const Back& b : backs) {
    uint64_t pts = 0;
    uint32_t frame = 0;
    EXPECT_EQ(info.PositionToTime(0, b.position, &pts, &frame), b.found) << b.position;
    if (b.found) {
      EXPECT_EQ(frame, b.frame) << b.position;
      EXPECT_EQ(pts, b.frame * 3600u) << b.position;
    }
    uint64_t p = b.position;
    EXPECT_EQ(info.SnapToEntryPoint(0, &p, 0), b.position >= 160) << b.position;
    if (b.position >= 160) {
      EXPECT_EQ(p, b.snapBefore) << b.position;
    }
    p = b.position;
    bool after = info.SnapToEntryPoint(0, &p, 1);
    EXPECT_EQ(after, b.position <= second + kFrame) << b.position;
    if (after) {
      EXPECT_EQ(p, b.snapAfter) << b.position;
    }
  }
}

TEST(BdavClipLookups, DvWithoutSystemFindsNothing) {
  BdavClipRecord c;
  c.kind = BdavClipRecord::kDv;
  c.dvFrames = 10;
  BdavClipInfoDvsd info(1, c, 0);
  ASSERT_EQ(info.SystemFlags(), 0);
  uint64_t pts, p = 0;
  uint32_t frame;
  EXPECT_EQ(info.TimeToPosition(0), kNone);
  EXPECT_FALSE(info.PositionToTime(0, 0, &pts, &frame));
  EXPECT_FALSE(info.SnapToEntryPoint(0, &p, 0));
  BdavClipInfoDvsd empty(1);
  EXPECT_EQ(empty.TimeToPosition(0), kNone);
}

TEST(BdavClipLookups, CodecProgramsAndStreams) {
  BdavClipInfoM2ts ts = Reparsed(BdavClipInfoM2ts(7, Synthetic()));
  BdavClipRecord c;
  c.kind = BdavClipRecord::kDv;
  c.dvFrames = 10;
  BdavClipInfoDvsd dv(8, c, 1);
  struct Case {
    const BdavClipInfo* info;
    const char* codec;
    uint32_t number;
    bool epMap;
    uint32_t programs;
  } cases[] = {{&ts, "M2TS", 7, true, uint32_t(ts.Programs().size())}, {&dv, "DVSD", 8, true, 1}};
  for (const Case& k : cases) {
    char id[8] = {};
    uint32_t size = 3;
    EXPECT_FALSE(k.info->GetCodecId(id, &size)) << k.codec;
    EXPECT_EQ(size, 4u);
    size = sizeof id;
    EXPECT_TRUE(k.info->GetCodecId(id, &size));
    EXPECT_EQ(std::string(id, 4), k.codec);
    EXPECT_EQ(size, 4u);
    EXPECT_TRUE(k.info->IsClipNumber(k.number));
    EXPECT_FALSE(k.info->IsClipNumber(k.number + 1));
    EXPECT_EQ(k.info->HasEpMap(), k.epMap);
    EXPECT_EQ(k.info->GetProgramCount(), k.programs);
  }
  ASSERT_GE(ts.Programs().size(), 1u);
  const auto& program = ts.Programs()[0];
  ASSERT_EQ(ts.GetStreamCount(), program.streams.size());
  for (uint32_t i = 0; i < ts.GetStreamCount(); ++i) {
    uint16_t pid = 0;
    BdavClipRecord::StreamCoding coding;
    ASSERT_TRUE(ts.GetStream(i, &pid, &coding));
    EXPECT_EQ(pid, program.streams[i].pid);
    EXPECT_EQ(coding.streamType, program.streams[i].coding.streamType);
  }
  EXPECT_FALSE(ts.GetStream(ts.GetStreamCount(), nullptr, nullptr));
  uint32_t spn = 1, streams = 0;
  uint16_t pmt = 0;
  ASSERT_TRUE(ts.GetProgram(0, &spn, &pmt, &streams));
  EXPECT_EQ(pmt, program.pmtPid);
  EXPECT_EQ(streams, program.streams.size());
  EXPECT_FALSE(ts.GetProgram(ts.GetProgramCount(), &spn, &pmt, &streams));
  // A DV clip describes neither its streams nor its program.
  EXPECT_EQ(dv.GetStreamCount(), 2u);
  EXPECT_FALSE(dv.GetStream(0, nullptr, nullptr));
  EXPECT_FALSE(dv.GetProgram(0, &spn, &pmt, &streams));
  // A time map instead of an EP map: no programs or streams are answered.
  BdavClipInfoM2ts mapped(1);
  std::vector<uint8_t> file = WithCpi(Bytes(ts), TimeMapCpi(10, 2, {5, 6}));
  ASSERT_TRUE(Parse(mapped, file, file.size()));
  EXPECT_FALSE(mapped.HasEpMap());
  EXPECT_EQ(mapped.GetProgramCount(), 0u);
  EXPECT_EQ(mapped.GetStreamCount(), 0u);
}
