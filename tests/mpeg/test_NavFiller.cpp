#include "tools/navfill/NavFiller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "FixtureFile.h"
#include "mpeg/NavPackBuilder.h"
#include "platform/ByteOrder.h"

namespace {

// The fixture with its PCI and DSI bodies zeroed, as ffmpeg wrote it.
std::vector<uint8_t> Zeroed(const std::vector<uint8_t>& filled) {
  std::vector<uint8_t> s = filled;
  for (size_t off = 0; off + 2048 <= s.size(); off += 2048) {
    uint8_t* pack = s.data() + off;
    uint8_t* pci = FindNavPacket(pack, pack + 2048, 1);
    uint8_t* dsi = FindNavPacket(pack, pack + 2048, 0);
    if (!pci || !dsi) continue;
    std::memset(pci + 7, 0, kNavPciBodySize);
    std::memset(dsi + 7, 0, kNavDsiBodySize);
  }
  return s;
}

TEST(NavFiller, RefillingReproducesTheFixtures) {
  for (const char* name : {"dvd_ntsc_ac3.mpg", "dvd_pal_lpcm.mpg"}) {
    const std::vector<uint8_t> fixture = ReadFixture(name);
    ASSERT_FALSE(fixture.empty()) << name;
    std::vector<uint8_t> s = Zeroed(fixture);
    ASSERT_NE(s, fixture);
    NavFiller filler(NavFiller::Options{});
    ASSERT_TRUE(filler.Fill(s)) << filler.Error();
    EXPECT_EQ(filler.Vobus().size(), 6u);
    EXPECT_TRUE(s == fixture) << name;
  }
}

TEST(NavFiller, VobCellAndAddressOptions) {
  std::vector<uint8_t> s = Zeroed(ReadFixture("dvd_pal_mp2.mpg"));
  NavFiller::Options o;
  o.vobNumber = 2;
  o.cellNumber = 3;
  o.firstLbn = 1000;
  NavFiller filler(o);
  ASSERT_TRUE(filler.Fill(s)) << filler.Error();
  for (const NavFiller::Vobu& v : filler.Vobus()) {
    const uint8_t* pack = s.data() + v.navPack * 2048;
    const uint8_t* pci = FindNavPacket(pack, pack + 2048, 1) + 7;
    const uint8_t* dsi = FindNavPacket(pack, pack + 2048, 0) + 7;
    EXPECT_EQ(bytes::GetBe32(pci), 1000 + v.navPack);
    EXPECT_EQ(bytes::GetBe32(dsi + 4), 1000 + v.navPack);
    EXPECT_EQ(bytes::GetBe16(dsi + 24), 2);
    EXPECT_EQ(dsi[27], 3);
    EXPECT_EQ(pci[27] >> 6, kNavFrameRate25);
  }
}

TEST(NavFiller, RefusesWhatIsNoDvdStream) {
  NavFiller filler(NavFiller::Options{});
  std::vector<uint8_t> empty;
  EXPECT_FALSE(filler.Fill(empty));
  std::vector<uint8_t> odd(3000, 0);
  EXPECT_FALSE(filler.Fill(odd));
  EXPECT_FALSE(filler.Error().empty());
  // A VCD stream is cut into 2048-byte pieces that are no MPEG-2 packs.
  std::vector<uint8_t> vcd = ReadFixture("vcd_ntsc.mpg");
  vcd.resize(vcd.size() / 2048 * 2048);
  EXPECT_FALSE(filler.Fill(vcd));
  // A DVD stream whose first navigation pack is gone.
  std::vector<uint8_t> headless = ReadFixture("dvd_ntsc_mp2.mpg");
  headless.erase(headless.begin(), headless.begin() + 2048);
  const std::vector<uint8_t> before = headless;
  EXPECT_FALSE(filler.Fill(headless));
  EXPECT_EQ(headless, before);  // nothing written
}

TEST(NavFiller, APackWhoseBodiesRunPastItIsNoNavigationPack) {
  // The last pack has a PCI packet and a DSI packet whose start code and
  // sub-stream byte fit, but whose 1017-byte body would run past the pack.
  std::vector<uint8_t> s = ReadFixture("dvd_ntsc_mp2.mpg");
  ASSERT_GE(s.size(), 2 * 2048u);
  uint8_t* last = s.data() + s.size() - 2048;
  std::memset(last, 0, 2048);
  const uint8_t header[] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
  std::memcpy(last, header, sizeof header);
  const uint8_t pci[] = {0, 0, 1, 0xBF, 0x07, 0xE4, 0x00};  // 2020 bytes: up to 2040
  std::memcpy(last + 14, pci, sizeof pci);
  const uint8_t dsi[] = {0, 0, 1, 0xBF, 0x00, 0x01, 0x01};
  std::memcpy(last + 2040, dsi, sizeof dsi);
  const std::vector<uint8_t> before(last, last + 2048);
  NavFiller filler(NavFiller::Options{});
  ASSERT_TRUE(filler.Fill(s)) << filler.Error();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), s.end() - 2048));
}

}  // namespace
