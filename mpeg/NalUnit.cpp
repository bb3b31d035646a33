/*
 * Splits an Annex B byte range into NAL units by searching for start codes. NextNalUnit needs two
 * of them, one to open the unit and one to close it, and ReadNalUnit adds the type filter and the
 * offset by which a caller steps to the next unit.
 */
#include "mpeg/NalUnit.h"

bool IsNalStartByte(uint8_t b) { return b == 1 || (b >= 31 && b <= 175); }

const uint8_t* FindNalStart(const uint8_t* p, size_t length) {
  if (!p || length < 4) return nullptr;
  for (size_t i = 0; i + 3 < length; ++i) {
    if (p[i + 2] > 1) {
      i += 2;  // none of the next two positions can start 00 00 01
      continue;
    }
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && IsNalStartByte(p[i + 3])) return p + i;
  }
  return nullptr;
}

int NextNalUnit(const uint8_t* begin, const uint8_t* end, NalUnit* unit) {
  if (!begin || !end || end <= begin) return 0;
  const uint8_t* start = FindNalStart(begin, size_t(end - begin));
  if (!start) return 0;
  const uint8_t* body = start + 4;
  const uint8_t* next = FindNalStart(body, size_t(end - body));
  if (!next) return 0;
  // Zeros before the next start code are padding or part of a four-byte start code, so they are
  // dropped; the body bound stops an empty or all-zero payload.
  const uint8_t* last = next;
  while (last > body && last[-1] == 0) --last;
  if (unit) {
    uint8_t header = start[3];
    unit->type = header & 0x1F;
    unit->refIdc = header >> 5 & 3;
    unit->forbidden = header >> 7;
    unit->payload.assign(body, last);
    unit->payloadLength = uint32_t(last - body);
    unit->nextStart = next;
  }
  return 1;
}

int ReadNalUnit(const uint8_t* begin, const uint8_t* end, size_t* consumed, int wantedType,
                NalUnit* out) {
  if (consumed) *consumed = 0;
  NalUnit unit;
  if (!NextNalUnit(begin, end, &unit)) return 0;
  // Set before the type test, so a caller can step over a unit of the wrong type.
  if (consumed) *consumed = size_t(unit.nextStart - begin);
  if (wantedType != -1 && unit.type != wantedType) return 0;
  if (out) *out = std::move(unit);
  return 1;
}

size_t NalUnitSize(const uint8_t* begin, const uint8_t* end) {
  size_t consumed = 0;
  ReadNalUnit(begin, end, &consumed, -1, nullptr);
  return consumed;
}
