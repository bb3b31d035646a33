// Row kernels of the JPEG glue, each in its plain, SSE2 and MMX-class form,
// reached through tables indexed by the CPU level.
#pragma once

#include <cstdint>

// Output bytes B, G, R (and X = 0 for the vector 4-byte forms; the plain form
// leaves X as it was) from interleaved Y, Cb, Cr samples, JFIF full range.
using YcbcrToBgrRow = void (*)(const uint8_t* ycc, uint8_t* out, int32_t width, int32_t outStep);
void YcbcrToBgrPlain(const uint8_t* ycc, uint8_t* out, int32_t width, int32_t outStep);
// Vector arithmetic (upper halves of signed 16-bit products): 8 pixels a
// block (SSE2) or 4 (MMX), then the plain form for the rest of the row.
void YcbcrToBgrSse2(const uint8_t* ycc, uint8_t* out, int32_t width, int32_t outStep);
void YcbcrToBgrMmx(const uint8_t* ycc, uint8_t* out, int32_t width, int32_t outStep);
// The 4-byte form of the level, or null where the table has none (level 0:
// the library converts); the 3-byte form exists at level 1 only.
YcbcrToBgrRow YcbcrToBgr4Kernel(int32_t level);
YcbcrToBgrRow YcbcrToBgr3Kernel(int32_t level);

// Each input byte written twice, for the Cb and Cr rows at once; count is
// the output width.
using WidenChromaRowsFn = void (*)(const uint8_t* cbIn, const uint8_t* crIn, uint8_t* cbOut, uint8_t* crOut,
                                   int32_t count);
void WidenChromaRowsPlain(const uint8_t* cbIn, const uint8_t* crIn, uint8_t* cbOut, uint8_t* crOut, int32_t count);
void WidenChromaRowsSse2(const uint8_t* cbIn, const uint8_t* crIn, uint8_t* cbOut, uint8_t* crOut, int32_t count);
void WidenChromaRowsMmx(const uint8_t* cbIn, const uint8_t* crIn, uint8_t* cbOut, uint8_t* crOut, int32_t count);
WidenChromaRowsFn WidenChromaRowsKernel(int32_t level);

// Y0, Cb, Y1, Cr per pixel pair; chroma of the pair averaged.
using PackYuyvRowFn = void (*)(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t width, uint8_t* out);
void PackYuyvRowPlain(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t width, uint8_t* out);
void PackYuyvRowSse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t width, uint8_t* out);
void PackYuyvRowMmx(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t width, uint8_t* out);
PackYuyvRowFn PackYuyvRowKernel(int32_t level);

// Packed Y0 Cb Y1 Cr row to three full-width planes; a last odd pixel is not written.
void SplitPackedYuvRow(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* packed, int32_t width);
// Grey bytes to B, G, R with a step of 3 or 4 (the fourth byte untouched).
void ReplicateGreyRow(const uint8_t* grey, uint8_t* out, int32_t width, int32_t outStep);
