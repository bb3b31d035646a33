/*
 * Backs an image with in-memory surfaces and copies the main surface's pitch into the base fields,
 * so that row stepping matches its pixels.
 */
#include "imaging/SurfaceImage.h"

#include <algorithm>
#include <cstring>

SurfaceImage::SurfaceImage(int32_t k, int32_t w, int32_t h, int32_t bpp, bool separateSecond) {
  kind = k;
  width = w;
  height = h;
  bitsPerPixel = bpp;
  main_ = std::make_unique<MemorySurface>(w, h, bpp / 8);
  if (separateSecond) second_ = std::make_unique<MemorySurface>(w, h, bpp / 8);
  rowBytes = RoundUp(size_t(std::max(w, 0)) * size_t(bpp / 8), 4);
  pitch = main_->pitch();
  size = pitch * size_t(std::max(h, 0));
}

HRESULT SurfaceImage::Lock(uint8_t** out) {
  if (!out) return E_FAIL;
  *out = size ? main_->pixels() : nullptr;
  return S_OK;
}

// Zeroes the main surface only; a separate second surface keeps its pixels.
void SurfaceImage::Clear() {
  if (size) std::memset(main_->pixels(), 0, size);
}
