// The 128-byte text block of VR_MANGR.IFO (two 64-byte zero-padded fields,
// the second a copy of the first) and the recording time of "now".
#pragma once

#include <array>
#include <cstdint>

#include "platform/ByteOrder.h"

using VrTextBlock = std::array<uint8_t, 128>;

class VrText {
 public:
  static constexpr size_t kFieldSize = 64;

  // Writes the block under the character-set rule: with code 0 the second
  // field is written as zeros; otherwise an empty second field is filled
  // from the first.
  static void Write(bytes::Writer& w, const uint8_t* block, uint32_t charSet);
  // A block holding the local date ("%d/%d/%d" of year, month, day), in the
  // second field too when the character-set code is not 0.
  static VrTextBlock DateBlock(uint32_t charSet);
  // The 5-byte recording time of the local time now.
  static void PutNow(uint8_t* out);
};
