/*
 * Converts, widens, packs and splits rows of JPEG samples, with vector loops for whole blocks and
 * plain loops for what is left. The Kernel functions turn a CPU level into a function pointer, and
 * the caller then runs that pointer once per row. Vector and plain arithmetic do not round alike
 * everywhere, so the block size and the alignment tests can affect the low bit of a result as well
 * as the speed. Several loops work on pixel pairs and touch a whole pair even when the width is
 * odd, which the row buffers must allow for.
 */
#include "imaging/JpegKernels.h"

#include <emmintrin.h>

#include <cstring>

#include "imaging/CpuLevel.h"

namespace {

inline uint8_t Clamp255(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// One pixel of the plain JFIF equations.
inline void PlainPixel(const uint8_t* ycc, uint8_t* out) {
  // Works in 1/256 units, so 454 stands for about 1.773 and 359 for about 1.402. With Y = 100, Cb
  // = 228 and Cr = 128, cb is 100: blue is 71000 >> 8 = 277, clamped to 255, green is 16800 >> 8 =
  // 65 and red stays 100.
  int y = 256 * ycc[0], cb = ycc[1] - 128, cr = ycc[2] - 128;
  out[0] = Clamp255((y + 454 * cb) >> 8);
  out[1] = Clamp255((y - 88 * cb - 183 * cr) >> 8);
  out[2] = Clamp255((y + 359 * cr) >> 8);
}

// n (4 or 8) pixels with the vector equations: R = Y + Cr' + hi(Cr' * 26345),
// G = Y + hi(Cb' * -22554) - Cr' + hi(Cr' * 18734), B = Y + 2 Cb' - hi(Cb' * 14942).
inline void VectorBlock(const uint8_t* ycc, uint8_t* out, int n, int32_t outStep) {
  // The zero fill gives lanes 4 to 7 defined values when n is 4.
  alignas(16) int16_t y[8] = {}, cb[8] = {}, cr[8] = {};
  for (int i = 0; i < n; ++i) {
    y[i] = ycc[3 * i];
    cb[i] = int16_t(ycc[3 * i + 1] - 128);
    cr[i] = int16_t(ycc[3 * i + 2] - 128);
  }
  __m128i vy = _mm_load_si128(reinterpret_cast<const __m128i*>(y));
  __m128i vcb = _mm_load_si128(reinterpret_cast<const __m128i*>(cb));
  __m128i vcr = _mm_load_si128(reinterpret_cast<const __m128i*>(cr));
  // mulhi keeps the upper 16 bits of the product, a division by 65536. A factor of 1.402 would not
  // fit a signed 16-bit constant at that scale, so the whole part is added as vcr itself and 26345
  // supplies the remaining 0.402. For cr = 100 that is 100 + 40, so red is Y + 140.
  __m128i r = _mm_add_epi16(_mm_add_epi16(vy, vcr), _mm_mulhi_epi16(vcr, _mm_set1_epi16(26345)));
  __m128i g = _mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(vy, _mm_mulhi_epi16(vcb, _mm_set1_epi16(-22554))), vcr),
                            _mm_mulhi_epi16(vcr, _mm_set1_epi16(18734)));
  __m128i b = _mm_sub_epi16(_mm_add_epi16(vy, _mm_add_epi16(vcb, vcb)), _mm_mulhi_epi16(vcb, _mm_set1_epi16(14942)));
  alignas(16) uint8_t rb[16], gb[16], bb[16];
  // The unsigned saturating pack limits each value to 0..255, the work Clamp255 does in the plain
  // form. Both halves hold the same eight results and only the first n are used.
  _mm_store_si128(reinterpret_cast<__m128i*>(rb), _mm_packus_epi16(r, r));
  _mm_store_si128(reinterpret_cast<__m128i*>(gb), _mm_packus_epi16(g, g));
  _mm_store_si128(reinterpret_cast<__m128i*>(bb), _mm_packus_epi16(b, b));
  for (int i = 0; i < n; ++i, out += outStep) {
    out[0] = bb[i];
    out[1] = gb[i];
    out[2] = rb[i];
    if (outStep == 4) out[3] = 0;
  }
}

void VectorRow(const uint8_t* ycc, uint8_t* out, int32_t width, int32_t outStep, int block) {
  int32_t x = 0;
  // Stops at the last whole block. A width of 21 with block 8 converts pixels 0 to 15 here and
  // leaves 16 to 20 to the plain form.
  for (; x + block <= width; x += block) VectorBlock(ycc + 3 * x, out + size_t(x) * outStep, block, outStep);
  YcbcrToBgrPlain(ycc + 3 * x, out + size_t(x) * outStep, width - x, outStep);
}

}  // namespace

void YcbcrToBgrPlain(const uint8_t* ycc, uint8_t* out, int32_t width, int32_t outStep) {
  for (int32_t x = 0; x < width; ++x, ycc += 3, out += outStep) PlainPixel(ycc, out);
}

void YcbcrToBgrMmx(const uint8_t* ycc, uint8_t* out, int32_t width, int32_t outStep) {
  VectorRow(ycc, out, width, outStep, 4);
}

void YcbcrToBgrSse2(const uint8_t* ycc, uint8_t* out, int32_t width, int32_t outStep) {
  // Joining the addresses with OR leaves the low four bits clear only if both are multiples of 16.
  // The loads inside VectorBlock use local arrays, so the test does not guard a memory access; it
  // picks the block size. At width 12, blocks of 8 leave four pixels to the plain form and blocks
  // of 4 leave none.
  bool aligned = ((reinterpret_cast<uintptr_t>(ycc) | reinterpret_cast<uintptr_t>(out)) & 15) == 0;
  // The 4-byte form takes 8-pixel blocks only on aligned rows; otherwise the MMX form.
  if (outStep == 4 && !aligned) return YcbcrToBgrMmx(ycc, out, width, outStep);
  VectorRow(ycc, out, width, outStep, 8);
}

YcbcrToBgrRow YcbcrToBgr4Kernel(int32_t level) {
  return level == kCpuSse2 ? YcbcrToBgrSse2 : level == kCpuMmx ? YcbcrToBgrMmx : nullptr;
}

YcbcrToBgrRow YcbcrToBgr3Kernel(int32_t level) { return level == kCpuSse2 ? YcbcrToBgrSse2 : nullptr; }

void WidenChromaRowsPlain(const uint8_t* cbIn, const uint8_t* crIn, uint8_t* cbOut, uint8_t* crOut, int32_t count) {
  // Needed for zero: (0 - 1) / 2 + 1 is 1 in C++, so the loop would still write one pair.
  if (count < 1) return;
  // An odd count writes one byte past count: output rows carry padding.
  for (int32_t i = 0; i < (count - 1) / 2 + 1; ++i) {
    cbOut[2 * i] = cbOut[2 * i + 1] = cbIn[i];
    crOut[2 * i] = crOut[2 * i + 1] = crIn[i];
  }
}

void WidenChromaRowsMmx(const uint8_t* cbIn, const uint8_t* crIn, uint8_t* cbOut, uint8_t* crOut, int32_t count) {
  int32_t blocks = count > 0 ? count / 16 : 0;
  for (int32_t b = 0; b < blocks; ++b) {
    // Loads just the 8 input bytes that one block of 16 outputs needs. Interleaving the register
    // with itself turns a, b into a, a, b, b.
    __m128i cb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbIn + 8 * b));
    __m128i cr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(crIn + 8 * b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cbOut + 16 * b), _mm_unpacklo_epi8(cb, cb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(crOut + 16 * b), _mm_unpacklo_epi8(cr, cr));
  }
  int32_t done = blocks * 16;
  // The input advances half as fast as the output. A count of 37 does two blocks, then passes
  // input offset 16, output offset 32 and count 5 to the plain form.
  if (count > done)
    WidenChromaRowsPlain(cbIn + done / 2, crIn + done / 2, cbOut + done, crOut + done, count - done);
}

void WidenChromaRowsSse2(const uint8_t* cbIn, const uint8_t* crIn, uint8_t* cbOut, uint8_t* crOut, int32_t count) {
  uintptr_t all = reinterpret_cast<uintptr_t>(cbIn) | reinterpret_cast<uintptr_t>(crIn) |
                  reinterpret_cast<uintptr_t>(cbOut) | reinterpret_cast<uintptr_t>(crOut);
  // The aligned loads and stores below fault on an address that is not a multiple of 16, so all
  // four pointers must pass. The count must be a multiple of 32 because this loop has no tail. The
  // other path produces the same bytes.
  if (count < 32 || count % 32 != 0 || (all & 15)) return WidenChromaRowsMmx(cbIn, crIn, cbOut, crOut, count);
  for (int32_t b = 0; b < count / 32; ++b) {
    __m128i cb = _mm_load_si128(reinterpret_cast<const __m128i*>(cbIn + 16 * b));
    __m128i cr = _mm_load_si128(reinterpret_cast<const __m128i*>(crIn + 16 * b));
    _mm_store_si128(reinterpret_cast<__m128i*>(cbOut + 32 * b), _mm_unpacklo_epi8(cb, cb));
    _mm_store_si128(reinterpret_cast<__m128i*>(cbOut + 32 * b + 16), _mm_unpackhi_epi8(cb, cb));
    _mm_store_si128(reinterpret_cast<__m128i*>(crOut + 32 * b), _mm_unpacklo_epi8(cr, cr));
    _mm_store_si128(reinterpret_cast<__m128i*>(crOut + 32 * b + 16), _mm_unpackhi_epi8(cr, cr));
  }
}

WidenChromaRowsFn WidenChromaRowsKernel(int32_t level) {
  // Any other level gets the plain form, so unlike the colour kernel lookups this one does not
  // return null.
  return level == kCpuSse2 ? WidenChromaRowsSse2 : level == kCpuMmx ? WidenChromaRowsMmx : WidenChromaRowsPlain;
}

void PackYuyvRowPlain(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t width, uint8_t* out) {
  if (width < 1) return;
  // An odd width is rounded up to a whole pair: width 5 reads samples 0 to 5 of each plane and
  // writes 12 bytes, so the rows need room for that.
  for (int32_t i = 0; i < (width - 1) / 2 + 1; ++i) {
    out[4 * i] = y[2 * i];
    // Truncates, so 10 and 11 give 10. The vector form rounds up and gives 11, so the tail of a
    // row can differ by one from its blocks.
    out[4 * i + 1] = uint8_t((cb[2 * i] + cb[2 * i + 1]) / 2);
    out[4 * i + 2] = y[2 * i + 1];
    out[4 * i + 3] = uint8_t((cr[2 * i] + cr[2 * i + 1]) / 2);
  }
}

namespace {
// 16 pixels a block with rounded chroma averages, then the plain tail.
void PackYuyvVector(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t width, uint8_t* out) {
  int32_t blocks = width > 0 ? width / 16 : 0;
  // Selects the even bytes of each 16-bit lane; the shift by 8 brings the odd ones to the same
  // place. The averages then leave the upper byte of the lane zero, which is where the Cr average
  // is merged in.
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  for (int32_t b = 0; b < blocks; ++b) {
    __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 16 * b));
    __m128i vcb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + 16 * b));
    __m128i vcr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + 16 * b));
    // Average each even/odd pair: pavgb of the even bytes and the odd bytes.
    __m128i cbAvg = _mm_avg_epu8(_mm_and_si128(vcb, lowBytes), _mm_srli_epi16(vcb, 8));
    __m128i crAvg = _mm_avg_epu8(_mm_and_si128(vcr, lowBytes), _mm_srli_epi16(vcr, 8));
    __m128i chroma = _mm_or_si128(cbAvg, _mm_slli_epi16(crAvg, 8));  // Cb, Cr per pair (16-bit lanes)
    alignas(16) uint8_t yb[16], cc[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(yb), vy);
    _mm_store_si128(reinterpret_cast<__m128i*>(cc), chroma);
    // Sixteen pixels at two bytes each take 32 output bytes.
    uint8_t* o = out + 32 * b;
    for (int i = 0; i < 8; ++i) {
      o[4 * i] = yb[2 * i];
      o[4 * i + 1] = cc[2 * i];
      o[4 * i + 2] = yb[2 * i + 1];
      o[4 * i + 3] = cc[2 * i + 1];
    }
  }
  int32_t done = blocks * 16;
  // done counts pixels, hence the doubled output offset. A width of 20 leaves four pixels, written
  // from out + 32.
  if (width > done) PackYuyvRowPlain(y + done, cb + done, cr + done, width - done, out + 2 * done);
}
}  // namespace

// Runs the same routine as the MMX entry, so the two levels give identical bytes.
void PackYuyvRowSse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t width, uint8_t* out) {
  PackYuyvVector(y, cb, cr, width, out);
}

void PackYuyvRowMmx(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t width, uint8_t* out) {
  PackYuyvVector(y, cb, cr, width, out);
}

PackYuyvRowFn PackYuyvRowKernel(int32_t level) {
  return level == kCpuSse2 ? PackYuyvRowSse2 : level == kCpuMmx ? PackYuyvRowMmx : PackYuyvRowPlain;
}

void SplitPackedYuvRow(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* packed, int32_t width) {
  for (int32_t i = 0; i < width / 2; ++i) {
    y[2 * i] = packed[4 * i];
    y[2 * i + 1] = packed[4 * i + 2];
    // Both pixels of a pair get the shared chroma sample. Averaging two equal values returns that
    // value in either packing form, so an even-width row packs back to the same bytes.
    cb[2 * i] = cb[2 * i + 1] = packed[4 * i + 1];
    cr[2 * i] = cr[2 * i + 1] = packed[4 * i + 3];
  }
}

// JpegRowReader uses this for one-component pictures: equal blue, green and red need no colour
// arithmetic.
void ReplicateGreyRow(const uint8_t* grey, uint8_t* out, int32_t width, int32_t outStep) {
  for (int32_t x = 0; x < width; ++x, out += outStep) out[0] = out[1] = out[2] = grey[x];
}
