/*
 * Fills rectangles with one colour, choosing the method by image kind: direct pixel writes for
 * memory and RGB surface images, a surface fill for packed surfaces, and separate Y, Cb and Cr
 * fills for planar images. FillImageRect clips first and then picks the method. FillOutsideRect
 * splits the area around a rectangle into four bands and fills those.
 */
#include "imaging/Fills.h"

#include <algorithm>

#include "imaging/AlignedMemory.h"
#include "imaging/DepthConversion.h"
#include "imaging/PlanarYuvImage.h"
#include "imaging/SurfaceImage.h"
#include "imaging/SurfaceOps.h"

void FillPixelRect(uint8_t* pixels, size_t pitch, int32_t bpp, int32_t x, int32_t y, int32_t width, int32_t rows,
                   uint32_t colour) {
  // Right and bottom edges are not checked here, since the buffer's size is unknown; callers pass
  // a rectangle already clipped to it.
  if (!pixels || width < 1 || rows < 1 || x < 0 || y < 0) return;
  uint8_t* row = pixels + size_t(y) * pitch + size_t(x) * size_t(bpp);
  for (int32_t r = 0; r < rows; ++r, row += pitch) {
    switch (bpp) {
      case 1: FillBytes(row, uint8_t(colour), size_t(width)); break;
      case 3:
        for (int32_t i = 0; i < width; ++i) {
          row[3 * i] = uint8_t(colour);
          row[3 * i + 1] = uint8_t(colour >> 8);
          row[3 * i + 2] = uint8_t(colour >> 16);
        }
        break;
      case 4: FillDwords(row, colour, size_t(width)); break;
      default: return;
    }
  }
}

namespace {

// Clips (x, y, w, h) to width x height; false when nothing is left.
bool Clip(int32_t width, int32_t height, int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
  // 64-bit sums keep x + w from wrapping. With width 10, x = -5 and w = 20 give the span 0 to 10,
  // so x becomes 0 and w 10.
  int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  int64_t x1 = std::min<int64_t>(int64_t(x) + w, width), y1 = std::min<int64_t>(int64_t(y) + h, height);
  if (x1 <= x0 || y1 <= y0) return false;
  x = int32_t(x0);
  y = int32_t(y0);
  w = int32_t(x1 - x0);
  h = int32_t(y1 - y0);
  return true;
}

void FillPlanarRect(PlanarYuvImage* p, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  if (!p->YPlane()) return;
  uint8_t Y, Cb, Cr;
  RgbToYcbcr(int32_t(colour >> 16), int32_t((colour >> 8) & 255), int32_t(colour & 255), &Y, &Cb, &Cr);
  FillPixelRect(p->YPlane(), p->yPitch, 1, x, y, w, h, Y);
  int32_t cx = x, cy = y, cw = w, ch = h;
  // Subsampled chroma covers each pair the rectangle touches: x = 3 and w = 2 touch pixels 3 and
  // 4, so cx = 1 and cw = 6 / 2 - 1 = 2. Below 16 bits the rows are halved in the same way.
  if (p->bitsPerPixel < 24) {
    cx = x / 2;
    cw = (x + w + 1) / 2 - cx;
  }
  if (p->bitsPerPixel < 16) {
    cy = y / 2;
    ch = (y + h + 1) / 2 - cy;
  }
  if (!Clip(p->ChromaWidth(), p->ChromaRows(), cx, cy, cw, ch)) return;
  FillPixelRect(p->CbPlane(), p->cbPitch, 1, cx, cy, cw, ch, Cb);
  FillPixelRect(p->CrPlane(), p->crPitch, 1, cx, cy, cw, ch, Cr);
}

}  // namespace

void FillImageRect(ImageBase* image, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
  if (!image || width < 1 || height < 1) return;
  if (!Clip(image->width, image->height, x, y, width, height)) return;
  if (image->kind == kImageMemory || image->kind == kImageRgbSurface) {
    ImageLock lock(image);
    if (lock.pixels())
      FillPixelRect(lock.pixels(), image->pitch, image->bitsPerPixel / 8, x, y, width, height, colour);
  } else if (IsPackedKind(image->kind) && !image->isView) {
    // The surface fills with the colour value as it stands.
    SurfaceColorFill(static_cast<SurfaceImage*>(image), ImageRect{x, y, x + width, y + height}, colour);
  } else if (image->kind == kImagePlanar && !image->isView) {
    FillPlanarRect(static_cast<PlanarYuvImage*>(image), x, y, width, height, colour);
  }
}

void FillOutsideRect(ImageBase* image, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
  if (!image) return;
  ImageLock lock(image);
  if (!lock.pixels()) return;
  int32_t W = image->width, H = image->height;
  // Keep the picture rectangle inside the image so the bands are never negative.
  int32_t x0 = std::clamp(x, 0, W), y0 = std::clamp(y, 0, H);
  // Built from the unclamped x, so a rectangle starting off the left edge keeps its right edge: x
  // = -10 and width = 50 give x1 = 40. A negative width collapses to x0.
  int32_t x1 = std::clamp(int32_t(std::min<int64_t>(int64_t(x) + width, W)), x0, W);
  int32_t y1 = std::clamp(int32_t(std::min<int64_t>(int64_t(y) + height, H)), y0, H);
  // An image of 100 x 80 with a 50 x 30 rectangle at 10, 20 gives a top band of 100 x 20, side
  // bands of 10 x 30 and 40 x 30, and a bottom band of 100 x 30. They do not overlap.
  struct Band { int32_t x, y, w, h; } bands[4] = {
      {0, 0, W, y0}, {0, y0, x0, y1 - y0}, {x1, y0, W - x1, y1 - y0}, {0, y1, W, H - y1}};
  bool rgb = image->kind == kImageMemory || image->kind == kImageRgbSurface;
  for (const Band& b : bands) {
    if (rgb)
      FillPixelRect(lock.pixels(), image->pitch, image->bitsPerPixel / 8, b.x, b.y, b.w, b.h, colour);
    else
      FillImageRect(image, b.x, b.y, b.w, b.h, colour);
  }
}
