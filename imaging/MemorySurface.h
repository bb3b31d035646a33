// An in-memory drawing surface, with switches that make it lost, busy or
// failing so the surface branches of the library can be exercised.
#pragma once

#include <vector>

#include "imaging/DrawSurface.h"

class MemorySurface : public DrawSurface {
 public:
  MemorySurface(int32_t width, int32_t height, int32_t bytesPerPixel);

  HRESULT IsLost() override { return lost ? DDERR_SURFACELOST : S_OK; }
  HRESULT Restore() override;
  HRESULT Blt(const ImageRect* destRect, DrawSurface* source, const ImageRect* sourceRect, uint32_t flags,
              const DrawBltFx* fx) override;

  uint8_t* pixels() { return bits_.data(); }
  size_t pitch() const { return pitch_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t bytesPerPixel() const { return bytesPerPixel_; }

  // Test switches and counters.
  bool lost = false;
  HRESULT restoreResult = S_OK;  // a failure keeps the surface lost
  HRESULT bltResult = S_OK;      // answered by every Blt when set
  int blits = 0;
  int restores = 0;

 private:
  int32_t width_, height_, bytesPerPixel_;
  size_t pitch_;
  std::vector<uint8_t> bits_;
};
