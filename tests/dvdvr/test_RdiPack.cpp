// The RDI pack made from a navigation pack, and the facts read from it.
#include <gtest/gtest.h>

#include <vector>

#include "dvdvr/RdiPack.h"
#include "platform/ByteOrder.h"

namespace {

// The fields are written after the pattern fill, which would otherwise overwrite them;
// neighbouring pattern bytes differ, so a shifted copy shows.
std::vector<uint8_t> NavPack(uint8_t frameRateByte) {
  std::vector<uint8_t> p(2048);
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 13 + 1);
  bytes::PutBe32(p.data(), 0x000001BA);
  bytes::PutBe32(p.data() + 57, 0x00012345);
  bytes::PutBe32(p.data() + 61, 0x00023456);
  p[72] = frameRateByte;
  bytes::PutBe32(p.data() + 1043, 77);
  return p;
}

TEST(RdiPack, BytesOfThePack) {
  std::vector<uint8_t> nav = NavPack(0xC0);
  // Filled with 0xEE so that a byte Build leaves unwritten fails the checks for zero below.
  std::vector<uint8_t> rdi(2048, 0xEE);
  RdiPack::Build(nav.data(), 3, 2, rdi.data());
  EXPECT_TRUE(std::equal(nav.begin(), nav.begin() + 38, rdi.begin())) << "pack and system header kept";
  // 0x07D4 is 2004, the bytes from 44 to the end of the pack; the last four repeat the value
  // NavPack stored at 57.
  const uint8_t head[] = {0x00, 0x00, 0x01, 0xBF, 0x07, 0xD4, 0x50, 0, 0, 0x00, 0x01, 0x23, 0x45};
  EXPECT_TRUE(std::equal(std::begin(head), std::end(head), rdi.begin() + 38));
  for (size_t i = 56; i < 61; ++i) EXPECT_EQ(rdi[i], 0xFF) << i;
  EXPECT_EQ(rdi[66], 0x8C);
  EXPECT_EQ(rdi[67], 0x00);
  EXPECT_EQ(rdi[68], 0xE0);
  for (size_t i = 69; i < 2048; ++i) ASSERT_EQ(rdi[i], 0) << i;
  // Built again into the same buffer, so zeros also prove that 0x8C and 0xE0 were overwritten.
  RdiPack::Build(nav.data(), 0, 2, rdi.data());
  EXPECT_EQ(rdi[66] | rdi[67] | rdi[68], 0) << "without the DVD-VR medium value";
}

TEST(RdiPack, FactsOfTheNavigationPack) {
  // 0x40 gives 1, so bit 6 alone does not select 0.
  struct { uint8_t byte72, tv; } kCases[] = {{0xC0, 0}, {0xFF, 0}, {0x40, 1}, {0x00, 1}};
  for (auto c : kCases) {
    std::vector<uint8_t> nav = NavPack(c.byte72);
    RdiPack::NavFacts f = RdiPack::ReadNavPack(nav.data());
    EXPECT_EQ(f.tvSystem, c.tv) << int(c.byte72);
    EXPECT_EQ(f.vobuStart, 0x12345u);
    EXPECT_EQ(f.vobuEnd, 0x23456u);
    EXPECT_EQ(f.firstRefEnd, 77u);
  }
}

}  // namespace
