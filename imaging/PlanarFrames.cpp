/*
 * Turns whole planar frames into packed or B, G, R rows. A caller asks a selector for a function
 * pointer and then runs it on a frame; nothing is kept between calls. The kernel-based forms
 * interleave each row into Y, Cb, Cr triples before the kernel runs, while the pair form computes
 * its pixels directly and the packed form just reorders bytes.
 */
#include "imaging/PlanarFrames.h"

#include <cstring>
#include <vector>

#include "imaging/CpuLevel.h"
#include "imaging/JpegKernels.h"

namespace {

// Clamps before narrowing, since luma plus a chroma term can leave the byte range: 255 + 178
// stores 255.
inline uint8_t Sat(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

void Packed420(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t w, int32_t h, uint8_t* out,
               size_t pitch) {
  // Rounds up so an odd width keeps its last chroma sample: 5 pixels have 3.
  size_t cw = (size_t(w) + 1) / 2;
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* yr = y + size_t(r) * size_t(w);
    const uint8_t* cbr = cb + size_t(r / 2) * cw;
    const uint8_t* crr = cr + size_t(r / 2) * cw;
    uint8_t* o = out + size_t(r) * pitch;
    for (int32_t i = 0; i < w / 2; ++i) {
      o[4 * i] = yr[2 * i];
      o[4 * i + 1] = cbr[i];
      o[4 * i + 2] = yr[2 * i + 1];
      o[4 * i + 3] = crr[i];
    }
    if (w % 2) {  // a last odd pixel keeps its own pair
      // Width 5 writes bytes 8 to 11 here, so the output pitch must hold 12 bytes, not 10.
      int32_t i = w / 2;
      o[4 * i] = o[4 * i + 2] = yr[2 * i];
      o[4 * i + 1] = cbr[i];
      o[4 * i + 3] = crr[i];
    }
  }
}

// A planar frame (chroma full width, or half width and height when
// HalfChroma) through a YcbcrToBgr row kernel, one row at a time.
template <bool HalfChroma, int32_t OutStep, YcbcrToBgrRow Kernel>
void ConvertRows(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t w, int32_t h, uint8_t* out,
                 size_t pitch) {
  // One interleaved row, reused for each r, with 16 bytes of slack past the last triple.
  std::vector<uint8_t> ycc(size_t(w) * 3 + 16);
  size_t cw = HalfChroma ? (size_t(w) + 1) / 2 : size_t(w);
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* yr = y + size_t(r) * size_t(w);
    size_t cRow = HalfChroma ? size_t(r / 2) : size_t(r);
    for (int32_t x = 0; x < w; ++x) {
      size_t cx = HalfChroma ? size_t(x / 2) : size_t(x);
      ycc[3 * size_t(x)] = yr[x];
      ycc[3 * size_t(x) + 1] = cb[cRow * cw + cx];
      ycc[3 * size_t(x) + 2] = cr[cRow * cw + cx];
    }
    Kernel(ycc.data(), out + size_t(r) * pitch, w, OutStep);
  }
}

// R = Y + 1.402 Cr', G = Y - 0.34414 Cb' - 0.71414 Cr', B = Y + 1.772 Cb',
// rounded 16-bit fractions; two output rows share each chroma row.
void Bgr420Pairs(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t w, int32_t h, uint8_t* out,
                 size_t pitch) {
  size_t cw = (size_t(w) + 1) / 2;
  for (int32_t r = 0; r < h; r += 2) {
    for (int32_t x = 0; x < w; ++x) {
      int c1 = cb[size_t(r / 2) * cw + size_t(x / 2)] - 128, c2 = cr[size_t(r / 2) * cw + size_t(x / 2)] - 128;
      // Adding 32768 rounds to nearest before the shift: c2 = 100 gives 9220868 >> 16 = 140.
      // Neutral chroma (c1 = c2 = 0) gives 0 in all three terms.
      int dr = (91881 * c2 + 32768) >> 16;
      int dg = (-22554 * c1 - 46802 * c2 + 32768) >> 16;
      int db = (116130 * c1 + 32768) >> 16;
      // The k < h test drops the second row of the last pair when the height is odd.
      for (int32_t k = r; k < r + 2 && k < h; ++k) {
        int lum = y[size_t(k) * size_t(w) + size_t(x)];
        uint8_t* o = out + size_t(k) * pitch + 3 * size_t(x);
        o[0] = Sat(lum + db);
        o[1] = Sat(lum + dg);
        o[2] = Sat(lum + dr);
      }
    }
  }
}

}  // namespace

PlanarFrameFn PlanarToPacked420(int32_t) { return Packed420; }

PlanarFrameFn PlanarToBgr444(int32_t level) {
  // Levels other than SSE2, MMX included, get the plain kernel for 3-byte output.
  return level == kCpuSse2 ? ConvertRows<false, 3, YcbcrToBgrSse2> : ConvertRows<false, 3, YcbcrToBgrPlain>;
}

PlanarFrameFn PlanarToBgr420(int32_t level) {
  return level == kCpuSse2 ? ConvertRows<true, 3, YcbcrToBgrSse2> : ConvertRows<true, 3, YcbcrToBgrPlain>;
}

PlanarFrameFn PlanarToBgr420Pairs(int32_t) { return Bgr420Pairs; }

PlanarFrameFn PlanarToBgrx444(int32_t level) {
  return level == kCpuSse2 ? ConvertRows<false, 4, YcbcrToBgrSse2>
         : level == kCpuMmx ? ConvertRows<false, 4, YcbcrToBgrMmx>
                            : ConvertRows<false, 4, YcbcrToBgrPlain>;
}
