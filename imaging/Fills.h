// Colour fills of rectangles, also around a rectangle to letterbox.
#pragma once

#include <cstdint>

#include "imaging/ImageBase.h"

// colour 0x00RRGGBB; 3- and 4-byte pixels get B, G, R (and the top byte),
// 8-bit pixels the low byte.
void FillPixelRect(uint8_t* pixels, size_t pitch, int32_t bytesPerPixel, int32_t x, int32_t y, int32_t width,
                   int32_t rows, uint32_t colour);
// The rectangle is clipped to the image.
void FillImageRect(ImageBase* image, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
void FillOutsideRect(ImageBase* image, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
