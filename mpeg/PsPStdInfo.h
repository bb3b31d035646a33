// One stream entry of a system header: stream id and the P-STD buffer bound.
#pragma once

#include <cstdint>

#include "mpeg/PsObject.h"

class PsDumpSink;

class PsPStdInfo : public PsObject {
 public:
  static constexpr int kSize = 3;

  // Reads the 3 bytes of an entry; answers 3.
  int Parse(const uint8_t* bytes);
  // -1 when the stored marker and scale bits (bits 6 and 5 of the second
  // byte) are both 0; else writes the 3 bytes back and answers 3.
  int Write(uint8_t* out) const;
  int Dump(PsDumpSink& sink, int index) const;

  uint8_t streamId = 0;
  // The entry's second and third bytes: bits 15-14 the marker bits, bit 13
  // P-STD_buffer_bound_scale, bits 12-0 P-STD_buffer_size_bound.
  uint16_t value = 0;
};
