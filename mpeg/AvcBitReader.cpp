/*
 * Serves bits from a 64-bit window that is refilled one payload byte at a time. Init first walks
 * the whole payload with the same emulation-prevention rule as LoadByte, so the consumed count,
 * the total and the stop-bit position all count the same bits.
 */
#include "mpeg/AvcBitReader.h"

void AvcBitReader::Init(const uint8_t* begin, const uint8_t* end) {
  if (!begin || !end || end < begin) begin = end = nullptr;
  start_ = p_ = begin;
  end_ = end;
  window_ = 0;
  avail_ = 0;
  zeros_ = 0;
  consumedBits_ = 0;
  // Count the payload's bits without emulation-prevention bytes and find the
  // RBSP stop bit (the last set bit).
  uint64_t bits = 0;
  uint64_t lastOne = 0;
  bool haveOne = false;
  int zeros = 0;
  for (const uint8_t* q = begin; q && q < end; ++q) {
    if (zeros >= 2 && *q == 3) {
      zeros = 0;
      continue;
    }
    zeros = *q == 0 ? zeros + 1 : 0;
    if (*q) {
      int low = 0;
      while (!((*q >> low) & 1)) ++low;
      // Turns the lowest set bit into a position from the front: 0x48 as the second byte has low
      // 3, giving 8 + 7 - 3 = 12.
      lastOne = bits + 7 - low;
      haveOne = true;
    }
    bits += 8;
  }
  totalBits_ = bits;
  lastOneBit_ = haveOne ? lastOne : 0;
}

uint8_t AvcBitReader::LoadByte() {
  while (p_ && p_ < end_) {
    uint8_t b = *p_++;
    if (zeros_ >= 2 && b == 3) {
      zeros_ = 0;
      continue;
    }
    zeros_ = b == 0 ? zeros_ + 1 : 0;
    return b;
  }
  // The consumed count still grows on these padding zeros, which is how Overrun notices them.
  return 0;
}

void AvcBitReader::Fill(int bits) {
  // With requests of at most 32 bits, no more than 39 are ever held, so unread bits are not
  // shifted out of the window.
  while (avail_ < bits) {
    window_ = window_ << 8 | LoadByte();
    avail_ += 8;
  }
}

uint32_t AvcBitReader::ReadBits(int n) {
  if (n < 1) return 0;
  if (n > 32) n = 32;
  Fill(n);
  // The mask is needed because bits already read stay in the window above the valid ones.
  uint32_t v = uint32_t((window_ >> (avail_ - n)) & ((uint64_t(1) << n) - 1));
  avail_ -= n;
  consumedBits_ += n;
  return v;
}

void AvcBitReader::SkipBits(int n) {
  while (n > 0) {
    int step = n > 32 ? 32 : n;
    ReadBits(step);
    n -= step;
  }
}

void AvcBitReader::NextByte() {
  int rest = int(consumedBits_ % 8);
  if (rest) SkipBits(8 - rest);
}

int AvcBitReader::CountLeadingZeros(uint32_t cache) {
  // 6 - the bit length of a 6-bit value; 0 maps to 6.
  static const int kTable[64] = {6, 5, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2,
                                 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Looks at six bits per step: 0x00100000 is empty in the first, then finds 1 in the second,
  // giving 6 + 5 = 11.
  for (int shift = 26, add = 0; shift >= 8; shift -= 6, add += 6) {
    uint32_t top = (cache >> shift) & 0x3F;
    if (top) return add + kTable[top];
  }
  return 18;
}

uint32_t AvcBitReader::ReadUe() {
  Fill(32);
  uint32_t cache = uint32_t(window_ >> (avail_ - 32));
  int z = CountLeadingZeros(cache);
  SkipBits(z + 1);
  // For the bits 00101, z is 2 and the suffix is 1, so the value is 4 + 1 - 1 = 4.
  return (uint32_t(1) << z) + ReadBits(z) - 1;
}

int32_t AvcBitReader::ReadSe() {
  uint32_t k = ReadUe() + 1;
  // Codes 0, 1, 2, 3 and 4 become 0, 1, -1, 2 and -2.
  return (k & 1) ? -int32_t(k / 2) : int32_t(k / 2);
}

bool AvcBitReader::MoreRbspData() const {
  return consumedBits_ < lastOneBit_;
}
