// H.264 NAL units of an Annex B byte stream. A unit begins after a start code
// 00 00 01 followed by a NAL start byte and ends at the next such start code;
// the last unit of a range, which no start code follows, is never answered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct NalUnit {
  uint32_t payloadLength = 0;
  int type = 0;       // nal_unit_type: header byte & 0x1F
  int refIdc = 0;     // nal_ref_idc: header byte >> 5 & 3
  int forbidden = 0;  // forbidden_zero_bit: header byte >> 7
  // The bytes after the header byte up to the last non-zero byte before the
  // next start code (emulation-prevention bytes still in place).
  std::vector<uint8_t> payload;
  const uint8_t* nextStart = nullptr;  // the next start code, in the caller's range
};

// True for the header bytes that this probe takes as the start of a unit:
// 1, or 31 to 175.
bool IsNalStartByte(uint8_t b);
// The first position with 00 00 01 and a NAL start byte, all four bytes
// inside [p, p + length); null when none.
const uint8_t* FindNalStart(const uint8_t* p, size_t length);
// Finds the first unit of [begin, end) and the start code after it; answers 1
// with the unit filled (nextStart set), 0 when no following start exists.
int NextNalUnit(const uint8_t* begin, const uint8_t* end, NalUnit* unit);
// NextNalUnit over the range: consumed (may be null) = the offset of the next
// start code from begin (0 without a unit); 0 when there is no unit or its
// type is not `wantedType` (-1 takes any); else the unit is copied to out
// (may be null) and the answer is 1.
int ReadNalUnit(const uint8_t* begin, const uint8_t* end, size_t* consumed, int wantedType,
                NalUnit* out);
// The consumed count of ReadNalUnit when the range holds a unit followed by
// another start, else 0.
size_t NalUnitSize(const uint8_t* begin, const uint8_t* end);
