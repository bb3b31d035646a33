/*
 * Copies pictures between images of the same or different pixel depth, row by row.
 * ConvertImageDepth checks the pair and picks the routine; ConvertToNewDepth makes the destination
 * itself, for 24 and 32 bits only. The row routines all go through ForEachRow, which locks both
 * images and steps by each one's own pitch. They answer 1 when done and 0 when the pixels could
 * not be had.
 */
#include "imaging/DepthConversion.h"

#include <algorithm>

#include "imaging/AlignedMemory.h"
#include "imaging/ImageView.h"
#include "imaging/MemoryImage.h"

namespace {

// The palette of the memory image behind a (possibly nested) view.
const uint8_t* PaletteOf(ImageBase* image) {
  while (image->isView) image = static_cast<ImageView*>(image)->parent();
  // A null answer is no error: ExpandIndexedImage then takes the pixel values as grey levels.
  if (image->kind != kImageMemory && image->kind != kImageRgbSurface) return nullptr;
  auto* memory = dynamic_cast<MemoryImage*>(image);
  return memory ? memory->palette() : nullptr;
}

bool SameSize(const ImageBase* a, const ImageBase* b) { return a->width == b->width && a->height == b->height; }

// Runs perRow(destinationRow, sourceRow) for every row with both images locked.
template <class F>
int32_t ForEachRow(ImageBase* destination, ImageBase* source, F perRow) {
  ImageLock d(destination), s(source);
  if (!d.pixels() || !s.pixels()) return 0;
  // The routines can be called directly with images of different size, so only the rows both have
  // are touched.
  int32_t rows = std::min(destination->height, source->height);
  for (int32_t y = 0; y < rows; ++y)
    perRow(d.pixels() + size_t(y) * destination->pitch, s.pixels() + size_t(y) * source->pitch);
  return 1;
}

}  // namespace

int32_t CopyImageRows(ImageBase* destination, ImageBase* source) {
  // The shorter row sets the length, so neither image is overrun. Only row bytes are copied: for
  // 8-bit images the indexes move and the palette does not.
  size_t n = std::min(destination->rowBytes, source->rowBytes);
  return ForEachRow(destination, source, [&](uint8_t* d, const uint8_t* s) { FastCopy(d, s, n); });
}

int32_t Convert24To32(ImageBase* destination, ImageBase* source) {
  int32_t w = std::min(destination->width, source->width);
  return ForEachRow(destination, source, [&](uint8_t* d, const uint8_t* s) {
    // The fourth byte of each destination pixel is left as it was.
    for (int32_t x = 0; x < w; ++x, d += 4, s += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  });
}

int32_t Convert32To24(ImageBase* destination, ImageBase* source) {
  int32_t w = std::min(destination->width, source->width);
  return ForEachRow(destination, source, [&](uint8_t* d, const uint8_t* s) {
    for (int32_t x = 0; x < w; ++x, d += 3, s += 4) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  });
}

int32_t ExpandIndexedImage(ImageBase* destination, ImageBase* source) {
  const uint8_t* palette = PaletteOf(source);
  // 3 or 4 bytes per destination pixel; with 4 the last byte is not written.
  size_t step = size_t(destination->bitsPerPixel / 8);
  int32_t w = std::min(destination->width, source->width);
  return ForEachRow(destination, source, [&](uint8_t* d, const uint8_t* s) {
    for (int32_t x = 0; x < w; ++x, d += step) {
      uint8_t i = s[x];
      if (palette) {
        // Palette entries are four bytes with the colours in the opposite order to the pixels:
        // index 5 takes bytes 22, 21 and 20.
        d[0] = palette[4 * i + 2];
        d[1] = palette[4 * i + 1];
        d[2] = palette[4 * i + 0];
      } else {
        d[0] = d[1] = d[2] = i;
      }
    }
  });
}

int32_t ConvertImageDepth(ImageBase* destination, ImageBase* source) {
  if (!destination || !source || !SameSize(destination, source)) return 0;
  int32_t db = destination->bitsPerPixel, sb = source->bitsPerPixel;
  // Planar pictures are not rows of pixels; only a grey (8-bit) planar
  // source expands into RGB.
  if (destination->kind == kImagePlanar || (source->kind == kImagePlanar && sb != 8)) return 0;
  // Equal depths must be handled first, as an 8-bit pair would otherwise match no case.
  if (db == sb) return CopyImageRows(destination, source);
  if (db == 32 && sb == 24) return Convert24To32(destination, source);
  if (db == 24 && sb == 32) return Convert32To24(destination, source);
  if (sb == 8 && (db == 24 || db == 32)) return ExpandIndexedImage(destination, source);
  return 0;
}

// The caller owns the returned image and must delete it. Null means a missing source, any pair
// other than 24 to 32 or 32 to 24, or pixels that could not be locked.
MemoryImage* ConvertToNewDepth(ImageBase* source, int32_t bpp) {
  if (!source) return nullptr;
  bool ok = (bpp == 32 && source->bitsPerPixel == 24) || (bpp == 24 && source->bitsPerPixel == 32);
  if (!ok) return nullptr;
  auto* image = new MemoryImage(source->width, source->height, bpp, 0);
  int32_t r = bpp == 32 ? Convert24To32(image, source) : Convert32To24(image, source);
  if (!r) {
    delete image;
    return nullptr;
  }
  return image;
}

// Any output pointer may be null. For inputs 0 to 255 the results fit a byte: white gives y =
// 21930 / 100 + 16 = 235, and y is 16 for black. The cb and cr weights each sum to zero, so every
// grey gives 128, and the extremes are 16 and 240.
void RgbToYcbcr(int32_t r, int32_t g, int32_t b, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  // C++ division truncates toward zero, as the coefficients expect.
  if (y) *y = uint8_t((26 * r + 50 * g + 10 * b) / 100 + 16);
  // Pure red gives -3825 / 100 = -38, so cb is 90; rounding down would give 89.
  if (cb) *cb = uint8_t((44 * b - 15 * r - 29 * g) / 100 + 128);
  if (cr) *cr = uint8_t((44 * r - 37 * g - 7 * b) / 100 + 128);
}
