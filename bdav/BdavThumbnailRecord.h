// One thumbnail of a thumbnail index: its running number (twice), the byte
// size of its JPEG picture and its size in pixels.
#pragma once

#include <cstdint>

struct BdavThumbnailRecord {
  uint16_t firstNumber = 0;
  uint16_t secondNumber = 0;
  uint32_t dataSize = 0;
  uint16_t width = 0;
  uint16_t height = 0;
};
