// Picture scalers: whole images, and rows pulled one at a time from a
// callback so that a JPEG is scaled while it is decoded. Each is a table of
// three entries indexed by the CPU level.
#pragma once

#include <cstdint>

#include "imaging/ImageBase.h"

class PlanarYuvImage;

// Leaves source row `index` in the buffer rows designates (one row pointer,
// or three plane row pointers Y, Cb, Cr). Indices come in increasing order,
// may repeat (the buffer must still hold that row), and the last call asks
// for source height - 1 again so the producer can consume its rows.
using ScalerRowSource = void (*)(void* context, uint8_t** rows, int32_t index);

// Whole-image scalers: same depth on both sides (callers convert first).
// 1 when both images could be locked and the pair is supported, else 0.
int32_t ScaleNearest(ImageBase* destination, ImageBase* source);
int32_t ScaleSmooth(ImageBase* destination, ImageBase* source);
// The table: nearest at level 0, smooth (64-bit vector code) at levels 1 and 2.
int32_t ScaleImageSmooth(ImageBase* destination, ImageBase* source);

// Streaming RGB scalers; rows arrive in the destination's depth.
void ScaleNearestStreaming(int32_t sourceWidth, int32_t sourceHeight, ImageBase* destination,
                           ScalerRowSource source, void* context);
// Any failure inside (allocation, an error thrown by the callback) leaves
// as EMyInternalError.
void ScaleSmoothStreaming(int32_t sourceWidth, int32_t sourceHeight, ImageBase* destination,
                          ScalerRowSource source, void* context);
void ScaleImageAlt(int32_t sourceWidth, int32_t sourceHeight, ImageBase* destination, ScalerRowSource source,
                   void* context);

// Streaming planar scalers (reduction only). Source chroma rows are half
// the source width ((w + 1) / 2) when the destination has fewer than 24 bits
// per pixel. Floating-point form at levels 0 and 2, 16.16 fixed point at 1.
void ScalePlanarStreamingFloat(int32_t sourceWidth, int32_t sourceHeight, PlanarYuvImage* destination,
                               ScalerRowSource source, void* context);
void ScalePlanarStreamingFixed(int32_t sourceWidth, int32_t sourceHeight, PlanarYuvImage* destination,
                               ScalerRowSource source, void* context);
void ScalePlanarStreaming(int32_t sourceWidth, int32_t sourceHeight, PlanarYuvImage* destination,
                          ScalerRowSource source, void* context);
// One planar image into another of the same format, through the streaming form.
int32_t ScalePlanarImage(PlanarYuvImage* destination, PlanarYuvImage* source);
