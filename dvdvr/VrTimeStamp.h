// The 6-byte time stamp of VR_MANGR.IFO: a 32-bit 90 kHz presentation time
// followed by a 16-bit number. The system writes 0 into the 16-bit part of
// every stamp it creates; a stamp read from a disc is kept whole.
#pragma once

#include <cstdint>

#include "platform/ByteOrder.h"

struct VrTimeStamp {
  static constexpr size_t kSize = 6;
  uint32_t ptm = 0;
  uint16_t extension = 0;

  void Read(bytes::Reader& r) {
    ptm = r.Be32();
    extension = r.Be16();
  }
  void Write(bytes::Writer& w) const {
    w.Be32(ptm);
    w.Be16(extension);
  }
  bool operator==(const VrTimeStamp& o) const { return ptm == o.ptm && extension == o.extension; }
};
