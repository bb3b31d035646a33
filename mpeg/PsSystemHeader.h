// A program-stream system header (00 00 01 BB) with its stream entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mpeg/PsObjectQueue.h"

class PsDumpSink;

class PsSystemHeader {
 public:
  // Parses the header at bytes; entries are read while they lie inside both
  // the buffer and the header's own length. Answers the bytes used (12 plus
  // 3 per entry), or -1 without the start code or for fewer than 12 bytes.
  int Parse(const uint8_t* bytes, const uint8_t* end);
  // Writes the header back; answers its length, or -1 when it does not fit
  // capacity or an entry refuses.
  int Write(uint8_t* out, size_t capacity) const;
  int Dump(PsDumpSink& sink) const;
  // The bytes Write produces: 12 plus 3 per entry.
  size_t WrittenSize() const;

  uint16_t headerLength = 0;
  uint32_t rateBound = 0;
  uint8_t audioFlags = 0;  // audio_bound (6), fixed_flag, CSPS_flag
  uint8_t videoFlags = 0;  // the two lock flags, marker bit, video_bound (5)
  uint8_t rateFlags = 0;   // packet_rate_restriction_flag, 7 reserved bits
  PsObjectQueue entries;   // PsPStdInfo
};
