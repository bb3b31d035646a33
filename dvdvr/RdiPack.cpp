/*
 * Reads the times and TV system from a navigation pack and turns such a pack into an RDI pack.
 */
#include "dvdvr/RdiPack.h"

#include <cstring>

#include "platform/ByteOrder.h"

RdiPack::NavFacts RdiPack::ReadNavPack(const uint8_t* pack) {
  NavFacts f;
  f.vobuStart = bytes::GetBe32(pack + kVobuStartOffset);
  f.vobuEnd = bytes::GetBe32(pack + kVobuEndOffset);
  // A blank frame rate also gives 1, so NamesFrameRate has to be asked first.
  f.tvSystem = (pack[kFrameRateOffset] & 0xC0) == 0xC0 ? 0 : 1;
  f.firstRefEnd = bytes::GetBe32(pack + kFirstRefEndOffset);
  return f;
}

void RdiPack::Build(const uint8_t* pack, uint32_t mediumValue, uint32_t copyValue, uint8_t* out) {
  // Saved first because out may be the same buffer as pack, and the fill below would wipe the
  // time.
  uint8_t start[4];
  std::memcpy(start, pack + kVobuStartOffset, sizeof start);
  std::memmove(out, pack, kHeadersSize);
  bytes::Writer w(out + kHeadersSize, kSize - kHeadersSize);
  w.Fill(0, kSize - kHeadersSize);
  w.Seek(0);
  w.Be32(0x000001BF);  // private stream 2
  w.Be16(uint16_t(kSize - kHeadersSize - 6));
  w.U8(0x50);  // RDI sub-stream
  w.Skip(2);
  w.Bytes(start, sizeof start);
  w.Skip(5);
  w.Fill(0xFF, 5);
  w.Skip(5);
  if (mediumValue == kDvdVrMediumValue) {
    w.U8(0x8C);
    w.U8(0);
    // The low two bits of the copy value go to bits 5-4: 2 gives 0xE0.
    w.U8(uint8_t(0xC0 | (copyValue & 3) << 4));
  }
}
