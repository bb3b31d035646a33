/*
 * Fills, restores and blits the surfaces behind an image, and converts between packed Y0 Cb Y1 Cr
 * pixels and RGB stored in B, G, R byte order. The two image converters check the depths, lock
 * both images and pass the rows common to both, one at a time, to a row kernel. Two kernels write
 * packed rows, and they differ in rounding and in how they choose chroma, so their output is not
 * identical.
 */
#include "imaging/SurfaceOps.h"

#include <algorithm>

#include "imaging/CpuLevel.h"
#include "imaging/EMyDDrawBusyError.h"
#include "imaging/SurfaceImage.h"

void SurfaceColorFill(SurfaceImage* image, const ImageRect& rect, uint32_t colour) {
  if (!image || !image->mainSurface()) return;
  DrawBltFx fx;
  fx.fillColour = colour;
  if (FAILED(image->mainSurface()->Blt(&rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx)))
    throw EMyDDrawError();
}

// Any answer from IsLost other than S_OK counts as lost; a null surface counts as not lost.
int32_t RestoreSurfaceIfLost(DrawSurface* surface) {
  if (!surface || surface->IsLost() == S_OK) return 0;
  if (surface->Restore() != S_OK) throw EMyDDrawError();
  return 1;
}

void BlitSurface(SurfaceImage* d, SurfaceImage* s, const ImageRect* dRect, const ImageRect* sRect, bool mainSurfaces) {
  DrawSurface* dst = mainSurfaces ? d->mainSurface() : d->secondSurface();
  DrawSurface* src = mainSurfaces ? s->mainSurface() : s->secondSurface();
  // Stands outside the try block so that a failed restore reaches the caller; inside, the
  // catch-all would swallow it.
  RestoreSurfaceIfLost(dst);
  if (dRect && (dRect->right > d->width || dRect->bottom > d->height)) return;
  if (sRect && (sRect->right > s->width || sRect->bottom > s->height)) return;
  try {
    HRESULT hr = dst->Blt(dRect, src, sRect, DDBLT_WAIT, nullptr);
    if (hr == DDERR_SURFACEBUSY) throw EMyDDrawBusyError();
    if (FAILED(hr)) throw EMyDDrawError();
  } catch (...) {
    // A failed blit ends silently.
  }
}

namespace {
inline uint8_t Sat(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
}  // namespace

void PackedRowToRgb(const uint8_t* p, uint8_t* out, int32_t width, int32_t outStep) {
  int32_t groups = width / 4;
  // Counts the pairs of the whole row, not just the converted ones: at width 10 the groups end
  // with pixel 7 in pair 3, which still averages its chroma with pair 4.
  int32_t pairs = width / 2;
  for (int32_t g = 0; g < groups; ++g) {
    for (int32_t i = 0; i < 4; ++i) {
      int32_t pair = 2 * g + i / 2;
      const uint8_t* q = p + 4 * pair;
      // Fixed point with 14 fraction bits, 8192 being one half. Y 235 with neutral chroma gives
      // 219 * 19077 + 8192 = 4186055, which shifts down to 255.
      int y = (q[i % 2 == 0 ? 0 : 2] - 16) * 19077;
      int cb, cr;
      if (i % 2 == 0) {
        cb = (q[1] - 128) * 2;
        cr = (q[3] - 128) * 2;
      } else {
        // Twice the deviation of this pair's and the next pair's average.
        const uint8_t* n = pair + 1 < pairs ? q + 4 : q;
        cb = q[1] + n[1] - 256;
        cr = q[3] + n[3] - 256;
      }
      uint8_t* o = out + size_t(4 * g + i) * size_t(outStep);
      o[0] = Sat((y + cb * 16525 + 8192) >> 14);
      o[1] = Sat((y - cb * 3209 - cr * 6660 + 8192) >> 14);
      o[2] = Sat((y + cr * 13075 + 8192) >> 14);
      if (outStep == 4) o[3] = 0;
    }
  }
}

void RgbRowToPackedVector(const uint8_t* rgb, int32_t inStep, uint8_t* packed, int32_t width) {
  for (int32_t i = 0; i < (width + 1) / 2; ++i) {
    const uint8_t* a = rgb + size_t(2 * i) * size_t(inStep);
    const uint8_t* b = 2 * i + 1 < width ? a + inStep : a;  // a last odd pixel pairs with itself
    // 540672 is 16.5 in 15-bit fixed point: the luma offset of 16 plus rounding. White gives
    // 7716627 >> 15 = 235.
    int y0 = (8414 * a[2] + 16519 * a[1] + 3208 * a[0] + 540672) >> 15;
    int y1 = (8414 * b[2] + 16519 * b[1] + 3208 * b[0] + 540672) >> 15;
    // Chroma comes from the sum of both pixels less their luma scaled back to RGB range. For two
    // white pixels, 8355840 - 438 * 19077 = 114 shifts to 0, and 0x808000 (128.5 in 16-bit fixed
    // point) then yields the neutral 128.
    int dB = (((a[0] + b[0]) << 14) - (y0 + y1 - 32) * 19077) >> 9;
    int dR = (((a[2] + b[2]) << 14) - (y0 + y1 - 32) * 19077) >> 9;
    packed[4 * i] = Sat(y0);
    packed[4 * i + 1] = Sat((dB * 507 + 0x808000) >> 16);
    packed[4 * i + 2] = Sat(y1);
    packed[4 * i + 3] = Sat((dR * 642 + 0x808000) >> 16);
  }
}

void RgbRowToPackedPlain(const uint8_t* rgb, int32_t inStep, uint8_t* packed, int32_t width) {
  // Needed because (0 - 1) / 2 + 1 is 1 in C++, so width 0 would still write a pair.
  if (width < 1) return;
  for (int32_t i = 0; i < (width - 1) / 2 + 1; ++i) {
    const uint8_t* a = rgb + size_t(2 * i) * size_t(inStep);
    const uint8_t* b = 2 * i + 1 < width ? a + inStep : a;
    // The cast truncates: white comes to 234.9999 and is stored as 234, where the vector form
    // stores 235.
    auto luma = [](const uint8_t* p) { return int(0.256788 * p[2] + 0.504129 * p[1] + 0.097906 * p[0] + 16); };
    packed[4 * i] = Sat(luma(a));
    // Chroma is taken from the first pixel alone, not averaged over the pair.
    packed[4 * i + 1] = Sat(int(0.439216 * a[0] - 0.148223 * a[2] - 0.290993 * a[1] + 128));
    packed[4 * i + 2] = Sat(luma(b));
    packed[4 * i + 3] = Sat(int(0.439216 * a[2] - 0.367788 * a[1] - 0.071427 * a[0] + 128));
  }
}

int32_t PackedToRgb(ImageBase* packed, ImageBase* rgb) {
  if (!packed || !rgb || packed->bitsPerPixel != 16 || (rgb->bitsPerPixel != 24 && rgb->bitsPerPixel != 32))
    return 0;
  ImageLock s(packed), d(rgb);
  if (!s.pixels() || !d.pixels()) return 0;
  int32_t w = std::min(rgb->width, packed->width), h = std::min(rgb->height, packed->height);
  for (int32_t y = 0; y < h; ++y)
    PackedRowToRgb(s.pixels() + size_t(y) * packed->pitch, d.pixels() + size_t(y) * rgb->pitch, w,
                   rgb->bitsPerPixel / 8);
  return 1;
}

int32_t RgbToPacked(ImageBase* rgb, ImageBase* packed) {
  if (!packed || !rgb || packed->bitsPerPixel != 16 || (rgb->bitsPerPixel != 24 && rgb->bitsPerPixel != 32))
    return 0;
  ImageLock s(rgb), d(packed);
  if (!s.pixels() || !d.pixels()) return 0;
  int32_t w = std::min(rgb->width, packed->width), h = std::min(rgb->height, packed->height);
  bool vector = CpuLevel().Level != kCpuPlain;
  // At width 5 the last pair ends at byte 12, so a 12-byte pitch keeps all five pixels and a
  // 10-byte pitch converts four.
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* in = s.pixels() + size_t(y) * rgb->pitch;
    uint8_t* out = d.pixels() + size_t(y) * packed->pitch;
    // An odd last pixel writes a whole pair: only when the row has room for it.
    int32_t n = (w % 2 && size_t(w + 1) * 2 > packed->pitch) ? w - 1 : w;
    if (vector)
      RgbRowToPackedVector(in, rgb->bitsPerPixel / 8, out, n);
    else
      RgbRowToPackedPlain(in, rgb->bitsPerPixel / 8, out, n);
  }
  return 1;
}
