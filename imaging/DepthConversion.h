// Depth conversions between two images of the same size, and one RGB colour
// to video-range Y'CbCr.
#pragma once

#include <cstdint>

#include "imaging/ImageBase.h"

class MemoryImage;

// Equal depths, 24 -> 32, 32 -> 24 and 8 -> 24/32; any other pair gives 0
// and writes nothing. 1 on success.
int32_t ConvertImageDepth(ImageBase* destination, ImageBase* source);
// A new MemoryImage of the source's size at depth (24 <-> 32 only), or null.
MemoryImage* ConvertToNewDepth(ImageBase* source, int32_t bitsPerPixel);

int32_t CopyImageRows(ImageBase* destination, ImageBase* source);
int32_t Convert24To32(ImageBase* destination, ImageBase* source);
int32_t Convert32To24(ImageBase* destination, ImageBase* source);
// 8-bit source: palette entries (red, green, blue) of a memory image, or
// grey when there is no palette.
int32_t ExpandIndexedImage(ImageBase* destination, ImageBase* source);

// BT.601 video range with integer coefficients in hundredths.
void RgbToYcbcr(int32_t red, int32_t green, int32_t blue, uint8_t* y, uint8_t* cb, uint8_t* cr);
