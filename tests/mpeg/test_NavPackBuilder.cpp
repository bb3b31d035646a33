/*
 * Checks the building, searching and patching of DVD navigation packs, which carry a PCI and a DSI
 * packet. SampleInfo supplies the input, AssembleNavPack turns it into a 2048-byte pack, and the
 * tests read fields back at fixed offsets or change the pack and search it again. Several inputs
 * are deliberately too wide or exceed their count, to show what is cut off or left out. The last
 * test repeats the searches on the pack cut at each length.
 */
#include "mpeg/NavPackBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "NavPackAssembly.h"
#include "platform/ByteOrder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The returned info points into the caller's vector, so the vector must outlive it and must not be
// resized before the pack is built.
NavPackInfo SampleInfo(std::vector<uint32_t>& search) {
  NavPackInfo info;
  info.vobuStartTime = 0x100000000ull + 3003;  // only the low 32 bits are written
  info.vobuEndTime = 3003 * 16;
  info.cellElapsedTime = 90000 * 3725 + 3003 * 7;  // 1:02:05 and 7 frames
  info.logicalBlockNumber = 1234;
  info.frameRateCode = kNavFrameRate30;
  info.vobNumber = 1;
  info.cellNumber = 2;
  info.scr = 0x1ABCDEF01ull;
  info.vobuEndAddress = 77;
  info.referenceEndAddress[0] = 10;
  info.referenceEndAddress[1] = 20;
  info.referenceEndAddress[2] = 30;
  // Three addresses are set but two are counted, so the third slot must come out as 0.
  info.referenceCount = 2;
  info.audioSyncOffset[0] = 0x12345;
  info.audioSyncCount = 1;
  // The entries beyond the ten counted ones are 0 here but kVobuSearchNone in the pack, so the
  // builder has to go by the count.
  search.assign(42, 0);
  for (size_t i = 0; i < 10; ++i) search[i] = 0x80000000u | uint32_t(i + 1);
  info.vobuSearch = search.data();
  info.vobuSearchCount = 10;
  return info;
}

TEST(NavPackBuilder, AssembledPackLayout) {
  std::vector<uint32_t> search;
  const NavPackInfo info = SampleInfo(search);
  const Bytes pack = AssembleNavPack(info, 5000);
  ASSERT_EQ(pack.size(), 2048u);
  const uint8_t* pci = FindNavPacket(pack.data(), pack.data() + pack.size(), 1);
  const uint8_t* dsi = FindNavPacket(pack.data(), pack.data() + pack.size(), 0);
  // The pack header takes 14 bytes and the system header 24. The PCI packet's 986 bytes then end
  // at 1024, and the DSI packet's 1024 bytes fill the pack to 2048.
  ASSERT_EQ(pci, pack.data() + 38);
  ASSERT_EQ(dsi, pack.data() + 1024);
  EXPECT_EQ(PesPacketLength(pci), 986u);
  EXPECT_EQ(PesPacketLength(dsi), 1024u);

  const uint8_t* body = pci + 7;
  EXPECT_EQ(bytes::GetBe32(body), 1234u);
  EXPECT_EQ(bytes::GetBe32(body + 12), 3003u);
  EXPECT_EQ(bytes::GetBe32(body + 16), 3003u * 16);
  // The last byte joins frame 7 in BCD with the rate code in the top two bits: 0xC0 | 0x07 = 0xC7.
  EXPECT_EQ(Bytes(body + 24, body + 28), (Bytes{0x01, 0x02, 0x05, 0xC7}));
  EXPECT_EQ(body[960], 1);

  const uint8_t* d = dsi + 7;
  EXPECT_EQ(bytes::GetBe32(d), 0xABCDEF01u);
  EXPECT_EQ(bytes::GetBe32(d + 4), 1234u);
  EXPECT_EQ(bytes::GetBe32(d + 8), 77u);
  EXPECT_EQ(bytes::GetBe32(d + 12), 10u);
  EXPECT_EQ(bytes::GetBe32(d + 16), 20u);
  EXPECT_EQ(bytes::GetBe32(d + 20), 0u);  // beyond the count
  EXPECT_EQ(bytes::GetBe16(d + 24), 1u);
  EXPECT_EQ(d[27], 2);
  EXPECT_EQ(bytes::GetBe32(d + 234), 0x80000001u);
  EXPECT_EQ(bytes::GetBe32(d + 234 + 4 * 10), kVobuSearchNone);
  EXPECT_EQ(bytes::GetBe16(d + 402), 0x2345u);
  EXPECT_EQ(bytes::GetBe16(d + 404), 0u);
}

TEST(NavPackBuilder, ElapsedTimeTable) {
  struct Case {
    int64_t elapsed;
    uint8_t code;
    // Hours, minutes, seconds and frame in BCD. At the 30 rate a rest of 3003 * 29 ticks is frame
    // 29, so 0x29 | 0xC0 = 0xE9. With code 0 the frame stays 0 although 3003 ticks remain, and a
    // negative time counts as 0.
    Bytes bcd;
  };
  const Case cases[] = {
      {0, kNavFrameRate30, {0, 0, 0, 0xC0}},
      {90000 * 59 + 3600 * 24, kNavFrameRate25, {0, 0, 0x59, 0x64}},
      {int64_t(90000) * 3600 * 101, kNavFrameRate25, {0x01, 0, 0, 0x40}},  // hours modulo 100
      {90000 * 61 + 3003 * 29, kNavFrameRate30, {0, 0x01, 0x01, 0xE9}},
      {90000 + 3003, 0, {0, 0, 0x01, 0x00}},
      {-5, kNavFrameRate30, {0, 0, 0, 0xC0}},
  };
  for (const Case& c : cases) {
    NavPackInfo info;
    info.cellElapsedTime = c.elapsed;
    info.frameRateCode = c.code;
    uint8_t pci[kNavPciBodySize];
    uint8_t dsi[kNavDsiBodySize];
    ASSERT_EQ(BuildNavPci(pci, &info), kNavPciBodySize);
    ASSERT_EQ(BuildNavDsi(dsi, &info), kNavDsiBodySize);
    EXPECT_EQ(Bytes(pci + 24, pci + 28), c.bcd) << c.elapsed;
    EXPECT_EQ(Bytes(dsi + 28, dsi + 32), c.bcd) << c.elapsed;
  }
  uint8_t out[kNavPciBodySize];
  EXPECT_EQ(BuildNavPci(out, nullptr), 0);
  EXPECT_EQ(BuildNavDsi(nullptr, nullptr), 0);
}

TEST(NavPackBuilder, WriteNavPackScrAndSearchEntries) {
  std::vector<uint32_t> search;
  Bytes pack = AssembleNavPack(SampleInfo(search), 0);
  ASSERT_EQ(WriteNavPackScr(pack.data(), 0x123456789ull), 1);
  EXPECT_EQ(bytes::GetBe32(pack.data() + 1031), 0x23456789u);

  uint8_t* entries = FindVobuSearchInfo(pack.data(), pack.size());
  ASSERT_EQ(entries, pack.data() + 1024 + 241);
  uint32_t got[42] = {};
  // The array has 42 places, so a count of 100 must be limited to the 42 entries of the table or
  // it would overflow.
  ReadVobuSearchInfo(entries, got, 100);
  EXPECT_EQ(got[0], 0x80000001u);
  EXPECT_EQ(got[41], kVobuSearchNone);
  const uint32_t put[3] = {7, 8, 9};
  WriteVobuSearchInfo(entries, put, 2);
  ReadVobuSearchInfo(entries, got, 3);
  EXPECT_EQ(got[0], 7u);
  EXPECT_EQ(got[1], 8u);
  EXPECT_EQ(got[2], 0x80000003u);  // left as it was

  // Bounded forms stop at the end.
  EXPECT_EQ(ReadVobuSearchInfo(entries, entries + 10, got, 42), 2);
  // Only whole four-byte entries count: 10 bytes hold two, 7 bytes hold one.
  EXPECT_EQ(WriteVobuSearchInfo(entries, entries + 7, put, 3), 1);
  EXPECT_EQ(ReadVobuSearchInfo(entries, entries + 168, got, 50), 42);
  EXPECT_EQ(WriteVobuSearchInfo(entries, entries, put, 3), 0);

  // Not a navigation pack: the first packet is video.
  Bytes video = pack;
  // Only the first packet's stream id changes. The DSI packet at 1024 is intact, yet the calls
  // that need it refuse the pack as well.
  video[38 + 3] = 0xE0;
  EXPECT_EQ(FindNavPacket(video.data(), video.data() + video.size(), 1), nullptr);
  EXPECT_EQ(WriteNavPackScr(video.data(), 1), 0);
  EXPECT_EQ(FindVobuSearchInfo(video.data(), video.size()), nullptr);
}

TEST(NavPackBuilder, Mpeg1PackHeaderAndStuffingAreSkipped) {
  std::vector<uint32_t> search;
  const Bytes dvd = AssembleNavPack(SampleInfo(search), 0);
  // MPEG-1 pack header (12 bytes), no system header
  Bytes m1 = {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x91};
  // Copying from 38 on leaves out both old headers, so the DSI packet moves from 1024 to 12 + 986
  // = 998.
  m1.insert(m1.end(), dvd.begin() + 38, dvd.end());
  EXPECT_EQ(FindNavPacket(m1.data(), m1.data() + m1.size(), 0), m1.data() + 12 + 986);
  // MPEG-2 pack header with 3 stuffing bytes before the system header
  Bytes st(dvd.begin(), dvd.begin() + 14);
  st[13] = 0xFB;
  st.insert(st.end(), 3, 0xFF);
  st.insert(st.end(), dvd.begin() + 14, dvd.end());
  EXPECT_EQ(FindNavPacket(st.data(), st.data() + st.size(), 1), st.data() + 17 + 24);
}

// Cut the navigation pack at every length into a buffer of exactly that
// size: no search reads past it, and what is found lies inside.
TEST(NavPackBuilder, TruncatedAtEveryLengthStaysInBounds) {
  std::vector<uint32_t> search;
  const Bytes pack = AssembleNavPack(SampleInfo(search), 0);
  for (size_t n = 0; n <= pack.size(); ++n) {
    // The buffer has exactly the cut size, so that a memory checker can notice a read beyond it.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[n ? n : 1]);
    std::copy(pack.begin(), pack.begin() + long(n), buf.get());
    const uint8_t* end = buf.get() + n;
    const uint8_t* pci = FindNavPacket(static_cast<const uint8_t*>(buf.get()), end, 1);
    const uint8_t* dsi = FindNavPacket(static_cast<const uint8_t*>(buf.get()), end, 0);
    // Start code, length and sub-stream byte, 7 bytes together, are enough for a packet to be
    // found. A pointer therefore does not promise that the body is complete.
    EXPECT_EQ(pci != nullptr, n >= 38 + 7) << n;
    EXPECT_EQ(dsi != nullptr, n >= 1024 + 7) << n;
    const uint8_t* sri = FindVobuSearchInfo(static_cast<const uint8_t*>(buf.get()), n);
    // Here the whole table must fit: 42 entries of 4 bytes are 168, so the pack needs 1433 bytes.
    EXPECT_EQ(sri != nullptr, n >= 1024 + 241 + 168) << n;
    if (sri) {
      uint32_t got[42];
      EXPECT_EQ(ReadVobuSearchInfo(sri, end, got, 42), 42);
    }
  }
}

}  // namespace
