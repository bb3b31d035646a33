// A pixel rectangle; right and bottom are exclusive.
#pragma once

#include <cstdint>

// Width and Height are plain differences, so an inverted rectangle gives negative sizes and
// IsEmpty is true; 2..5 is three pixels wide.
struct ImageRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool operator==(const ImageRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};
