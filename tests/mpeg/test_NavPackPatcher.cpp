#include <gtest/gtest.h>

#include <vector>

#include "mpeg/NavPackPatcher.h"
#include "mpeg/NavPackAssembly.h"
#include "platform/ByteOrder.h"

namespace {

constexpr uint32_t kVideo = kVobuSearchVideo;

std::vector<uint8_t> PackWithSearch(uint32_t vobuEa, const std::vector<std::pair<int, uint32_t>>& entries) {
  std::vector<uint8_t> p(kNavPackSize, 0);
  for (int i = 0; i < kVobuSearchEntryCount; ++i)
    bytes::PutBe32(&p[NavPackPatcher::SearchEntryAt(i)], kVobuSearchNone);
  bytes::PutBe32(&p[NavPackPatcher::kVobuEndAddressAt], vobuEa);
  for (const auto& e : entries) bytes::PutBe32(&p[NavPackPatcher::SearchEntryAt(e.first)], e.second);
  return p;
}

uint32_t Entry(const std::vector<uint8_t>& p, int i) { return bytes::GetBe32(&p[NavPackPatcher::SearchEntryAt(i)]); }

TEST(NavPackPatcher, ANavigationPackIsOneWhoseWholeLayoutHolds) {
  NavPackInfo info;
  const std::vector<uint8_t> good = AssembleNavPack(info, 0);
  ASSERT_EQ(good.size(), size_t(kNavPackSize));
  EXPECT_TRUE(NavPackPatcher::IsNavPack(good.data(), good.size()));
  EXPECT_FALSE(NavPackPatcher::IsNavPack(good.data(), good.size() - 1));
  // One byte changed, or two (PCI and DSI start codes both gone).
  struct Case {
    const char* what;
    size_t at, alsoAt;
    uint8_t value;
    bool claims;  // still taken for a navigation pack by a player
  } cases[] = {
      {"MPEG-1 pack header", 4, 4, 0x21, true},
      {"pack stuffing", 13, 13, 0xF9, true},
      {"no system header", 17, 17, 0xBC, true},
      {"system header length", 18, 18, 0xCE, true},
      {"system header length, low byte", 19, 19, 0x3E, true},
      {"PCI start code", 0x29, 0x29, 0xBE, true},
      {"PCI length", 0x2B, 0x2B, 0xD5, true},
      {"PCI sub-stream", 0x2C, 0x2C, 0x01, true},
      {"DSI start code", 0x403, 0x403, 0xBE, true},
      {"DSI length", 0x405, 0x405, 0xFB, true},
      {"DSI sub-stream", 0x406, 0x406, 0x00, true},
      {"neither packet", 0x29, 0x403, 0xBE, false},
      {"no pack", 3, 3, 0xBB, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> p = good;
    p[c.at] = p[c.alsoAt] = c.value;
    EXPECT_FALSE(NavPackPatcher::IsNavPack(p.data(), p.size())) << c.what;
    EXPECT_EQ(NavPackPatcher::ClaimsNavPack(p.data(), p.size()), c.claims) << c.what;
  }
  EXPECT_TRUE(NavPackPatcher::ClaimsNavPack(good.data(), good.size()));
  EXPECT_FALSE(NavPackPatcher::ClaimsNavPack(good.data(), good.size() - 1));  // no whole pack
}

TEST(NavPackPatcher, FieldOffsetsAreThoseOfTheDsi) {
  EXPECT_EQ(NavPackPatcher::kVobuEndAddressAt, 0x40Fu);
  EXPECT_EQ(NavPackPatcher::SearchEntryAt(kSearchNextVideo), 0x4F1u);
  EXPECT_EQ(NavPackPatcher::SearchEntryAt(kSearchNextVobu), 0x541u);
  EXPECT_EQ(NavPackPatcher::SearchEntryAt(kSearchPrevVobu), 0x545u);
  EXPECT_EQ(NavPackPatcher::SearchEntryAt(kSearchPrevVideo), 0x595u);
}

TEST(NavPackPatcher, ForwardLinksPastTheCellEndPointNowhere) {
  // next_video 3 ahead, fwda: 120 s (400), 1 s (5, video), 0.5 s (2, no
  // video), next_vobu 2, end address 1.
  const int fwd05 = kSearchForwardFirst + kSearchForwardCount - 1, fwd1 = fwd05 - 1;
  auto p = PackWithSearch(1, {{kSearchNextVideo, kVideo | 3}, {kSearchForwardFirst, kVideo | 400},
                              {fwd1, kVideo | 5}, {fwd05, 2}, {kSearchNextVobu, 2}});
  struct Case {
    uint32_t sectorsLeft;
    bool changed;
    uint32_t ea, nextVideo, far, oneSecond, nextVobu;
  } cases[] = {
      {.sectorsLeft = 400, .changed = false, .ea = 1, .nextVideo = kVideo | 3, .far = kVideo | 400,
       .oneSecond = kVideo | 5, .nextVobu = 2},
      {.sectorsLeft = 5, .changed = true, .ea = 1, .nextVideo = kVideo | 3, .far = kVobuSearchNone,
       .oneSecond = kVideo | 5, .nextVobu = 2},
      // next_video falls back to the nearest entry that holds video.
      {.sectorsLeft = 2, .changed = true, .ea = 1, .nextVideo = kVobuSearchNone, .far = kVobuSearchNone,
       .oneSecond = kVobuSearchNone, .nextVobu = 2},
      // The cell's last VOBU: nothing ahead, the end address cut to the cell.
      {.sectorsLeft = 0, .changed = true, .ea = 0, .nextVideo = kVobuSearchNone, .far = kVobuSearchNone,
       .oneSecond = kVobuSearchNone, .nextVobu = kVobuSearchNone},
  };
  for (const Case& c : cases) {
    NavPackPatcher::ForwardLinks links = NavPackPatcher::ReadForwardLinks(p.data());
    EXPECT_EQ(NavPackPatcher::BoundForwardLinks(links, c.sectorsLeft), c.changed) << c.sectorsLeft;
    std::vector<uint8_t> out = p;
    NavPackPatcher::WriteForwardLinks(links, out.data());
    EXPECT_EQ(bytes::GetBe32(&out[NavPackPatcher::kVobuEndAddressAt]), c.ea) << c.sectorsLeft;
    EXPECT_EQ(Entry(out, kSearchNextVideo), c.nextVideo) << c.sectorsLeft;
    EXPECT_EQ(Entry(out, kSearchForwardFirst), c.far) << c.sectorsLeft;
    EXPECT_EQ(Entry(out, fwd1), c.oneSecond) << c.sectorsLeft;
    EXPECT_EQ(Entry(out, kSearchNextVobu), c.nextVobu) << c.sectorsLeft;
    // Nothing outside the forward links moves.
    EXPECT_TRUE(std::equal(out.begin() + long(NavPackPatcher::SearchEntryAt(kSearchPrevVobu)), out.end(),
                           p.begin() + long(NavPackPatcher::SearchEntryAt(kSearchPrevVobu))));
  }
}

TEST(NavPackPatcher, BackwardLinksBeforeTheCellStartPointNowhere) {
  // prev_vobu 3 back, bwda: 0.5 s 3 back (no video), 1 s 6 back (video),
  // 120 s 500 back (video); prev_video 500 back.
  const int bwd05 = kSearchBackwardFirst, bwd1 = bwd05 + 1, bwd120 = kSearchBackwardFirst + kSearchBackwardCount - 1;
  auto p = PackWithSearch(1, {{kSearchPrevVobu, 3}, {bwd05, 3}, {bwd1, kVideo | 6}, {bwd120, kVideo | 500},
                              {kSearchPrevVideo, kVideo | 500}});
  auto inside = p;
  EXPECT_FALSE(NavPackPatcher::BoundBackwardLinks(inside.data(), 500));
  EXPECT_EQ(inside, p);
  auto cut = p;
  EXPECT_TRUE(NavPackPatcher::BoundBackwardLinks(cut.data(), 10));
  EXPECT_EQ(Entry(cut, bwd120), kVobuSearchNone);
  EXPECT_EQ(Entry(cut, kSearchPrevVideo), kVideo | 6);  // the nearest with video left
  EXPECT_EQ(Entry(cut, kSearchPrevVobu), 3u);
  auto first = p;
  EXPECT_TRUE(NavPackPatcher::BoundBackwardLinks(first.data(), 0));
  for (int i = kSearchPrevVobu; i <= kSearchPrevVideo; ++i) EXPECT_EQ(Entry(first, i), kVobuSearchNone) << i;
}

TEST(NavPackPatcher, PointersNameVobusThatAreThere) {
  // The cell's VOBUs begin at sectors 10, 14, 20 and 27 and it ends at 30;
  // the VOBU at 14 was written as if a pack were missing before each later one.
  const uint32_t starts[] = {10, 14, 20, 27};
  auto p = PackWithSearch(4, {{kSearchNextVideo, kVideo | 5}, {kSearchNextVobu, kVideo | 5},
                              {kSearchForwardFirst + 17, kVideo | 12}, {kSearchForwardFirst + 18, kVideo | 6}});
  NavPackPatcher::ForwardLinks links = NavPackPatcher::ReadForwardLinks(p.data());
  EXPECT_TRUE(NavPackPatcher::AlignForwardLinks(links, starts, 4, 1, 30));
  EXPECT_EQ(links.vobuEndAddress, 5u);                                   // up to sector 19
  EXPECT_EQ(links.entries[kSearchNextVobu], kVideo | 6);                  // the VOBU at 20
  EXPECT_EQ(links.entries[kSearchNextVideo], kVideo | 6);                 // 19 names none: the one before
  EXPECT_EQ(links.entries[kSearchForwardFirst + 17], kVideo | 6);         // 26: the VOBU at 20
  EXPECT_EQ(links.entries[kSearchForwardFirst + 18], kVideo | 6);         // already right
  // Pointers that name VOBUs change nothing; the last VOBU's end address
  // ends the cell.
  NavPackPatcher::ForwardLinks right = links;
  EXPECT_FALSE(NavPackPatcher::AlignForwardLinks(right, starts, 4, 1, 30));
  NavPackPatcher::ForwardLinks last = NavPackPatcher::ReadForwardLinks(PackWithSearch(0, {}).data());
  EXPECT_TRUE(NavPackPatcher::AlignForwardLinks(last, starts, 4, 3, 30));
  EXPECT_EQ(last.vobuEndAddress, 3u);
  EXPECT_EQ(last.entries[kSearchNextVobu], kVobuSearchNone);

  // Back from the VOBU at 27: prev_vobu 8 names 19, no VOBU; 0.5 s names
  // the VOBU itself; 1 s names 15, inside the VOBU at 14.
  auto back = PackWithSearch(0, {{kSearchPrevVobu, kVideo | 8}, {kSearchBackwardFirst, kVideo | 0},
                                 {kSearchBackwardFirst + 1, kVideo | 12}, {kSearchPrevVideo, kVideo | 8}});
  EXPECT_TRUE(NavPackPatcher::AlignBackwardLinks(back.data(), 27, 10, starts, 3));
  EXPECT_EQ(Entry(back, kSearchPrevVobu), kVideo | 7);         // the VOBU at 20
  EXPECT_EQ(Entry(back, kSearchBackwardFirst), kVobuSearchNone);
  EXPECT_EQ(Entry(back, kSearchBackwardFirst + 1), kVideo | 7);  // the first VOBU after 15
  EXPECT_EQ(Entry(back, kSearchPrevVideo), kVideo | 7);
}

}  // namespace
