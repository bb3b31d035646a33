// An image on a drawing surface: RGB (kind 1), packed Y0 Cb Y1 Cr (kinds 3
// and 4) or the further Y'CbCr kind 5. It holds a main surface (colour fills,
// blits between packed surfaces of different depths, the pixels Lock gives)
// and a second one for blits between images of the same kind and depth.
#pragma once

#include <memory>

#include "imaging/ImageBase.h"
#include "imaging/MemorySurface.h"

class SurfaceImage : public ImageBase {
 public:
  // Packed kinds are 16 bits per pixel. Both surfaces are in-memory ones;
  // the second is the main surface unless a separate one is asked for.
  SurfaceImage(int32_t kind, int32_t width, int32_t height, int32_t bitsPerPixel, bool separateSecond = false);

  HRESULT Lock(uint8_t** pixels) override;
  HRESULT Unlock() override { return S_OK; }
  void Clear() override;

  MemorySurface* mainSurface() const { return main_.get(); }
  MemorySurface* secondSurface() const { return second_ ? second_.get() : main_.get(); }

 private:
  std::unique_ptr<MemorySurface> main_;
  std::unique_ptr<MemorySurface> second_;
};

inline bool IsSurfaceKind(int32_t kind) {
  return kind == kImageRgbSurface || kind == kImagePackedSurface || kind == kImagePackedSurfaceAlt ||
         kind == kImageYuvSurface;
}
inline bool IsPackedKind(int32_t kind) { return kind == kImagePackedSurface || kind == kImagePackedSurfaceAlt; }
