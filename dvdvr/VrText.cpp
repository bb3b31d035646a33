/*
 * Writes text blocks under the character-set rule and makes date texts and recording times from
 * the local clock.
 */
#include "dvdvr/VrText.h"

#include <cstdio>
#include <cstring>

#include "platform/Clock.h"

void VrText::Write(bytes::Writer& w, const uint8_t* block, uint32_t charSet) {
  w.Bytes(block, kFieldSize);
  // Only the output is adjusted, never the block, and the second field's first byte alone decides
  // whether it is empty.
  if (charSet == 0) {
    w.Fill(0, kFieldSize);
  } else if (block[kFieldSize] == 0) {
    w.Bytes(block, kFieldSize);
  } else {
    w.Bytes(block + kFieldSize, kFieldSize);
  }
}

VrTextBlock VrText::DateBlock(uint32_t charSet) {
  VrTextBlock block{};
  SYSTEMTIME now = Clock::Instance().LocalTime();
  char text[kFieldSize] = {};
  // Three 16-bit numbers and two slashes take at most 17 characters, so the field keeps its zero
  // padding.
  std::snprintf(text, sizeof text, "%d/%d/%d", now.wYear, now.wMonth, now.wDay);
  std::memcpy(block.data(), text, std::strlen(text));
  if (charSet != 0) std::memcpy(block.data() + kFieldSize, text, std::strlen(text));
  return block;
}

void VrText::PutNow(uint8_t* out) {
  SYSTEMTIME now = Clock::Instance().LocalTime();
  bytes::RecordingTime t;
  t.year = now.wYear;
  t.month = now.wMonth;
  t.day = now.wDay;
  t.hour = now.wHour;
  t.minute = now.wMinute;
  t.second = now.wSecond;
  bytes::PutRecordingTime(out, t);
}
