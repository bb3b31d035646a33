/*
 * Exercises the sector builders from payload to raw sector. Payload bytes become a 2332-byte unit,
 * two 4-byte sub-headers followed by data, and ToRawSector then wraps that unit into a 2352-byte
 * sector for a given address. Finished sectors go to cdcheck::Check, which works apart from the
 * builders, so an error in the coder cannot confirm itself. Buffers are often prefilled with a
 * nonzero pattern, to show which bytes a call wrote or left alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cdimage/CdSectorCoder.h"
#include "cdimage/XaSector.h"
#include "support/CdSectorCheck.h"

namespace {

constexpr size_t kUnit = XaSector::kUnitSize;
constexpr size_t kRaw = CdSectorCoder::kRawSectorSize;

// Gives the same bytes for the same seed, so a failure can be repeated. Each byte comes from bits
// 16 to 23 of the state, because the low bits of a generator that wraps at a power of two repeat
// after short periods.
std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    v[i] = uint8_t(seed >> 16);
  }
  return v;
}

std::vector<uint8_t> SubHeaderBytes(const XaSubHeader& h) {
  return {h.fileNumber, h.channel, h.submode, h.coding};
}

// The search passes over codes of other streams and falls back to Video when it finds neither
// audio nor video. A code at 4 does not count, since from offset 5 only its tail 0, 1, 0xC0 is
// left.
TEST(XaSector, PayloadKindFollowsTheFirstStartCodeFromOffsetFive) {
  struct Code {
    size_t at;
    uint8_t streamId;
  };
  struct Case {
    const char* name;
    std::vector<Code> codes;
    XaSector::PayloadKind kind;
  } cases[] = {
      {"audio at 10 before video at 20", {{10, 0xC0}, {20, 0xE0}}, XaSector::PayloadKind::Audio},
      {"video at 10 before audio at 20", {{10, 0xE0}, {20, 0xC0}}, XaSector::PayloadKind::Video},
      {"codes at 0 to 4 only", {{0, 0xC0}, {4, 0xC0}}, XaSector::PayloadKind::Video},
      {"audio at 5", {{5, 0xC0}}, XaSector::PayloadKind::Audio},
      {"audio at 2320, the last start", {{2320, 0xC0}}, XaSector::PayloadKind::Audio},
      {"another stream first", {{8, 0xBD}, {30, 0xC0}}, XaSector::PayloadKind::Audio},
      {"no start code", {}, XaSector::PayloadKind::Video},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The filler holds no 0, 0, 1 sequence, so the only start codes are those the case places.
    // With 2324 bytes, a four-byte code can start no later than 2320.
    std::vector<uint8_t> payload(XaSector::kForm2PayloadSize, 0x55);
    for (const Code& code : c.codes) {
      const uint8_t start[] = {0, 0, 1, code.streamId};
      std::memcpy(payload.data() + code.at, start, 4);
    }
    EXPECT_EQ(XaSector::ClassifyPayload(payload.data(), payload.size()), c.kind);
    std::vector<uint8_t> unit(kUnit);
    ASSERT_TRUE(XaSector::BuildTrackSector(unit.data(), unit.size(), 2, payload.data(), payload.size()));
    const XaSubHeader want = c.kind == XaSector::PayloadKind::Audio ? XaSector::AudioSubHeader(2)
                                                                    : XaSector::VideoSubHeader(2);
    EXPECT_EQ(std::vector<uint8_t>(unit.begin(), unit.begin() + 4), SubHeaderBytes(want));
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), unit.begin() + 8));
  }
  // A start code cut by the end of a short payload is not read past it.
  const uint8_t cut[] = {0, 0, 0, 0, 0, 0, 0, 1};
  // The prefix sits at offsets 5 to 7 and the stream id would be at 8, one past the end.
  EXPECT_EQ(XaSector::ClassifyPayload(cut, sizeof cut), XaSector::PayloadKind::Video);
}

TEST(XaSector, EverySectorKindCarriesTwoEqualSubHeaderCopies) {
  struct Case {
    const char* name;
    XaSubHeader header;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"video, track 2", XaSector::VideoSubHeader(2), {1, 1, 0x62, 0x0F}},
      {"audio, track 3", XaSector::AudioSubHeader(3), {2, 1, 0x64, 0x7F}},
      {"empty, track 2", XaSector::EmptySubHeader(2), {1, 0, 0x60, 0}},
      {"file system, sector 16", XaSector::FileSystemSubHeader(16), {0, 0, 0x08, 0}},
      {"file system, sector 150", XaSector::FileSystemSubHeader(150), {0, 0, 0x88, 0}},
      {"file system, sector 151", XaSector::FileSystemSubHeader(151), {0, 0, 0x88, 0}},
      {"file system, sector 152", XaSector::FileSystemSubHeader(152), {0, 0, 0x08, 0}},
  };
  const auto data = Bytes(XaSector::kForm2PayloadSize, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SubHeaderBytes(c.header), c.bytes);
    std::vector<uint8_t> unit(kUnit);
    // The submode alone decides the form, so header and builder must agree. Form 1 takes just the
    // first 2048 bytes of the shared data, Form 2 all 2324.
    const bool form1 = (c.header.submode & XaSector::kSubmodeForm2) == 0;
    ASSERT_TRUE(form1 ? XaSector::BuildForm1(unit.data(), unit.size(), c.header, data.data(), 2048)
                      : XaSector::BuildForm2(unit.data(), unit.size(), c.header, data.data(), data.size()));
    EXPECT_EQ(std::vector<uint8_t>(unit.begin(), unit.begin() + 4), c.bytes);
    EXPECT_EQ(std::vector<uint8_t>(unit.begin() + 4, unit.begin() + 8), c.bytes);
  }
  // The 0xAA fill proves that BuildEmpty clears the whole payload and does not rely on a zeroed
  // buffer. Track 5 gives file number 4, one less than the track.
  std::vector<uint8_t> empty(kUnit, 0xAA);
  ASSERT_TRUE(XaSector::BuildEmpty(empty.data(), empty.size(), 5));
  std::vector<uint8_t> want(kUnit, 0);
  const uint8_t head[] = {4, 0, 0x60, 0, 4, 0, 0x60, 0};
  std::memcpy(want.data(), head, sizeof head);
  EXPECT_EQ(empty, want);
}

// The parity codes are linear, so zero input must give zero parity. Any 0xAA left over would show
// a byte that BuildForm1 failed to write.
TEST(XaSector, AllZeroForm1UnitHasZeroParity) {
  const std::vector<uint8_t> zeros(2048, 0);
  std::vector<uint8_t> unit(kUnit, 0xAA);
  ASSERT_TRUE(XaSector::BuildForm1(unit.data(), unit.size(), XaSubHeader{}, zeros.data(), zeros.size()));
  EXPECT_EQ(unit, std::vector<uint8_t>(kUnit, 0));
}

TEST(XaSector, Form1UnitParityIsTheRealSectorsParity) {
  // The unit's P and Q are those of the Form 1 sector it becomes, wherever
  // that lies; each exported sector passes the independent check, and the
  // check catches a single changed byte anywhere the codes cover.
  struct Case {
    // The header holds this address plus 150 frames, at 75 frames a second. For 664 that is 814,
    // or 10 seconds and 64 frames, stored as BCD 00 10 64.
    uint32_t lba;
    uint32_t seed;
    uint32_t sector;  // sets the sub-header
    std::vector<uint8_t> header;  // BCD minute, second, frame, mode
  } cases[] = {
      {0, 1, 16, {0x00, 0x02, 0x00, 2}},
      {664, 2, 150, {0x00, 0x10, 0x64, 2}},
      {449849, 3, 511, {0x99, 0x59, 0x74, 2}},  // the last address of a BCD minute count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lba);
    const auto data = Bytes(2048, c.seed);
    std::vector<uint8_t> unit(kUnit), raw(kRaw);
    ASSERT_TRUE(XaSector::BuildForm1(unit.data(), unit.size(), XaSector::FileSystemSubHeader(c.sector),
                                     data.data(), data.size()));
    ASSERT_TRUE(XaSector::ToRawSector(unit.data(), unit.size(), c.lba, raw.data(), raw.size()));
    EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 12, raw.begin() + 16), c.header);
    int form = 0;
    EXPECT_EQ(cdcheck::Check(raw.data(), c.lba, &form), "");
    EXPECT_EQ(form, 1);
    EXPECT_TRUE(std::equal(unit.begin(), unit.begin() + 2056, raw.begin() + 16));
    // The raw sector has a 4-byte EDC at 2072 that the unit leaves out. Sub-headers and data
    // therefore move by 16 bytes, but the 276 parity bytes move by 20.
    EXPECT_TRUE(std::equal(unit.begin() + 2056, unit.end(), raw.begin() + 2076));
    // One offset for each region: sub-header, first data byte, mid data, EDC, P parity and the
    // last byte of Q parity.
    for (size_t at : {size_t(16), size_t(24), size_t(1000), size_t(2073), size_t(2100), size_t(2351)}) {
      auto bad = raw;
      bad[at] ^= 0x10;
      EXPECT_NE(cdcheck::Check(bad.data(), c.lba), "") << at;
    }
  }
}

TEST(XaSector, Form2SectorsCarryTheirEdc) {
  const auto payload = Bytes(XaSector::kForm2PayloadSize, 9);
  std::vector<uint8_t> unit(kUnit), raw(kRaw);
  ASSERT_TRUE(XaSector::BuildTrackSector(unit.data(), unit.size(), 2, payload.data(), payload.size()));
  ASSERT_TRUE(XaSector::ToRawSector(unit.data(), unit.size(), 1000, raw.data(), raw.size()));
  int form = 0;
  EXPECT_EQ(cdcheck::Check(raw.data(), 1000, &form), "");
  EXPECT_EQ(form, 2);
  // A Form 2 unit is copied in one piece, with no gap as in Form 1. It ends at 2348, and the EDC
  // fills the last four bytes.
  EXPECT_TRUE(std::equal(unit.begin(), unit.end(), raw.begin() + 16));
  raw[500] ^= 1;
  EXPECT_EQ(cdcheck::Check(raw.data(), 1000), "Form 2 EDC");
}

// Each size is one byte short of what the call needs, which pins the exact limits. A refused call
// must also leave its output as it was.
TEST(XaSector, ShortBuffersAndAddressesPastTheLastAreRefused) {
  const auto data = Bytes(XaSector::kForm2PayloadSize, 3);
  std::vector<uint8_t> unit(kUnit, 0x5A), raw(kRaw, 0x5A);
  const auto before = unit;
  const XaSubHeader h = XaSector::VideoSubHeader(2);
  EXPECT_FALSE(XaSector::BuildForm2(unit.data(), kUnit - 1, h, data.data(), data.size()));
  EXPECT_FALSE(XaSector::BuildForm2(unit.data(), kUnit, h, data.data(), data.size() - 1));
  EXPECT_FALSE(XaSector::BuildForm1(unit.data(), kUnit - 1, h, data.data(), 2048));
  EXPECT_FALSE(XaSector::BuildForm1(unit.data(), kUnit, h, data.data(), 2047));
  EXPECT_FALSE(XaSector::BuildEmpty(unit.data(), kUnit - 1, 2));
  EXPECT_FALSE(XaSector::BuildEmpty(nullptr, kUnit, 2));
  EXPECT_EQ(unit, before);
  XaSubHeader read;
  EXPECT_FALSE(XaSector::ReadSubHeader(unit.data(), 3, &read));
  EXPECT_FALSE(XaSector::ToRawSector(unit.data(), kUnit - 1, 0, raw.data(), raw.size()));
  EXPECT_FALSE(XaSector::ToRawSector(unit.data(), kUnit, 0, raw.data(), kRaw - 1));
  // 449850 plus 150 is 450000 frames, exactly 100 minutes, which two BCD digits cannot hold. The
  // address before it, 99:59:74, is accepted in the parity test.
  EXPECT_FALSE(XaSector::ToRawSector(unit.data(), kUnit, 449850, raw.data(), raw.size()));
  // Compared before the encoder calls below, which work in place on this same buffer.
  EXPECT_EQ(raw, std::vector<uint8_t>(kRaw, 0x5A));
  EXPECT_FALSE(CdSectorCoder::EncodeForm1(raw.data(), kRaw - 1));
  EXPECT_FALSE(CdSectorCoder::EncodeForm2(raw.data(), kRaw - 1));
}

}  // namespace
