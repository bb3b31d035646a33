// Button texts on a menu page: a small built-in 5 x 7 face (digits, letters
// shown in capitals, a little punctuation), drawn doubled in size and
// wrapped at spaces within the text's rectangle.
#pragma once

#include <cstdint>
#include <string>

#include "components/IMenuRenderer.h"
#include "imaging/MemoryImage.h"

class MenuRendererText {
 public:
  static constexpr int32_t kScale = 2;
  static constexpr int32_t kAdvance = 6 * kScale;  // a glyph and its gap
  static constexpr int32_t kLineHeight = 9 * kScale;

  // Draws the UTF-8 text into the rectangle of the 24-bit frame; what does
  // not fit is left out. colour 0x00RRGGBB.
  static void Draw(MemoryImage* frame, const MenuRect& rect, const std::string& text, uint32_t colour);
};
