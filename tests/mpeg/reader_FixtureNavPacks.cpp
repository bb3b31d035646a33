// The navigation packs of the DVD fixtures, as navfill filled them, read by
// libdvdread and checked against what the stream itself says.
#include <dvdread/nav_read.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FixtureFile.h"
#include "mpeg/PsPrimitives.h"
#include "platform/ByteOrder.h"
#include "support/DvdReadLogger.h"

namespace {

constexpr size_t kPack = 2048;
constexpr uint32_t kNone = 0x3FFFFFFF;
constexpr uint32_t kExists = 0x80000000u;
constexpr int kForward[19] = {240, 120, 60, 20, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

struct PackInfo {
  bool video = false, audio = false;
  std::vector<uint64_t> videoPts;
  int pictureStarts = 0;
};

// An independent walk over a pack's packets: which kinds it carries and the
// PTS of its video packets; its video payload goes onto es, with the pack
// index of each byte in esPack.
PackInfo WalkPack(const uint8_t* pack, size_t index, std::vector<uint8_t>& es, std::vector<size_t>& esPack) {
  PackInfo info;
  const uint8_t* end = pack + kPack;
  const uint8_t* p = pack + 14 + (pack[13] & 7);
  while (end - p >= 9 && p[0] == 0 && p[1] == 0 && p[2] == 1) {
    const uint32_t len = PesPacketLength(p, end);
    if (!len || len > size_t(end - p)) break;
    const uint8_t id = p[3];
    if (id == 0xE0) {
      info.video = true;
      if (p[7] & 0x80) {
        uint64_t pts = 0;
        ReadTimeStamp(p + 9, &pts);
        info.videoPts.push_back(pts);
      }
      const uint8_t* payload = p + 9 + p[8];
      es.insert(es.end(), payload, p + len);
      esPack.resize(es.size(), index);
    } else if ((id >= 0xC0 && id <= 0xDF) || (id == 0xBD && (p[9 + p[8]] & 0xE0) != 0x20)) {
      info.audio = true;
    }
    p += len;
  }
  return info;
}

std::vector<uint8_t> ToDvdTime(uint64_t ticks, uint64_t frameTicks, uint8_t rateBits) {
  const uint64_t s = ticks / 90000;
  const unsigned frames = unsigned((ticks % 90000) / frameTicks);
  return {bytes::ToBcd(unsigned(s / 3600 % 100)), bytes::ToBcd(unsigned(s / 60 % 60)), bytes::ToBcd(unsigned(s % 60)),
          uint8_t(rateBits | bytes::ToBcd(frames))};
}

struct Case {
  const char* name;
  bool ntsc;
};

class FixtureNavPacks : public testing::TestWithParam<Case> {};

TEST_P(FixtureNavPacks, FieldsAgreeWithTheStream) {
  const Case c = GetParam();
  const std::vector<uint8_t> file = ReadFixture(c.name);
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(file.size() % kPack, 0u);
  const size_t packs = file.size() / kPack;
  const uint64_t frame = c.ntsc ? 3003 : 3600;
  const uint8_t rateBits = c.ntsc ? 0xC0 : 0x40;

  // Every PCI packet anywhere in the file sits in a pack that starts on a
  // 2048-byte boundary, right after the pack and system headers.
  std::vector<size_t> navs;
  const uint8_t pciStart[7] = {0, 0, 1, 0xBF, 0x03, 0xD4, 0x00};
  for (auto it = file.begin(); (it = std::search(it, file.end(), pciStart, pciStart + 7)) != file.end(); ++it) {
    const size_t off = size_t(it - file.begin());
    ASSERT_EQ(off % kPack, 38u) << "PCI at byte " << off;
    navs.push_back(off / kPack);
  }
  ASSERT_GE(navs.size(), 2u);
  ASSERT_EQ(navs[0], 0u);

  std::vector<PackInfo> walked(packs);
  std::vector<uint8_t> es;
  std::vector<size_t> esPack;
  for (size_t i = 0; i < packs; ++i) walked[i] = WalkPack(file.data() + i * kPack, i, es, esPack);
  // A picture start code may straddle two packets: count them in the whole
  // elementary stream, each for the pack of its first byte.
  for (size_t i = 0; i + 4 <= es.size(); ++i)
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == 0) ++walked[esPack[i]].pictureStarts;

  std::vector<pci_t> pci(navs.size());
  std::vector<dsi_t> dsi(navs.size());
  DvdReadLogger::ExpectSilent([&] {
    for (size_t k = 0; k < navs.size(); ++k) {
      uint8_t* pack = const_cast<uint8_t*>(file.data() + navs[k] * kPack);
      navRead_PCI(&pci[k], pack + 0x2D);
      navRead_DSI(&dsi[k], pack + 0x407);
    }
  });

  const uint32_t cellStart = pci.front().pci_gi.vobu_s_ptm;
  const uint32_t cellEnd = pci.back().pci_gi.vobu_e_ptm;
  for (size_t k = 0; k < navs.size(); ++k) {
    SCOPED_TRACE(std::string(c.name) + " VOBU " + std::to_string(k));
    const pci_gi_t& gi = pci[k].pci_gi;
    const dsi_gi_t& dg = dsi[k].dsi_gi;
    const size_t next = k + 1 < navs.size() ? navs[k + 1] : packs;
    EXPECT_EQ(gi.nv_pck_lbn, navs[k]);
    EXPECT_EQ(dg.nv_pck_lbn, navs[k]);
    EXPECT_EQ(dg.vobu_ea, next - navs[k] - 1);
    EXPECT_EQ(dg.vobu_vob_idn, 1);
    EXPECT_EQ(dg.vobu_c_idn, 1);
    uint64_t scr = 0;
    DecodeScr(file.data() + navs[k] * kPack + 4, &scr, nullptr);
    EXPECT_EQ(dg.nv_pck_scr, uint32_t(scr));

    // Times: the VOBU spans its pictures, follows its predecessor, and its
    // earliest stamped picture lies within a few frames of its start.
    int pictures = 0;
    uint64_t minPts = UINT64_MAX;
    bool audio = false;
    for (size_t i = navs[k]; i < next; ++i) {
      pictures += walked[i].pictureStarts;
      for (uint64_t pts : walked[i].videoPts) minPts = std::min(minPts, pts);
      audio |= walked[i].audio;
    }
    EXPECT_EQ(gi.vobu_e_ptm - gi.vobu_s_ptm, uint32_t(pictures) * frame);
    ASSERT_NE(minPts, UINT64_MAX);
    EXPECT_LE(gi.vobu_s_ptm, minPts);
    EXPECT_LT(minPts - gi.vobu_s_ptm, 3 * frame);
    if (k > 0) {
      EXPECT_EQ(gi.vobu_s_ptm, pci[k - 1].pci_gi.vobu_e_ptm);
    }
    EXPECT_EQ(dsi[k].sml_pbi.vob_v_s_s_ptm, cellStart);
    EXPECT_EQ(dsi[k].sml_pbi.vob_v_e_e_ptm, cellEnd);
    const std::vector<uint8_t> eltm = ToDvdTime(gi.vobu_s_ptm - cellStart, frame, rateBits);
    EXPECT_EQ((std::vector<uint8_t>{gi.e_eltm.hour, gi.e_eltm.minute, gi.e_eltm.second, gi.e_eltm.frame_u}), eltm);
    EXPECT_EQ((std::vector<uint8_t>{dg.c_eltm.hour, dg.c_eltm.minute, dg.c_eltm.second, dg.c_eltm.frame_u}), eltm);

    // Reference pictures end inside the VOBU, in order, in video packs.
    ASSERT_GE(dg.vobu_1stref_ea, 1u);
    EXPECT_LE(dg.vobu_1stref_ea, dg.vobu_ea);
    EXPECT_TRUE(walked[navs[k] + dg.vobu_1stref_ea].video);
    if (dg.vobu_2ndref_ea) {
      EXPECT_GE(dg.vobu_2ndref_ea, dg.vobu_1stref_ea);
    }
    if (dg.vobu_3rdref_ea) {
      EXPECT_GE(dg.vobu_3rdref_ea, dg.vobu_2ndref_ea);
    }
    EXPECT_LE(dg.vobu_3rdref_ea, dg.vobu_ea);

    // The first audio pack of the VOBU.
    if (audio) {
      ASSERT_GT(dsi[k].synci.a_synca[0], 0);
      EXPECT_TRUE(walked[navs[k] + dsi[k].synci.a_synca[0]].audio);
    }

    // Search pointers: neighbours, and forward entries that reach no
    // further than their interval (but at least the next VOBU).
    const vobu_sri_t& sri = dsi[k].vobu_sri;
    const uint32_t toNext = k + 1 < navs.size() ? kExists | uint32_t(navs[k + 1] - navs[k]) : kNone;
    const uint32_t toPrev = k > 0 ? kExists | uint32_t(navs[k] - navs[k - 1]) : kNone;
    EXPECT_EQ(sri.next_vobu, toNext);
    EXPECT_EQ(sri.prev_vobu, toPrev);
    EXPECT_EQ(sri.bwda[0], toPrev);
    for (int f = 0; f < 19; ++f) {
      const uint64_t t = uint64_t(gi.vobu_s_ptm) + uint64_t(kForward[f]) * 45000;
      if (k + 1 == navs.size() || t >= cellEnd) {
        EXPECT_EQ(sri.fwda[f], kNone) << "fwda " << f;
        continue;
      }
      ASSERT_NE(sri.fwda[f], kNone) << "fwda " << f;
      ASSERT_TRUE(sri.fwda[f] & kExists);
      const size_t target = navs[k] + (sri.fwda[f] & 0x3FFFFFFF);
      const auto it = std::find(navs.begin(), navs.end(), target);
      ASSERT_NE(it, navs.end()) << "fwda " << f << " points at no VOBU";
      const size_t tk = size_t(it - navs.begin());
      EXPECT_TRUE(tk == k + 1 || pci[tk].pci_gi.vobu_s_ptm <= t) << "fwda " << f;
      if (tk + 1 < navs.size()) {
        EXPECT_GT(pci[tk + 1].pci_gi.vobu_s_ptm, t) << "fwda " << f;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Dvd, FixtureNavPacks,
                         testing::Values(Case{"dvd_ntsc_ac3.mpg", true}, Case{"dvd_ntsc_mp2.mpg", true},
                                         Case{"dvd_ntsc_lpcm.mpg", true}, Case{"dvd_pal_ac3.mpg", false},
                                         Case{"dvd_pal_mp2.mpg", false}, Case{"dvd_pal_lpcm.mpg", false},
                                         Case{"dvd_ntsc_long.mpg", true}),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string n = info.param.name;
                           return n.substr(0, n.find('.'));
                         });

// The long stream's one-minute search entry of its first VOBU lands 99
// GOPs of 0.6006 s on: the last VOBU that starts within the minute.
TEST(FixtureNavPacksLong, MinuteEntry) {
  const std::vector<uint8_t> file = ReadFixture("dvd_ntsc_long.mpg");
  ASSERT_GT(file.size(), 200 * kPack);
  dsi_t dsi;
  std::vector<uint8_t> first(file.begin(), file.begin() + kPack);
  DvdReadLogger::ExpectSilent([&] { navRead_DSI(&dsi, first.data() + 0x407); });
  ASSERT_TRUE(dsi.vobu_sri.fwda[1] & kExists);  // 120 half seconds
  const size_t target = dsi.vobu_sri.fwda[1] & 0x3FFFFFFF;
  ASSERT_LT(target, file.size() / kPack);
  pci_t pci0, pci;
  std::vector<uint8_t> pack(file.begin() + long(target * kPack), file.begin() + long((target + 1) * kPack));
  DvdReadLogger::ExpectSilent([&] {
    navRead_PCI(&pci0, first.data() + 0x2D);
    navRead_PCI(&pci, pack.data() + 0x2D);
  });
  EXPECT_EQ(pci.pci_gi.vobu_s_ptm - pci0.pci_gi.vobu_s_ptm, 99u * 18 * 3003);
}

}  // namespace
