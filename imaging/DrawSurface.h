// The drawing surface a surface image carries: the three DirectDraw surface
// calls the imaging library makes (IsLost, Restore, Blt). Nothing in the
// system creates one; MemorySurface is the in-memory stand-in.
#pragma once

#include <cstdint>

#include "imaging/ImageRect.h"
#include "platform/ComBase.h"

constexpr uint32_t DDBLT_COLORFILL = 0x400;
constexpr uint32_t DDBLT_WAIT = 0x1000000;
constexpr HRESULT DDERR_SURFACEBUSY = MakeHr(0x887601AEu);
constexpr HRESULT DDERR_SURFACELOST = MakeHr(0x887601C2u);

struct DrawBltFx {
  uint32_t size = 100;
  uint32_t fillColour = 0;
};

class DrawSurface {
 public:
  virtual ~DrawSurface() = default;
  // 0 while the surface memory is valid.
  virtual HRESULT IsLost() = 0;
  virtual HRESULT Restore() = 0;
  // Copies (stretching) sourceRect of source into destRect, or with
  // DDBLT_COLORFILL fills destRect with fx->fillColour; null rectangles
  // mean whole surfaces.
  virtual HRESULT Blt(const ImageRect* destRect, DrawSurface* source, const ImageRect* sourceRect, uint32_t flags,
                      const DrawBltFx* fx) = 0;
};
