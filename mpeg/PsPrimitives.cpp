/*
 * Finds start codes and packs or unpacks the clock fields of a program stream, keeping no state. A
 * clock value is split into groups of bits with marker bits between them, so each writer and its
 * reader are a matched set of shifts that must change together. The clock functions check no
 * lengths: the caller must provide 5 or 6 bytes.
 */
#include "mpeg/PsPrimitives.h"

#include <cstring>

#include "platform/ByteOrder.h"

namespace {

constexpr uint64_t kMask33 = (uint64_t(1) << 33) - 1;
constexpr uint8_t kSequenceHeaderCode = 0xB3;

}  // namespace

uint32_t PesPacketLength(const uint8_t* packet) { return uint32_t(bytes::GetBe16(packet + 4)) + 6; }

uint32_t PesPacketLength(const uint8_t* packet, const uint8_t* end) {
  if (!packet || !end || end < packet || end - packet < 6) return 0;
  return PesPacketLength(packet);
}

const uint8_t* FindStartCode(const uint8_t* begin, const uint8_t* end) {
  if (!begin || !end || end <= begin || end - begin < 4) return nullptr;
  // Look for the 01 byte with memchr (vectorised in the C library) and check
  // the two zeros before it. A code at p needs p + 3 < end, so its 01 byte
  // lies in [begin + 2, end - 1).
  const uint8_t* q = begin + 2;
  const uint8_t* stop = end - 1;
  while (q < stop) {
    const auto* hit = static_cast<const uint8_t*>(std::memchr(q, 1, size_t(stop - q)));
    if (!hit) return nullptr;
    // q starts at begin + 2 and only grows, so looking back two bytes stays inside the range. For
    // a range of exactly four bytes, a single position is searched.
    if (hit[-1] == 0 && hit[-2] == 0) return hit - 2;
    q = hit + 1;
  }
  return nullptr;
}

uint8_t* FindStartCode(uint8_t* begin, uint8_t* end) {
  return const_cast<uint8_t*>(FindStartCode(static_cast<const uint8_t*>(begin), static_cast<const uint8_t*>(end)));
}

int WriteTimeStamp(uint8_t* out, uint64_t value) {
  value &= kMask33;
  // The bits are split 3, 8, 7, 8 and 7, with a marker after the first, third and last group.
  // 90000 becomes 01 00 05 BF 21.
  out[0] = uint8_t(((value >> 30) & 0x07) << 1 | 1);
  out[1] = uint8_t(value >> 22);
  out[2] = uint8_t(((value >> 15) & 0x7F) << 1 | 1);
  out[3] = uint8_t(value >> 7);
  out[4] = uint8_t((value & 0x7F) << 1 | 1);
  return kTimeStampSize;
}

void ReadTimeStamp(const uint8_t* p, uint64_t* value) {
  if (!value) return;
  *value = uint64_t((p[0] >> 1) & 0x07) << 30 | uint64_t(p[1]) << 22 | uint64_t(p[2] >> 1) << 15 |
           uint64_t(p[3]) << 7 | uint64_t(p[4] >> 1);
}

void ReadPesTimeStamp(const uint8_t* p, uint64_t* value) { ReadTimeStamp(p, value); }

void DecodeScr(const uint8_t* p, uint64_t* base, uint64_t* extension) {
  // The base is gathered from groups of 3, 2, 8, 5, 2, 8 and 5 bits; bit 2 of bytes 0, 2 and 4 is
  // a marker and is left out.
  if (base) {
    *base = uint64_t((p[0] >> 3) & 0x07) << 30 | uint64_t(p[0] & 0x03) << 28 | uint64_t(p[1]) << 20 |
            uint64_t(p[2] >> 3) << 15 | uint64_t(p[2] & 0x03) << 13 | uint64_t(p[3]) << 5 | uint64_t(p[4] >> 3);
  }
  if (extension) *extension = uint64_t(p[4] & 0x03) << 7 | uint64_t(p[5] >> 1);
}

void ReadPackScr(const uint8_t* p, uint64_t* base, uint64_t* extension) { DecodeScr(p, base, extension); }

int64_t ReadScrTicks(const uint8_t* p) {
  uint64_t base = 0, extension = 0;
  DecodeScr(p, &base, &extension);
  return int64_t(base * 300 + extension);
}

int WriteScr(uint8_t* out, uint64_t base, uint64_t extension) {
  base &= kMask33;
  extension &= 0x1FF;
  // 0x44 is the '01' prefix together with the first marker bit.
  out[0] = uint8_t(0x44 | ((base >> 30) & 0x07) << 3 | ((base >> 28) & 0x03));
  out[1] = uint8_t(base >> 20);
  out[2] = uint8_t(((base >> 15) & 0x1F) << 3 | 0x04 | ((base >> 13) & 0x03));
  out[3] = uint8_t(base >> 5);
  out[4] = uint8_t((base & 0x1F) << 3 | 0x04 | ((extension >> 7) & 0x03));
  out[5] = uint8_t((extension & 0x7F) << 1 | 1);
  return kScrSize;
}

int WritePackScr(uint8_t* out, uint64_t base, uint64_t extension) {
  WriteScr(out, base, extension);
  // Bit 32 of the base lies in bit 5 of the first byte, so clearing that bit reduces the base
  // modulo 2^32.
  out[0] &= uint8_t(~0x20);
  return kScrSize;
}

int WriteMpeg1Scr(uint8_t* out, uint64_t scr) {
  WriteTimeStamp(out, scr);
  out[0] |= kPtsOnlyPrefix;
  return kTimeStampSize;
}

int WriteMpeg1PackScr(uint8_t* out, uint64_t scr) { return WriteMpeg1Scr(out, scr); }

int FindSequenceHeaderSize(const uint8_t* begin, const uint8_t* end, int* width, int* height) {
  const uint8_t* p = begin;
  while (const uint8_t* sc = FindStartCode(p, end)) {
    if (sc[3] == kSequenceHeaderCode) {
      // The size fields are bytes 4-6; a header cut before them is no header.
      if (end - sc < 7) return 0;
      // Two 12-bit sizes share the middle byte: 2D 02 40 gives 45 * 16 + 0 = 720 wide and 2 * 256
      // + 64 = 576 high.
      if (width) *width = sc[4] * 16 + (sc[5] >> 4);
      if (height) *height = (sc[5] & 0x0F) * 256 + sc[6];
      return 1;
    }
    p = sc + 4;
    if (p >= end) return 0;
  }
  return 0;
}
