/*
 * Checks the fixed-size space bitmap block: a new one is written through bytes::Writer and
 * compared byte by byte, and a hand-made one is read through bytes::Reader, then damaged in
 * several ways. A refused read must leave the object as the last good read left it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dvdvideo/ifo/SpaceBitmap.h"
#include "platform/ByteOrder.h"

namespace {

TEST(SpaceBitmap, NewBlockIsTheTagAndTheFixedWord) {
  SpaceBitmap b;
  std::vector<uint8_t> out(SpaceBitmap::Size(), 0xEE);
  bytes::Writer w(out.data(), out.size());
  ASSERT_TRUE(b.Write(w));
  EXPECT_EQ(w.Pos(), 32768u);
  EXPECT_EQ(std::memcmp(out.data(), "TMP-SPACEBMP", 12), 0);
  const uint8_t fixed[4] = {0x00, 0x00, 0x20, 0x00};  // 8192, big-endian
  EXPECT_EQ(std::memcmp(out.data() + 12, fixed, 4), 0);
  EXPECT_EQ(b.GetBlockCount(), 0u);
  // ASSERT stops at the first wrong byte instead of reporting thousands.
  for (size_t i = 16; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;

  // A buffer one byte short takes nothing.
  std::vector<uint8_t> shortBuffer(SpaceBitmap::Size() - 1, 0xEE);
  bytes::Writer s(shortBuffer.data(), shortBuffer.size());
  EXPECT_FALSE(b.Write(s));
  EXPECT_EQ(shortBuffer[0], 0xEE);
}

TEST(SpaceBitmap, ReadsABlockBackAndRefusesDamagedOnes) {
  std::vector<uint8_t> block(SpaceBitmap::Size(), 0);
  std::memcpy(block.data(), "tmp-spacebmp", 12);  // the tag in any case
  bytes::PutBe32(&block[12], 8192);
  // 21 blocks need 21 bits: two full bytes and the top five bits of 0xF8, highest bit first.
  bytes::PutBe32(&block[16], 21);
  block[20] = 0xFF, block[21] = 0xFF, block[22] = 0xF8;
  SpaceBitmap b;
  bytes::Reader r(block.data(), block.size());
  ASSERT_TRUE(b.Read(r));
  EXPECT_EQ(b.GetBlockCount(), 21u);
  EXPECT_EQ(std::memcmp(b.Data(), block.data(), block.size()), 0);

  struct Case {
    const char* what;
    size_t length;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"one byte short", SpaceBitmap::Size() - 1, 0, 't'},
      {"another tag", SpaceBitmap::Size(), 4, 'X'},
      {"more blocks than the bits hold", SpaceBitmap::Size(), 16, 0x01},
  };
  // The short case rewrites the 't' already there, so its length alone is wrong. The last case
  // turns the count into 0x01000015, far beyond the bits in the block.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad(block.begin(), block.begin() + ptrdiff_t(c.length));
    bad[c.at] = c.value;
    bytes::Reader br(bad.data(), bad.size());
    EXPECT_FALSE(b.Read(br));
    EXPECT_EQ(b.GetBlockCount(), 21u);  // unchanged
  }
  // The largest count the bits hold is taken.
  bytes::PutBe32(&block[16], uint32_t(SpaceBitmap::kMaxBitBytes * 8));
  bytes::Reader full(block.data(), block.size());
  EXPECT_TRUE(b.Read(full));
}

}  // namespace
