// Operations on surface images (restore, blit, colour fill) and the
// conversions between packed Y0 Cb Y1 Cr surfaces and RGB images.
#pragma once

#include <cstdint>

#include "imaging/ImageBase.h"
#include "imaging/ImageRect.h"

class SurfaceImage;
class DrawSurface;

// Throws EMyDDrawError when the fill fails.
void SurfaceColorFill(SurfaceImage* image, const ImageRect& rect, uint32_t colour);
// 0 when the surface was not lost, 1 after a restore; a failed restore
// throws EMyDDrawError.
int32_t RestoreSurfaceIfLost(DrawSurface* surface);
// Restores the destination (its exception passes), then blits; rectangles
// outside either surface, and failed blits, end silently.
void BlitSurface(SurfaceImage* destination, SurfaceImage* source, const ImageRect* destinationRect,
                 const ImageRect* sourceRect, bool mainSurfaces);

// Packed (16 bits per pixel) to 24- or 32-bit RGB over the destination's
// size; whole groups of four pixels only. 1 or 0.
int32_t PackedToRgb(ImageBase* packed, ImageBase* rgb);
// 24- or 32-bit RGB to packed over the destination's size: the vector
// arithmetic at levels 1 and 2, the plain double form at level 0.
int32_t RgbToPacked(ImageBase* rgb, ImageBase* packed);

// Row kernels.
void PackedRowToRgb(const uint8_t* packed, uint8_t* out, int32_t width, int32_t outStep);
void RgbRowToPackedVector(const uint8_t* rgb, int32_t inStep, uint8_t* packed, int32_t width);
void RgbRowToPackedPlain(const uint8_t* rgb, int32_t inStep, uint8_t* packed, int32_t width);
