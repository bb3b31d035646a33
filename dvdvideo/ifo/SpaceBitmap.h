// The space bitmap ("TMP-SPACEBMP") that a DVD recorded title by title over
// several sessions keeps at sector 0x700 beside its temporary VMGI: one bit
// per 16-sector block from sector 12288, where the title sets lie, for the
// blocks in use. The whole block is 16 sectors long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ByteOrder.h"

class SpaceBitmap {
 public:
  static constexpr size_t kSize = 32768;
  static constexpr char kTag[] = "TMP-SPACEBMP";
  static constexpr size_t kTagSize = 12;
  // Fields (big-endian): a word that is always 8192, the number of blocks
  // the bits cover, then the bits from bit 7 of the first byte on.
  static constexpr size_t kFixedWordAt = 12;
  static constexpr size_t kBlockCountAt = 16;
  static constexpr size_t kBitsAt = 20;
  static constexpr uint32_t kFixedWord = 8192;
  static constexpr size_t kMaxBitBytes = kSize - kBitsAt;  // 32748
  static constexpr uint32_t kFirstSector = 12288;
  static constexpr uint32_t kSectorsPerBlock = 16;

  // The tag and the fixed word; no blocks covered, every bit clear.
  SpaceBitmap();

  static constexpr size_t Size() { return kSize; }
  uint32_t GetBlockCount() const { return bytes::GetBe32(block_.data() + kBlockCountAt); }
  // The kSize bytes as they go to the disc.
  const uint8_t* Data() const { return block_.data(); }

  // Writes the whole block at the cursor; false when it does not fit.
  bool Write(bytes::Writer& w) const;
  // Reads a whole block at the cursor; false (this object unchanged) when
  // fewer than kSize bytes remain, the tag is missing (compared without
  // regard to case) or the block count needs more bits than the block holds.
  bool Read(bytes::Reader& r);

 private:
  std::vector<uint8_t> block_;  // kSize bytes, on the heap: writers hold one for their lifetime
};
