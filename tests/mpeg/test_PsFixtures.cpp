// The program-stream parser over the committed DVD, VCD and SVCD fixtures:
// every pack parses, and writing it back gives the bytes it covered.
#include <gtest/gtest.h>

#include "mpeg/PsPStdInfo.h"
#include "mpeg/PsPesPacket.h"
#include "PsFixtureWalk.h"

namespace {

// The pack size is the step through the file, and mpeg2 is what the parser must report. The size
// alone can't tell the kinds apart: VCD and SVCD both use 2324 bytes.
struct Fixture {
  const char* name;
  size_t packSize;
  bool mpeg2;
};

const Fixture kFixtures[] = {
    {"dvd_ntsc_ac3.mpg", 2048, true},  {"dvd_ntsc_mp2.mpg", 2048, true},
    {"dvd_ntsc_lpcm.mpg", 2048, true}, {"dvd_pal_ac3.mpg", 2048, true},
    {"dvd_pal_mp2.mpg", 2048, true},   {"dvd_pal_lpcm.mpg", 2048, true},
    {"dvd_ntsc_long.mpg", 2048, true}, {"vcd_ntsc.mpg", 2324, false},
    {"vcd_pal.mpg", 2324, false},      {"svcd_ntsc.mpg", 2324, true},
};

// A fixture must be a whole number of packs, because the walk steps by a fixed size and doesn't
// search for start codes.
TEST(PsFixtures, ParseThenWriteReproducesEveryPack) {
  for (const Fixture& fx : kFixtures) {
    std::vector<uint8_t> data = ReadFixture(fx.name);
    ASSERT_FALSE(data.empty()) << fx.name;
    ASSERT_EQ(data.size() % fx.packSize, 0u) << fx.name;
    size_t packs = 0, shortPacks = 0;
    for (size_t at = 0; at < data.size(); at += fx.packSize, ++packs) {
      const uint8_t* pack = data.data() + at;
      PsPack parsed;
      int used = parsed.Parse(pack, pack + fx.packSize);
      ASSERT_GT(used, 0) << fx.name << " pack " << packs;
      EXPECT_EQ(parsed.mpeg2, fx.mpeg2 ? 1 : 0);
      // The 0xEE fill keeps a byte that Write skipped from passing as a correct zero.
      std::vector<uint8_t> out(fx.packSize, 0xEE);
      ASSERT_EQ(parsed.Write(out.data(), out.size()), used) << fx.name << " pack " << packs;
      ASSERT_TRUE(std::equal(out.begin(), out.begin() + used, pack)) << fx.name << " pack " << packs;
      if (size_t(used) < fx.packSize) {
        // Only the VCD audio packs (and the pack with the audio system
        // header) stop short: zero bytes fill the sector.
        ++shortPacks;
        EXPECT_FALSE(fx.mpeg2) << fx.name << " pack " << packs;
        EXPECT_TRUE(std::all_of(pack + used, pack + fx.packSize, [](uint8_t b) { return b == 0; }))
            << fx.name << " pack " << packs;
        const auto* first = static_cast<const PsPesPacket*>(parsed.packets.First());
        ASSERT_NE(first, nullptr);
        // In the pack with the system header the first packet need not be audio, so the header's
        // first entry may name the audio stream instead.
        const auto* entry = parsed.systemHeader
                                ? static_cast<const PsPStdInfo*>(parsed.systemHeader->entries.First())
                                : nullptr;
        EXPECT_TRUE(first->streamId == 0xC0 || (entry && entry->streamId == 0xC0))
            << fx.name << " pack " << packs;
      }
    }
    // Makes sure the short-pack branch above really ran for each VCD file.
    if (!fx.mpeg2) {
      EXPECT_GT(shortPacks, 0u) << fx.name;
    }
  }
}

TEST(PsFixtures, NavigationPacksHoldPciAndDsi) {
  std::vector<uint8_t> data = ReadFixture("dvd_pal_ac3.mpg");
  ASSERT_FALSE(data.empty());
  int navPacks = 0;
  // The callback sees every pack. Packs without a system header are passed over, since in this
  // stream the header marks the navigation packs.
  ASSERT_TRUE(WalkPacks(data, [&](size_t, int used, const PsPack& pack) {
    EXPECT_EQ(used, 2048);
    if (!pack.systemHeader) return;
    ++navPacks;
    EXPECT_EQ(pack.systemHeader->rateBound, 25200u);
    EXPECT_EQ(pack.systemHeader->entries.Count(), 4u);
    std::vector<int> subs;
    pack.packets.ForEach([&](PsObject* o) {
      auto* p = static_cast<PsPesPacket*>(o);
      if (p->streamId == 0xBF) subs.push_back(p->subStreamId);
    });
    // The order counts as well as the content: PCI (0) comes before DSI (1).
    EXPECT_EQ(subs, std::vector<int>({0, 1}));
  }));
  EXPECT_EQ(navPacks, 6);
}

}  // namespace
