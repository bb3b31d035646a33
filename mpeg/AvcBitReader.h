// Reads an H.264 NAL unit payload bit by bit, most significant bit first.
// Emulation-prevention bytes (a 0x03 after two 0x00 bytes) are dropped as
// bytes are loaded; past the end of the payload zero bits are shifted in, so
// a reader never touches memory beyond the end it was given.
#pragma once

#include <cstddef>
#include <cstdint>

class AvcBitReader {
 public:
  AvcBitReader() = default;
  AvcBitReader(const uint8_t* begin, const uint8_t* end) { Init(begin, end); }
  void Init(const uint8_t* begin, const uint8_t* end);

  // The next n bits (n up to 32); 0 for n below 1.
  uint32_t ReadBits(int n);
  void SkipBits(int n);
  uint32_t ReadBit() { return ReadBits(1); }
  // Drops the rest of the current byte, so the next read starts on a byte.
  void NextByte();
  // Exp-Golomb codes ue(v) and se(v).
  uint32_t ReadUe();
  int32_t ReadSe();
  // Whether RBSP data remain before the trailing stop bit.
  bool MoreRbspData() const;
  // Whether a read went past the end of the payload.
  bool Overrun() const { return consumedBits_ > totalBits_; }

  // The number of leading zero bits of a 32-bit window as the probe counts
  // them: at most 23, and 18 for a window whose top 24 bits are all zero.
  static int CountLeadingZeros(uint32_t cache);

 private:
  void Fill(int bits);
  uint8_t LoadByte();

  const uint8_t* start_ = nullptr;
  const uint8_t* p_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint64_t window_ = 0;  // the next bits, low `avail_` bits valid
  int avail_ = 0;
  int zeros_ = 0;  // consecutive zero bytes loaded, for emulation prevention
  uint64_t consumedBits_ = 0;
  uint64_t totalBits_ = 0;  // payload bits without emulation-prevention bytes
  uint64_t lastOneBit_ = 0;  // position (from 0) of the stop bit, or 0
};
