/*
 * Checks pack and system headers byte by byte for the DVD, SVCD, VCD, MPEG-1 and general MPEG-2
 * kinds of multiplex. GetMuxParams returns a bit rate and fills a PsStreamInfo with the stream's
 * buffer bound, which the header builders then write as a three-byte entry. Headers store rates in
 * units of 50 bytes per second, so 10080000 bit/s becomes 25200, 2788800 becomes 6972 and 1411200
 * becomes 3528. The builders return the length they wrote, and a null output gives 0.
 */
#include "mpeg/PackBuilder.h"

#include <gtest/gtest.h>

#include <vector>

#include "mpeg/MuxParameters.h"
#include "mpeg/PsPrimitives.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(MuxParameters, TableOfKinds) {
  struct Case {
    uint8_t id, sub;
    int kind;
    uint32_t rate, sector;
    uint16_t scale, size;
  };
  // Scale 0 counts the buffer in units of 128 bytes and scale 1 in units of 1024, so 0/32 is 4096
  // bytes. Kind 5 is not a known kind: its rate is 0, yet the sector size and the stream record
  // are still filled in.
  const Case cases[] = {
      {0xE0, 0, kMuxSvcd, 2788800, 2352, 1, 230},  {0xBD, 0x80, kMuxVcd, 1411200, 2352, 0, 32},
      {0xE0, 0, kMuxVcd, 1411200, 2352, 1, 46},    {0xC0, 0, kMuxVcd, 1411200, 2352, 0, 32},
      {0xC0, 0, kMuxSvcd, 2788800, 2352, 0, 32},   {0xBD, 0xA0, kMuxDvd, 10080000, 2048, 1, 58},
      {0xBD, 0x20, kMuxVcd, 1411200, 2352, 1, 58},  // sub-picture: neither audio nor video
      {0xBF, 0, kMuxDvd, 10080000, 2048, 1, 2},    {0xE0, 0, kMuxMpeg1, 10080000, 2048, 1, 232},
      {0xE0, 0, 5, 0, 2048, 1, 232},
  };
  for (const Case& c : cases) {
    PsStreamInfo info;
    uint32_t sector = 0;
    EXPECT_EQ(GetMuxParams(c.id, c.sub, c.kind, &info, &sector), c.rate) << int(c.id) << "/" << c.kind;
    EXPECT_EQ(sector, c.sector);
    EXPECT_EQ(info.streamId, c.id);
    EXPECT_EQ(info.subStreamId, c.sub);
    EXPECT_EQ(info.bufferScale, c.scale) << int(c.id) << "/" << c.kind;
    EXPECT_EQ(info.bufferSize, c.size) << int(c.id) << "/" << c.kind;
  }
  // Both output pointers may be null when only the rate is wanted.
  EXPECT_EQ(GetMuxParams(0xE0, 0, kMuxDvd, nullptr, nullptr), 10080000u);
}

TEST(PackBuilder, DvdSystemHeader) {
  uint8_t out[64] = {};
  // With no stream list a DVD header still gets four fixed entries: 12 + 4 * 3 = 24 bytes.
  EXPECT_EQ(BuildSystemHeader(out, 0, 0, nullptr, kMuxDvd), 24);
  EXPECT_EQ(Bytes(out, out + 24), (Bytes{0, 0, 1, 0xBB, 0, 18, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0x7F, 0xB9, 0xE0,
                                         0xE8, 0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02}));
  EXPECT_EQ(PesPacketLength(out), 24u);
}

TEST(PackBuilder, SystemHeaderEntriesPerStream) {
  PsStreamInfo s[2];
  GetMuxParams(0xE0, 0, kMuxSvcd, &s[0], nullptr);
  GetMuxParams(0xC0, 0, kMuxSvcd, &s[1], nullptr);
  uint8_t out[64] = {};
  EXPECT_EQ(BuildSystemHeader(out, 1, 2, s, kMuxSvcd), 18);
  // rate bound 6972, locks + video bound, restriction flag
  EXPECT_EQ(Bytes(out, out + 18), (Bytes{0, 0, 1, 0xBB, 0, 12, 0x80, 0x36, 0x79, 0x04, 0xE1, 0xFF, 0xE0, 0xE0,
                                         0xE6, 0xC0, 0xC0, 0x20}));
  EXPECT_EQ(BuildSystemHeader(out, 0, 0, nullptr, kMuxMpeg1), 12);
  EXPECT_EQ(Bytes(out + 4, out + 12), (Bytes{0, 6, 0xFF, 0xFF, 0xFF, 0x04, 0x21, 0x7F}));
}

TEST(PackBuilder, PackHeaderStuffingIsWrittenBeforeSystemHeader) {
  // The count has three bits in the header's last byte, hence 0 to 7. The 0xEE fill exposes bytes
  // the builder leaves alone.
  for (int stuffing = 0; stuffing <= 7; ++stuffing) {
    uint8_t out[64];
    std::fill(out, out + 64, 0xEE);
    const int n = BuildDvdPackHeader(out, 1, nullptr, stuffing, 0);
    ASSERT_EQ(n, 14 + stuffing + 24);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0, 0, 1, 0xBA}));
    EXPECT_EQ(Bytes(out + 4, out + 10), Bytes(6, 0xEE)) << "SCR bytes are the caller's";
    // mux rate 25200 << 2 | 3
    EXPECT_EQ(Bytes(out + 10, out + 14), (Bytes{0x01, 0x89, 0xC3, uint8_t(0xF8 | stuffing)}));
    EXPECT_EQ(Bytes(out + 14, out + 14 + stuffing), Bytes(size_t(stuffing), 0xFF));
    EXPECT_EQ(Bytes(out + 14 + stuffing, out + 18 + stuffing), (Bytes{0, 0, 1, 0xBB}));
  }
  uint8_t out[32] = {};
  // The caller's rate is used for this kind: 0x12345 << 2 | 3 is 0x048D17.
  EXPECT_EQ(BuildPackHeader(out, 0, nullptr, kMuxMpeg2, 0, 0x12345), 14);
  EXPECT_EQ(Bytes(out + 10, out + 14), (Bytes{0x04, 0x8D, 0x17, 0xF8}));
  // SVCD ignores the rate of 1 passed in and writes its own: 6972 << 2 | 3 is 0x6CF3.
  EXPECT_EQ(BuildPackHeader(out, 0, nullptr, kMuxSvcd, 0, 1), 14);
  EXPECT_EQ(Bytes(out + 10, out + 13), (Bytes{0x00, 0x6C, 0xF3}));
  EXPECT_EQ(BuildPackHeader(nullptr, 0, nullptr, kMuxDvd, 0, 0), 0);
}

TEST(PackBuilder, Mpeg1AndVcdPackHeaders) {
  uint8_t out[64] = {};
  // An SCR of -1 fills the five clock bytes with 0xFF, while 0 gives a real zero stamp with its
  // marker bits.
  EXPECT_EQ(BuildVcdPackHeader(out, -1), 12);
  EXPECT_EQ(Bytes(out, out + 12), (Bytes{0, 0, 1, 0xBA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x1B, 0x91}));
  EXPECT_EQ(BuildVcdPackHeader(out, 0), 12);
  EXPECT_EQ(Bytes(out + 4, out + 9), (Bytes{0x21, 0x00, 0x01, 0x00, 0x01}));

  EXPECT_EQ(BuildMpeg1PackHeader(out, 0, nullptr, 3528), 12);
  EXPECT_EQ(Bytes(out + 9, out + 12), (Bytes{0x80, 0x1B, 0x91}));
  PsStreamInfo v;
  GetMuxParams(0xE0, 0, kMuxMpeg1, &v, nullptr);
  EXPECT_EQ(BuildMpeg1PackHeader(out, 1, &v, 3528), 12 + 15);
  EXPECT_EQ(out[12 + 11], 0xFF);  // restriction flag set
}

TEST(PackBuilder, VcdSystemHeaders) {
  PsStreamInfo s[2];
  GetMuxParams(0xE0, 0, kMuxVcd, &s[0], nullptr);
  GetMuxParams(0xC0, 0, kMuxVcd, &s[1], nullptr);
  uint8_t out[32] = {};
  // The second argument picks one entry of the array, so each header describes a single stream and
  // sets only that stream's audio or video bound.
  EXPECT_EQ(BuildVcdSystemHeader(out, 0, s), 15);
  EXPECT_EQ(Bytes(out, out + 15),
            (Bytes{0, 0, 1, 0xBB, 0, 9, 0x80, 0x1B, 0x91, 0x01, 0xE1, 0xFF, 0xE0, 0xE0, 0x2E}));
  EXPECT_EQ(BuildVcdSystemHeader(out, 1, s), 15);
  EXPECT_EQ(Bytes(out, out + 15),
            (Bytes{0, 0, 1, 0xBB, 0, 9, 0x80, 0x1B, 0x91, 0x05, 0xE0, 0xFF, 0xC0, 0xC0, 0x20}));
}

}  // namespace
