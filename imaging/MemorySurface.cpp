/*
 * Keeps a drawing surface in plain memory. Blt is the working path: it counts the call, answers a
 * preset failure or the lost state, checks the destination rectangle, then either fills it or
 * stretches a source surface of the same pixel size into it. Restore clears the lost flag that
 * makes Blt refuse, unless its own preset result is a failure.
 */
#include "imaging/MemorySurface.h"

#include <algorithm>
#include <cstring>

#include "imaging/ImageBase.h"

MemorySurface::MemorySurface(int32_t width, int32_t height, int32_t bytesPerPixel)
    : width_(width), height_(height), bytesPerPixel_(bytesPerPixel) {
  size_t pixels = CheckedPixelCount(width, height);
  // Rows start on 16-byte steps: 5 pixels of 3 bytes take 15 bytes, rounded up to a pitch of 16.
  pitch_ = RoundUp(size_t(std::max(width, 0)) * size_t(std::max(bytesPerPixel, 0)), 16);
  // Without a valid size the vector stays empty, and Blt refuses such a surface as target or
  // source.
  if (pixels && bytesPerPixel > 0) bits_.assign(pitch_ * size_t(height), 0);
}

HRESULT MemorySurface::Restore() {
  ++restores;
  if (FAILED(restoreResult)) return restoreResult;
  lost = false;
  return S_OK;
}

HRESULT MemorySurface::Blt(const ImageRect* destRect, DrawSurface* source, const ImageRect* sourceRect,
                           uint32_t flags, const DrawBltFx* fx) {
  ++blits;
  if (FAILED(bltResult)) return bltResult;
  if (lost) return DDERR_SURFACELOST;
  ImageRect d = destRect ? *destRect : ImageRect{0, 0, width_, height_};
  if (d.left < 0 || d.top < 0 || d.right > width_ || d.bottom > height_ || d.IsEmpty() || bits_.empty())
    return E_INVALIDARG;
  size_t bpp = size_t(bytesPerPixel_);
  if (flags & DDBLT_COLORFILL) {
    if (!fx) return E_INVALIDARG;
    for (int32_t y = d.top; y < d.bottom; ++y)
      for (int32_t x = d.left; x < d.right; ++x)
        std::memcpy(bits_.data() + size_t(y) * pitch_ + size_t(x) * bpp, &fx->fillColour, std::min<size_t>(bpp, 4));
    return S_OK;
  }
  auto* src = dynamic_cast<MemorySurface*>(source);
  if (!src || src->bytesPerPixel_ != bytesPerPixel_ || src->bits_.empty()) return E_INVALIDARG;
  ImageRect s = sourceRect ? *sourceRect : ImageRect{0, 0, src->width_, src->height_};
  if (s.left < 0 || s.top < 0 || s.right > src->width_ || s.bottom > src->height_ || s.IsEmpty()) return E_INVALIDARG;
  std::vector<uint8_t> copy(src->bits_);  // a blit within one surface reads the old pixels
  for (int32_t y = 0; y < d.Height(); ++y) {
    // The truncating division repeats or skips rows: 2 source rows over 4 destination rows give 0,
    // 0, 1, 1.
    int32_t sy = s.top + int32_t(int64_t(y) * s.Height() / d.Height());
    for (int32_t x = 0; x < d.Width(); ++x) {
      int32_t sx = s.left + int32_t(int64_t(x) * s.Width() / d.Width());
      std::memcpy(bits_.data() + size_t(d.top + y) * pitch_ + size_t(d.left + x) * bpp,
                  copy.data() + size_t(sy) * src->pitch_ + size_t(sx) * bpp, bpp);
    }
  }
  return S_OK;
}
