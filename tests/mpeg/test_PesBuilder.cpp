/*
 * Checks the PES packet headers written for DVD, general MPEG-2, MPEG-1 and VCD streams, and the
 * space kept for a sequence end code. PesHeaderLength predicts a header's size from stream, flags
 * and kind, and the builders must write just that many bytes, since a caller places the payload by
 * it. Builders take the packet's start and end, derive the length field from the distance, and
 * return the header size alone. In the flags, 2 asks for a PTS and 3 for a PTS and a DTS.
 */
#include "mpeg/PesBuilder.h"

#include <gtest/gtest.h>

#include <vector>

#include "mpeg/PsPesPacket.h"
#include "mpeg/PsPrimitives.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(PesBuilder, HeaderLengthTable) {
  struct Case {
    uint8_t id, sub;
    int flags, kind, buffer, length;
  };
  // The sums behind the rows: an MPEG-2 header is 9 bytes, plus 5 per time stamp, 3 for the buffer
  // field and the private sub-stream header, which is 7 bytes for LPCM, 4 for AC-3 and 1 for
  // sub-pictures. LPCM with a PTS and a buffer field is thus 9 + 5 + 3 + 7 = 24. VCD audio takes
  // 13 bytes with or without stamps, and the unknown kind 5 gives 0.
  const Case cases[] = {
      {0xBD, 0x81, 2, kMuxDvd, 0, 18},  {0xE0, 0, 3, kMuxDvd, 1, 22},    {0xE0, 0, 2, kMuxDvd, 0, 14},
      {0xE0, 0, 0, kMuxDvd, 0, 9},      {0xBD, 0xA0, 2, kMuxDvd, 1, 24}, {0xBD, 0xA0, 0, kMuxDvd, 0, 16},
      {0xBD, 0x20, 2, kMuxDvd, 0, 15},  {0xBD, 0x88, 2, kMuxDvd, 0, 15}, {0xBF, 0, 0, kMuxDvd, 0, 7},
      {0xC0, 0, 2, kMuxDvd, 0, 14},     {0xC0, 0, 3, kMuxDvd, 0, 19},    {0xBE, 0, 0, kMuxDvd, 0, 6},
      {0xE0, 0, 3, kMuxMpeg1, 0, 16},   {0xE0, 0, 2, kMuxMpeg1, 0, 11},  {0xE0, 0, 0, kMuxMpeg1, 0, 7},
      {0xE0, 0, 3, kMuxMpeg2, 0, 19},   {0xC0, 0, 2, kMuxSvcd, 0, 14},   {0xE0, 0, 0, kMuxSvcd, 0, 9},
      {0xC0, 0, 3, kMuxVcd, 0, 13},     {0xC0, 0, 0, kMuxVcd, 0, 13},    {0xE0, 0, 3, kMuxVcd, 0, 18},
      {0xE0, 0, 2, kMuxVcd, 0, 14},     {0xE0, 0, 0, kMuxVcd, 0, 8},     {0xE0, 0, 2, 5, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PesHeaderLength(c.id, c.sub, c.flags, c.kind, c.buffer), c.length)
        << std::hex << int(c.id) << "/" << int(c.sub) << std::dec << " flags " << c.flags << " kind " << c.kind;
}

// Every DVD header the builder writes is as long as PesHeaderLength says,
// MPEG audio with PTS and DTS included.
TEST(PesBuilder, DvdHeaderLengthMatchesWhatIsWritten) {
  struct Case {
    uint8_t id, sub;
    int flags, buffer;
  };
  const Case cases[] = {{0xE0, 0, 0, 0}, {0xE0, 0, 2, 0}, {0xE0, 0, 3, 0},    {0xE0, 0, 3, 1},
                        {0xC0, 0, 2, 1}, {0xC0, 0, 3, 0}, {0xC0, 0, 3, 1},    {0xBD, 0x80, 2, 0},
                        {0xBD, 0x80, 3, 1}, {0xBD, 0xA1, 2, 1}, {0xBD, 0x21, 0, 0}, {0xBD, 0x89, 2, 0},
                        {0xBF, 0, 0, 0}, {0xBE, 0, 0, 0}};
  for (const Case& c : cases) {
    uint8_t out[2048] = {};
    PsStreamInfo info;
    // The stream record supplies the scale and size for rows that ask for the buffer field.
    GetMuxParams(c.id, c.sub, kMuxDvd, &info, nullptr);
    const int n = BuildDvdPesHeader(out, out + 2048, c.id, c.flags, 90000, 87000, c.sub, 0, c.buffer, &info,
                                    nullptr, nullptr, 0);
    EXPECT_EQ(n, PesHeaderLength(c.id, c.sub, c.flags, kMuxDvd, c.buffer))
        << std::hex << int(c.id) << "/" << int(c.sub) << std::dec << " flags " << c.flags;
    // What was written is a packet a parser takes, with the stamps it carries.
    PsPesPacket pes;
    EXPECT_GT(pes.Parse(out, out + 2048), 0) << std::hex << int(c.id) << std::dec << " flags " << c.flags;
    if (c.flags & 2) {
      EXPECT_EQ(pes.pts, 90000u) << std::hex << int(c.id) << std::dec << " flags " << c.flags;
    }
  }
}

TEST(PesBuilder, DvdVideoHeaderBytes) {
  uint8_t out[4096] = {};
  PsStreamInfo info;
  GetMuxParams(0xE0, 0, kMuxDvd, &info, nullptr);
  // A PTS above 32 bits must give the same bytes as 90000 alone.
  const uint64_t pts = (uint64_t(1) << 32) | 90000;  // bit 32 is dropped by the flag nibble
  const int n = BuildDvdPesHeader(out, out + 2028, 0xE0, 3, pts, 87000, 0, 2, 1, &info, nullptr, nullptr, 0);
  // Fixed part 9, two stamps 10, buffer field 3 and stuffing 2. The header length byte counts what
  // follows it, 10 + 3 + 2 = 15, and the packet length is 2028 - 6 = 2022, or 0x07E6.
  ASSERT_EQ(n, 9 + 10 + 3 + 2);
  uint8_t ts[5];
  WriteTimeStamp(ts, 90000);
  // WriteTimeStamp leaves the top nibble to the caller: 3 marks a PTS that a DTS follows, 1 marks
  // that DTS.
  ts[0] |= 0x30;
  uint8_t dts[5];
  WriteTimeStamp(dts, 87000);
  dts[0] |= 0x10;
  Bytes expect = {0, 0, 1, 0xE0, 0x07, 0xE6, 0x81, 0xC1, 15};
  expect.insert(expect.end(), ts, ts + 5);
  expect.insert(expect.end(), dts, dts + 5);
  expect.insert(expect.end(), {0x1E, 0x60, 0xE8, 0xFF, 0xFF});
  EXPECT_EQ(Bytes(out, out + n), expect);
}

TEST(PesBuilder, DvdPrivateStream2CarriesSubStreamAndFixedLength) {
  // For sub-streams 0 and 1 the length is fixed at 980 + 6 and 1018 + 6 bytes, whatever end
  // pointer is passed. Other sub-streams follow the end pointer, here 40.
  for (uint8_t sub : {uint8_t(0), uint8_t(1), uint8_t(7)}) {
    uint8_t out[4096] = {};
    const int n = BuildDvdPesHeader(out, out + 40, 0xBF, 0, 0, 0, sub, 0, 0, nullptr, nullptr, nullptr, 0);
    ASSERT_EQ(n, 7);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0, 0, 1, 0xBF}));
    EXPECT_EQ(out[6], sub);
    EXPECT_EQ(PesPacketLength(out), sub == 0 ? 986u : sub == 1 ? 1024u : 40u);
  }
}

TEST(PesBuilder, PrivateAudioHeaders) {
  uint8_t out[4096] = {};
  // LPCM without a record: defaults, stereo
  int n = BuildDvdPesHeader(out, out + 2028, 0xBD, 2, 3600, 0, 0xA0, 0, 0, nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(n, 21);
  EXPECT_EQ(Bytes(out + 14, out + 21), (Bytes{0xA0, 0, 0, 0, 0, 1, 0x80}));
  // six channels need three bits: 5
  PrivateAudioHeader a;
  a.frameCount = 3;
  a.firstAccessUnit = 0x0123;
  // The frame number shares its byte with flag bits, so only its low bits are written: 0x25 comes
  // out as 0x05.
  a.frameNumber = 0x25;
  a.channelCount = 6;
  n = BuildPesHeader(out, out + 2028, 0xBD, 2, 3600, 0, 0, 0xA1, &a);
  ASSERT_EQ(n, 21);
  EXPECT_EQ(Bytes(out + 14, out + 21), (Bytes{0xA1, 3, 0x01, 0x23, 0x05, 0x05, 0x80}));
  a.channelCount = 8;
  BuildPesHeader(out, out + 2028, 0xBD, 2, 3600, 0, 0, 0xA1, &a);
  EXPECT_EQ(out[19], 7);
  // AC-3
  n = BuildPesHeader(out, out + 2028, 0xBD, 2, 3600, 0, 0, 0x80, nullptr);
  ASSERT_EQ(n, 18);
  EXPECT_EQ(Bytes(out + 14, out + 18), (Bytes{0x80, 0, 0, 0}));
  EXPECT_EQ(PesPacketLength(out), 2028u);
}

TEST(PesBuilder, Mpeg2HeaderWithStuffing) {
  uint8_t out[4096] = {};
  // Stuffing counts towards the header length byte, 5 + 3 = 8, while the packet length is 100 - 6
  // = 94.
  const int n = BuildPesHeader(out, out + 100, 0xC0, 2, 0, 0, 3, 0, nullptr);
  EXPECT_EQ(n, 9 + 5 + 3);
  EXPECT_EQ(Bytes(out, out + n), (Bytes{0, 0, 1, 0xC0, 0, 94, 0x81, 0x80, 8, 0x21, 0, 1, 0, 1, 0xFF, 0xFF, 0xFF}));
  // Padding and private stream 2 packets have no flags or header length byte, so their headers end
  // at 6 bytes, or 7 with the sub-stream number.
  EXPECT_EQ(BuildPesHeader(out, out + 100, 0xBE, 0, 0, 0, 0, 0, nullptr), 6);
  EXPECT_EQ(BuildPesHeader(out, out + 100, 0xBF, 0, 0, 0, 0, 1, nullptr), 7);
  EXPECT_EQ(BuildPesHeader(nullptr, out, 0xE0, 0, 0, 0, 0, 0, nullptr), 0);
}

TEST(PesBuilder, Mpeg1AndVcdHeaders) {
  uint8_t out[4096] = {};
  EXPECT_EQ(BuildMpeg1PesHeader(out, out + 50, 0xE0, 0, 0, 0, 0), 7);
  EXPECT_EQ(out[6], 0x0F);
  // 6 bytes, then 1 of stuffing, then two stamps of 5. The stuffing moves the PTS to byte 7 and
  // the DTS to byte 12.
  EXPECT_EQ(BuildMpeg1PesHeader(out, out + 50, 0xE0, 3, 6000, 3000, 1), 17);
  EXPECT_EQ(out[6], 0xFF);
  EXPECT_EQ(out[7] >> 4, 3);
  EXPECT_EQ(out[12] >> 4, 1);
  EXPECT_EQ(BuildMpeg1PesHeader(out, out + 50, 0xBF, 0, 0, 0, 0), 6);

  struct Case {
    uint8_t id;
    int flags, stuffing;
    Bytes head;  // bytes 6 on up to the time stamp
  };
  // The two bytes before a stamp are the buffer field: 0x602E is scale 1 and size 46 for video,
  // 0x4020 is scale 0 and size 32 for audio. Without stamps the header ends in 0x0F.
  const Case cases[] = {
      {0xE0, 3, 0, {0x60, 0x2E, 0x31}}, {0xE0, 2, 0, {0xFF, 0x60, 0x2E, 0x21}}, {0xE0, 0, 0, {0xFF, 0x0F}},
      {0xC0, 2, 0, {0x40, 0x20, 0x21}}, {0xC0, 3, 0, {0x40, 0x20, 0x21}},        // audio: no DTS
      {0xC0, 0, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},                 {0xBE, 0, 2, {0xFF, 0xFF, 0x0F}},
      {0xE0, 2, 30, Bytes(16, 0xFF)},  // at most 16 stuffing bytes
  };
  for (const Case& c : cases) {
    std::fill(out, out + 4096, 0);
    const int n = BuildVcdPesHeader(out, out + 2324, c.id, c.flags, 6000, 3000, c.stuffing);
    EXPECT_EQ(Bytes(out + 6, out + 6 + c.head.size()), c.head) << int(c.id) << " flags " << c.flags;
    // PesHeaderLength takes no stuffing argument, so the two agree only for rows without stuffing.
    if (c.stuffing == 0) {
      EXPECT_EQ(n, PesHeaderLength(c.id, 0, c.flags, kMuxVcd, 0)) << int(c.id) << " " << c.flags;
    }
    EXPECT_EQ(PesPacketLength(out), 2324u);
  }
}

TEST(PesBuilder, ReserveEndCode) {
  uint8_t buf[64];
  std::fill(buf, buf + 64, 0xAA);
  // The third argument reserves backwards from the pointer and makes the result negative. Audio
  // takes 20 zero bytes after the 4-byte code, so the code sits at 40 - 24 = 16 and the zeros end
  // just short of byte 40.
  EXPECT_EQ(ReserveEndCode(buf + 40, 0xC0, 1, 1), -24);
  EXPECT_EQ(Bytes(buf + 16, buf + 20), (Bytes{0, 0, 1, 0xB7}));
  EXPECT_EQ(Bytes(buf + 20, buf + 40), Bytes(20, 0));
  EXPECT_EQ(buf[15], 0xAA);
  EXPECT_EQ(buf[40], 0xAA);
  std::fill(buf, buf + 64, 0xAA);
  EXPECT_EQ(ReserveEndCode(buf, 0xE0, 0, 1), 4);
  EXPECT_EQ(Bytes(buf, buf + 5), (Bytes{0, 0, 1, 0xB7, 0xAA}));
  // Without the end code audio still needs its 20 bytes and video needs none.
  EXPECT_EQ(ReserveEndCode(buf, 0xC0, 0, 0), 20);
  EXPECT_EQ(ReserveEndCode(buf, 0xE0, 0, 0), 0);
  EXPECT_EQ(ReserveEndCode(nullptr, 0xC0, 1, 1), 0);
}

}  // namespace
