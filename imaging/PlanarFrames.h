// Whole-frame conversions from planar Y'CbCr to packed rows and to B, G, R
// pixels, each a table of three entries by CPU level. Planes are unpadded:
// Y width apart, chroma (width + 1) / 2 apart for 4:2:0, width for 4:4:4.
#pragma once

#include <cstddef>
#include <cstdint>

using PlanarFrameFn = void (*)(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t width,
                               int32_t height, uint8_t* out, size_t outPitch);

// 4:2:0 to Y0 Cb Y1 Cr rows; each chroma row serves two output rows.
PlanarFrameFn PlanarToPacked420(int32_t level);
// 4:4:4 to 3-byte B, G, R with the YcbcrToBgr forms (SSE2 3-byte at level 1).
PlanarFrameFn PlanarToBgr444(int32_t level);
// 4:2:0 to 3-byte B, G, R; chroma advances every second pixel and row.
PlanarFrameFn PlanarToBgr420(int32_t level);
// 4:2:0 to 3-byte B, G, R two rows a pass, JFIF constants in 16-bit fractions.
PlanarFrameFn PlanarToBgr420Pairs(int32_t level);
// 4:4:4 to 4-byte B, G, R, X with the YcbcrToBgr forms of each level.
PlanarFrameFn PlanarToBgrx444(int32_t level);
