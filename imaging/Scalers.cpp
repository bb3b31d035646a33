/*
 * Resizes RGB, packed and planar images, either from one image to another or from a callback that
 * delivers source rows. Nearest scaling copies bytes through a column map. Smooth scaling runs
 * each source row through HorizontalPass into 16-bit channels, and VerticalWalk then blends those
 * rows into destination bytes. The walk asks for source rows in rising order, which lets the same
 * code serve streamed input. Planar images go plane by plane, in double precision or through the
 * same two passes, depending on the CPU level.
 */
#include "imaging/Scalers.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/AlignedMemory.h"
#include "imaging/CpuLevel.h"
#include "imaging/DepthConversion.h"
#include "imaging/EMyInternalError.h"
#include "imaging/MemoryImage.h"
#include "imaging/PlanarYuvImage.h"

namespace {

// Pairs the aligned allocator with its own free function, so early returns and exceptions release
// the buffers.
struct AlignedDeleter {
  void operator()(void* p) const { AlignedFree(p); }
};
template <class T>
using AlignedBuffer = std::unique_ptr<T, AlignedDeleter>;

// The result can be null, so callers test it before use.
template <class T>
AlignedBuffer<T> AllocZeroed(size_t count) {
  return AlignedBuffer<T>(static_cast<T*>(AlignedZeroAlloc(count * sizeof(T), 1)));
}

bool IsRgbKind(const ImageBase* image) { return image->kind == kImageMemory || image->kind == kImageRgbSurface; }

// ---- nearest neighbour ----

std::vector<size_t> NearestColumnMap(int32_t srcW, int32_t dstW, int32_t bytes) {
  // One entry per byte, not per pixel, so the copy loops need no inner loop over a pixel's bytes.
  std::vector<size_t> map(size_t(dstW) * size_t(bytes));
  for (int32_t x = 0; x < dstW; ++x) {
    // Adding half the source width samples near the middle of each covered span: 4 pixels to 2
    // pick columns 1 and 3. The result stays below srcW, even at the last x.
    size_t sx = size_t((int64_t(srcW) / 2 + int64_t(x) * srcW) / dstW);
    for (int32_t b = 0; b < bytes; ++b) map[size_t(x) * size_t(bytes) + size_t(b)] = sx * size_t(bytes) + size_t(b);
  }
  return map;
}

// The same centring as the column map. The result never falls as y rises, so equal source rows
// come one after another and can be copied from the row above.
int32_t NearestRow(int32_t srcH, int32_t dstH, int32_t y) {
  return int32_t((int64_t(srcH) / 2 + int64_t(y) * srcH) / dstH);
}

// ---- the smooth scaler: 16-bit channel rows, vertical work 64 bits at a time ----

// The horizontal pass: one source row of W units (C bytes each) into D units
// of 16-bit channels.
class HorizontalPass {
 public:
  HorizontalPass(int32_t srcUnits, int32_t dstUnits, int32_t channels)
      : w_(srcUnits), d_(dstUnits), c_(channels) {}

  // Chooses by size: equal widths are just widened to 16 bits, enlargement interpolates between
  // two neighbours, and reduction averages the covered units. Each way leaves channel values of at
  // most 255, which the vertical sums count on.
  void Run(const uint8_t* src, uint16_t* out) const {
    const size_t c = size_t(c_);
    if (d_ == w_) {
      for (size_t i = 0; i < size_t(w_) * c; ++i) out[i] = src[i];
      return;
    }
    if (d_ > w_) {
      // The 16.16 step is truncated, so x * step stays below the source width and i is a valid
      // unit.
      uint32_t step = uint32_t((uint64_t(w_) << 16) / uint64_t(d_));
      for (int32_t x = 0; x < d_; ++x) {
        uint64_t p = uint64_t(x) * step;
        size_t i = size_t(p >> 16);
        // f is the distance past unit i in 1/65536 steps. Going from 2 units to 4, x = 1 has i = 0
        // and f = 32768, so values 100 and 200 give 49 + 100 = 149 after both products are
        // truncated.
        uint32_t f = uint32_t(p & 0xFFFF);
        // At the right edge the last unit is blended with itself instead of reading past the row.
        size_t i1 = std::min(i + 1, size_t(w_ - 1));
        for (size_t k = 0; k < c; ++k)
          out[size_t(x) * c + k] =
              uint16_t(((src[i1 * c + k] * f) >> 16) + ((src[i * c + k] * (65535 - f)) >> 16));
      }
      return;
    }
    // Reduction handles 4 channels or 1; the callers use 4 for pixels and packed pairs, and 1 for
    // a single plane.
    if (c == 4)
      Reduce<4>(src, out);
    else
      Reduce<1>(src, out);
  }

 private:
  // Reduction: each destination unit sums the source units it covers, the
  // last one by the part inside it; the rest of that unit starts the next sum.
  template <size_t C>
  void Reduce(const uint8_t* src, uint16_t* out) const {
    // step is the source units per destination unit and weight is its inverse, both in 16 fraction
    // bits. For 3 units to 2 they are 98304 (1.5) and 43690. Values 10, 20, 30 then sum to 10 + 10
    // = 20 and 10 + 30 = 40, which the weight turns into 13 and 26.
    uint64_t step = (uint64_t(w_) << 16) / uint64_t(d_);
    uint32_t weight = uint32_t((uint64_t(d_) << 16) / uint64_t(w_));
    uint32_t carry[C] = {};
    size_t next = 0;  // first unit not yet counted
    uint64_t p1 = 0;
    for (int32_t x = 0; x < d_; ++x) {
      p1 += step;
      size_t i1 = size_t(p1 >> 16);
      uint32_t f1 = uint32_t(p1 & 0xFFFF);
      // The aligned store below writes four lanes, so the array has at least four entries and
      // 16-byte alignment.
      alignas(16) uint32_t sum[C < 4 ? 4 : C];
      if constexpr (C == 4) {
        // Four channels of a unit widened to 32-bit lanes and summed. The
        // carry, just written channel by channel, is added after the vector
        // sum: loading it as a vector would stall on those four stores.
        const __m128i zero = _mm_setzero_si128();
        __m128i acc = zero;
        for (size_t u = next; u < i1; ++u) {
          int32_t v;
          std::memcpy(&v, src + u * 4, 4);
          acc = _mm_add_epi32(acc, _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero));
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(sum), acc);
        for (size_t k = 0; k < C; ++k) sum[k] += carry[k];
      } else {
        for (size_t k = 0; k < C; ++k) sum[k] = carry[k];
        for (size_t u = next; u < i1; ++u)
          for (size_t k = 0; k < C; ++k) sum[k] += src[u * C + k];
      }
      // When the span ends exactly on a unit boundary there is nothing to split, and unit i1 may
      // lie past the row, so it is not read.
      bool partial = f1 && i1 < size_t(w_);
      for (size_t k = 0; k < C; ++k) {
        uint32_t part = partial ? (src[i1 * C + k] * f1) >> 16 : 0;
        // The carry is the unit less the part already used, not a second product, so rounding
        // neither loses nor doubles any of it.
        carry[k] = partial ? src[i1 * C + k] - part : 0;
        // A weight below one 16-bit step (over 65536 units per unit) divides exactly.
        uint64_t total = uint64_t(sum[k]) + part;
        out[size_t(x) * C + k] = uint16_t(weight ? (total * weight) >> 16 : total * uint64_t(d_) / uint64_t(w_));
      }
      // A split unit is already held in part and carry, so the next sum starts after it.
      next = partial ? i1 + 1 : i1;
    }
  }

  int32_t w_, d_, c_;
};

// Vector kernels, four 16-bit channels (64 bits) a block; n channels rounded
// up to blocks (buffers are padded).
inline size_t Blocks(size_t n) { return (n + 3) / 4; }

// The 16-bit additions wrap, so the caller must keep the number of summed rows low enough;
// VerticalWalk does so by its choice of path.
void AddRow(uint16_t* acc, const uint16_t* row, size_t n) {
  for (size_t b = 0; b < Blocks(n); ++b) {
    __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(acc + 4 * b));
    __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * b));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(acc + 4 * b), _mm_add_epi16(a, r));
  }
}

// Stores count low words as bytes. The double subtraction is min(word, 255): 300 gives 300 - 45 =
// 255. Without it the pack would read words from 32768 up as negative and store 0. Going through
// tmp keeps a last block of fewer than four channels from writing past the output row.
void StoreBytes(uint8_t* out, __m128i words, size_t count) {
  alignas(16) uint8_t tmp[16];
  // Unsigned saturation to 255 before the (signed) pack.
  words = _mm_subs_epu16(words, _mm_subs_epu16(words, _mm_set1_epi16(255)));
  _mm_store_si128(reinterpret_cast<__m128i*>(tmp), _mm_packus_epi16(words, words));
  std::copy(tmp, tmp + count, out);
}

// out = saturate(A); then A = R.
void EmitDirect(uint8_t* out, uint16_t* acc, const uint16_t* row, size_t n) {
  // Used when both heights match: acc holds the row to write and row the one after it, which moves
  // into acc for the next call.
  for (size_t b = 0; b < Blocks(n); ++b) {
    __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(acc + 4 * b));
    StoreBytes(out + 4 * b, a, std::min<size_t>(4, n - 4 * b));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(acc + 4 * b),
                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * b)));
  }
}

// part = R f >> 16; out = saturate((A + part) inverse >> 16); A = R - part.
void EmitReduced(uint8_t* out, uint16_t* acc, const uint16_t* row, size_t n, uint16_t f, uint16_t inverse) {
  // The casts to int16_t just satisfy the intrinsic; the bits are unchanged and the unsigned
  // multiply reads them as 0 to 65535.
  const __m128i vf = _mm_set1_epi16(int16_t(f)), vinv = _mm_set1_epi16(int16_t(inverse));
  for (size_t b = 0; b < Blocks(n); ++b) {
    __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(acc + 4 * b));
    __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * b));
    __m128i part = _mm_mulhi_epu16(r, vf);
    // The sum stays within 16 bits because a span covers at most 256 rows of at most 255, or
    // 65280. The high half of the product with inverse then divides by the span.
    __m128i v = _mm_mulhi_epu16(_mm_add_epi16(a, part), vinv);
    StoreBytes(out + 4 * b, v, std::min<size_t>(4, n - 4 * b));
    // What this destination row did not use of the boundary row becomes the start of the next sum,
    // as the carry does in the horizontal pass.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(acc + 4 * b), _mm_sub_epi16(r, part));
  }
}

// out = saturate(lower f >> 16 + upper (65535 - f) >> 16).
void EmitInterpolated(uint8_t* out, const uint16_t* upper, const uint16_t* lower, size_t n, uint16_t f) {
  // The two weights add up to 65535, so a blend of two bytes cannot exceed 255.
  const __m128i vf = _mm_set1_epi16(int16_t(f)), vg = _mm_set1_epi16(int16_t(uint16_t(65535 - f)));
  for (size_t b = 0; b < Blocks(n); ++b) {
    __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper + 4 * b));
    __m128i l = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lower + 4 * b));
    __m128i v = _mm_add_epi16(_mm_mulhi_epu16(l, vf), _mm_mulhi_epu16(u, vg));
    StoreBytes(out + 4 * b, v, std::min<size_t>(4, n - 4 * b));
  }
}

// The vertical walk over scaled rows. fetch(k, out) leaves source row k,
// horizontally scaled, in out; emit(y) returns destination row y's bytes.
class VerticalWalk {
 public:
  // channels counts all values in a row, units times channels per unit, since the vertical work
  // treats each value alike.
  VerticalWalk(int32_t srcH, int32_t dstH, size_t channels) : sh_(srcH), dh_(dstH), n_(channels) {}

  template <class Fetch, class Emit>
  bool Run(Fetch fetch, Emit emit) {
    // Kernels load and store whole blocks of four, so the buffers are rounded up and given 8 more
    // entries. A fetch may write that many, and the planar caller does.
    size_t padded = Blocks(n_) * 4 + 8;
    AlignedBuffer<uint16_t> r = AllocZeroed<uint16_t>(padded), a = AllocZeroed<uint16_t>(padded);
    // Fails before any row is fetched or written, so the destination is still untouched.
    if (!r || !a) return false;
    if (dh_ > sh_) {
      // Enlargement: rows i and i + 1 around each destination position.
      uint32_t step = uint32_t((uint64_t(sh_) << 16) / uint64_t(dh_));
      uint16_t* upper = a.get();
      uint16_t* lower = r.get();
      int32_t have = -1;  // source row held in upper
      fetch(0, upper);
      // A picture of one row serves as its own lower neighbour.
      fetch(std::min(1, sh_ - 1), lower);
      have = 0;
      for (int32_t y = 0; y < dh_; ++y) {
        uint64_t p = uint64_t(y) * step;
        int32_t i = int32_t(p >> 16);
        uint16_t f = uint16_t(p & 0xFFFF);
        // Slides the pair down one row by swapping pointers, so each step needs one fetch. For 2
        // rows to 4, y = 2 reaches i = 1: row 1 becomes upper, and lower is row 1 again because
        // the index is limited to the last row.
        while (have < i) {
          std::swap(upper, lower);
          ++have;
          fetch(std::min(have + 1, sh_ - 1), lower);
        }
        EmitInterpolated(emit(y), upper, lower, n_, f);
      }
      return true;
    }
    uint64_t step = (uint64_t(sh_) << 16) / uint64_t(dh_);
    // Sums of more than 256 rows would wrap the 16-bit channels: such steep
    // reductions accumulate in 32 bits instead.
    if (step > (uint64_t(256) << 16)) return RunWide(fetch, emit, step);
    // The cap is needed for equal heights, where the quotient is 65536 and would become 0 in 16
    // bits.
    uint16_t inverse = uint16_t(std::min<uint64_t>((uint64_t(dh_) << 16) / uint64_t(sh_), 65535));
    // The sum starts with row 0 because the loop below begins at i0 + 1; later sums start with the
    // rest of the boundary row.
    fetch(0, r.get());
    std::copy(r.get(), r.get() + padded, a.get());
    for (int32_t y = 0; y < dh_; ++y) {
      uint64_t p0 = uint64_t(y) * step, p1 = p0 + step;
      int64_t i0 = int64_t(p0 >> 16), i1 = int64_t(p1 >> 16);
      // Whole rows go into the sum, while row i1 stays in r to be split by the emit step. For 3
      // rows to 2, y = 0 takes row 0 and half of row 1, and y = 1 takes the other half and row 2.
      for (int64_t k = i0 + 1; k <= i1; ++k) {
        // The last span can end at sh_, one past the last row. The last row is then fetched again,
        // but with f = 0 it adds nothing.
        fetch(int32_t(std::min<int64_t>(k, sh_ - 1)), r.get());
        if (k < i1) AddRow(a.get(), r.get(), n_);
      }
      if (step == 0x10000)
        EmitDirect(emit(y), a.get(), r.get(), n_);
      else
        EmitReduced(emit(y), a.get(), r.get(), n_, uint16_t(p1 - (uint64_t(i1) << 16)), inverse);
    }
    return true;
  }

 private:
  template <class Fetch, class Emit>
  bool RunWide(Fetch fetch, Emit emit, uint64_t step) {
    // The same walk with 64-bit sums and scalar loops, used once a span passes 256 rows: 300 rows
    // of 255 add up to 76500, too much for 16 bits.
    size_t padded = Blocks(n_) * 4 + 8;
    AlignedBuffer<uint16_t> r = AllocZeroed<uint16_t>(padded);
    std::vector<uint64_t> a(padded, 0);
    if (!r) return false;
    fetch(0, r.get());
    std::copy(r.get(), r.get() + n_, a.begin());
    for (int32_t y = 0; y < dh_; ++y) {
      uint64_t p0 = uint64_t(y) * step, p1 = p0 + step;
      int64_t i0 = int64_t(p0 >> 16), i1 = int64_t(p1 >> 16);
      for (int64_t k = i0 + 1; k <= i1; ++k) {
        fetch(int32_t(std::min<int64_t>(k, sh_ - 1)), r.get());
        if (k < i1)
          for (size_t i = 0; i < n_; ++i) a[i] += r.get()[i];
      }
      uint32_t f = uint32_t(p1 - (uint64_t(i1) << 16));
      uint8_t* out = emit(y);
      for (size_t i = 0; i < n_; ++i) {
        uint64_t part = (uint64_t(r.get()[i]) * f) >> 16;
        // Scales by the exact ratio instead of a rounded inverse: 600 rows to 2 with every value
        // 100 gives 30000 * 2 / 600 = 100.
        out[i] = uint8_t(std::min<uint64_t>((a[i] + part) * uint64_t(dh_) / uint64_t(sh_), 255));
        a[i] = r.get()[i] - part;
      }
    }
    return true;
  }

  int32_t sh_, dh_;
  size_t n_;
};

// Units of 4 bytes: one 32-bit pixel, or a pair of 16-bit packed pixels.
int32_t ScaleSmooth32(ImageBase* destination, ImageBase* source, int32_t pixelsPerUnit = 1) {
  ImageLock d(destination), s(source);
  if (!d.pixels() || !s.pixels()) return 0;
  int32_t su = std::max(source->width / pixelsPerUnit, 1), du = std::max(destination->width / pixelsPerUnit, 1);
  HorizontalPass h(su, du, 4);
  VerticalWalk v(source->height, destination->height, size_t(du) * 4);
  bool ok = v.Run([&](int32_t k, uint16_t* out) { h.Run(s.pixels() + size_t(k) * source->pitch, out); },
                  [&](int32_t y) { return d.pixels() + size_t(y) * destination->pitch; });
  return ok ? 1 : 0;
}

// A streaming source that remembers the last row index it asked for.
class StreamedRows {
 public:
  StreamedRows(ScalerRowSource source, void* context, uint8_t** rows) : source_(source), context_(context), rows_(rows) {}
  // A repeated index makes no new call, so the caller must leave the row buffer unchanged between
  // requests.
  void Want(int32_t index) {
    if (index != last_) {
      source_(context_, rows_, index);
      last_ = index;
    }
  }
  // Asks for the last source row even if the scaling skipped it or has just read it. Nearest
  // scaling of 4 rows to 1 reads row 2 alone, then row 3 is requested here.
  void Finish(int32_t sourceHeight) { source_(context_, rows_, sourceHeight - 1); }

 private:
  ScalerRowSource source_;
  void* context_;
  uint8_t** rows_;
  int32_t last_ = -1;
};

// ---- planar scalers ----

struct PlanePlan {
  uint8_t* plane;
  size_t pitch;
  int32_t srcWidth;
  int32_t dstWidth;
  int32_t dstRows;
  // Destination row j covers source rows [lo(j), hi(j)).
  double lo(int32_t j) const { return j * ratio * span; }
  // The limit shortens the last chroma row of an odd height. With 6 source rows and 3 destination
  // rows at 4:2:0, ratio and span are 2, so chroma row 0 covers [0, 4) and row 1 covers [4, 6).
  double hi(int32_t j) const { return std::min(double(j + 1) * span, dstFullRows) * ratio; }
  double ratio;       // source rows per destination row
  double span;        // destination rows per plane row (2 for 4:2:0 chroma)
  double dstFullRows; // destination rows of the picture
};

// Reads the chroma layout from the destination's depth: below 24 bits chroma is half as wide,
// below 16 also half as high. ratio counts picture rows for chroma too, since the source delivers
// a chroma row with every luma row.
std::vector<PlanePlan> PlanPlanes(int32_t sw, int32_t sh, PlanarYuvImage* d) {
  bool halfWidth = d->bitsPerPixel < 24;
  bool halfRows = d->bitsPerPixel < 16;
  double ratio = double(sh) / d->height;
  std::vector<PlanePlan> plans;
  plans.push_back({d->YPlane(), d->yPitch, sw, d->width, d->height, ratio, 1.0, double(d->height)});
  int32_t csw = halfWidth ? (sw + 1) / 2 : sw;
  int32_t rows = d->ChromaRows();
  double span = halfRows ? 2.0 : 1.0;
  plans.push_back({d->CbPlane(), d->cbPitch, csw, d->ChromaWidth(), rows, ratio, span, double(d->height)});
  plans.push_back({d->CrPlane(), d->crPitch, csw, d->ChromaWidth(), rows, ratio, span, double(d->height)});
  return plans;
}

// Area average of one row in double precision.
void AverageRow(const uint8_t* src, int32_t sw, double* out, int32_t dw) {
  double r = double(sw) / dw;
  for (int32_t x = 0; x < dw; ++x) {
    double lo = x * r, hi = (x + 1) * r, sum = 0;
    for (int32_t k = int32_t(lo); k < sw && k < hi; ++k) sum += src[k] * (std::min(hi, k + 1.0) - std::max(lo, double(k)));
    out[x] = sum / r;
  }
}

// Rounds to nearest and limits first, because converting an out-of-range double to a byte is
// undefined.
uint8_t RoundSample(double v) { return v < 0 ? 0 : v > 254.5 ? 255 : uint8_t(v + 0.5); }

}  // namespace

// Needs equal depths of at least 8 bits, because bytes are moved without conversion. Returns 1
// when the image was scaled and 0 when it was refused.
int32_t ScaleNearest(ImageBase* destination, ImageBase* source) {
  if (!destination || !source || destination->bitsPerPixel != source->bitsPerPixel) return 0;
  int32_t bytes = source->bitsPerPixel / 8;
  if (bytes < 1 || destination->kind == kImagePlanar || source->kind == kImagePlanar) return 0;
  ImageLock d(destination), s(source);
  if (!d.pixels() || !s.pixels()) return 0;
  std::vector<size_t> columns = NearestColumnMap(source->width, destination->width, bytes);
  size_t rowLength = size_t(destination->width) * size_t(bytes);
  // No source row is -1, so the first row is always built and the copy from the row above never
  // reaches before the buffer.
  int32_t previous = -1;
  for (int32_t y = 0; y < destination->height; ++y) {
    int32_t sy = NearestRow(source->height, destination->height, y);
    uint8_t* out = d.pixels() + size_t(y) * destination->pitch;
    if (sy == previous) {
      FastCopy(out, out - destination->pitch, rowLength);
      continue;
    }
    const uint8_t* in = s.pixels() + size_t(sy) * source->pitch;
    for (size_t i = 0; i < rowLength; ++i) out[i] = in[columns[i]];
    previous = sy;
  }
  return 1;
}

// Packed 16-bit surfaces of one kind are scaled as pixel pairs; after that only RGB kinds pass.
// Depths other than 32 are converted on the side that needs it: 16 to 32 bits converts the source
// alone, 24 to 24 converts both ways.
int32_t ScaleSmooth(ImageBase* destination, ImageBase* source) {
  if (!destination || !source) return 0;
  bool packed = (destination->kind == kImagePackedSurface || destination->kind == kImagePackedSurfaceAlt) &&
                destination->kind == source->kind && destination->bitsPerPixel == 16 && source->bitsPerPixel == 16;
  // A width below 2 has no whole pair; such a packed image falls through to the RGB test.
  if (packed && destination->width >= 2 && source->width >= 2) return ScaleSmooth32(destination, source, 2);
  if (!IsRgbKind(destination) || !IsRgbKind(source)) return 0;
  if (destination->bitsPerPixel == 32 && source->bitsPerPixel == 32) return ScaleSmooth32(destination, source);
  // Other depths go through 32-bit temporaries; 8- and 16-bit destinations
  // have no conversion back and are refused.
  if (destination->bitsPerPixel != 24 && destination->bitsPerPixel != 32) return 0;
  MemoryImage dst32(destination->width, destination->height, 32, 0);
  MemoryImage src32(source->width, source->height, 32, 0);
  ImageBase* src = source;
  if (source->bitsPerPixel != 32) {
    if (!ConvertImageDepth(&src32, source)) return 0;
    src = &src32;
  }
  // A 32-bit destination is written directly, so the temporary and the conversion back serve
  // 24-bit ones.
  ImageBase* dst = destination->bitsPerPixel == 32 ? destination : &dst32;
  if (!ScaleSmooth32(dst, src)) return 0;
  return dst == destination ? 1 : ConvertImageDepth(destination, dst);
}

// The accepted depths depend on the level too: 8 bits to 8 bits works through ScaleNearest, while
// ScaleSmooth refuses it.
int32_t ScaleImageSmooth(ImageBase* destination, ImageBase* source) {
  return CpuLevel().Level == kCpuPlain ? ScaleNearest(destination, source) : ScaleSmooth(destination, source);
}

// The streamed form of ScaleNearest, holding a single source row. Source pixels must arrive in the
// destination's depth. Unusable sizes or a failed allocation return without calling the source.
void ScaleNearestStreaming(int32_t sw, int32_t sh, ImageBase* destination, ScalerRowSource source, void* context) {
  int32_t bytes = destination->bitsPerPixel / 8;
  if (sw < 1 || sh < 1 || bytes < 1) return;
  ImageLock d(destination);
  if (!d.pixels()) return;
  AlignedBuffer<uint8_t> row = AllocZeroed<uint8_t>(RoundUp(size_t(sw) * size_t(bytes), 4) + 16);
  if (!row) return;
  uint8_t* rows[1] = {row.get()};
  StreamedRows input(source, context, rows);
  std::vector<size_t> columns = NearestColumnMap(sw, destination->width, bytes);
  size_t rowLength = size_t(destination->width) * size_t(bytes);
  int32_t previous = -1;
  for (int32_t y = 0; y < destination->height; ++y) {
    int32_t sy = NearestRow(sh, destination->height, y);
    uint8_t* out = d.pixels() + size_t(y) * destination->pitch;
    if (sy == previous) {
      FastCopy(out, out - destination->pitch, rowLength);
      continue;
    }
    input.Want(sy);
    for (size_t i = 0; i < rowLength; ++i) out[i] = row.get()[columns[i]];
    previous = sy;
  }
  input.Finish(sh);
}

// The throws of 0 just lead to the handler, which turns every failure, including an exception from
// the row source, into EMyInternalError.
void ScaleSmoothStreaming(int32_t sw, int32_t sh, ImageBase* destination, ScalerRowSource source, void* context) {
  try {
    if (sw < 1 || sh < 1 || destination->bitsPerPixel != 32) throw 0;
    ImageLock d(destination);
    if (!d.pixels()) throw 0;
    AlignedBuffer<uint8_t> row = AllocZeroed<uint8_t>(size_t(sw) * 4 + 16);
    if (!row) throw 0;
    uint8_t* rows[1] = {row.get()};
    StreamedRows input(source, context, rows);
    HorizontalPass h(sw, destination->width, 4);
    VerticalWalk v(sh, destination->height, size_t(destination->width) * 4);
    bool ok = v.Run(
        [&](int32_t k, uint16_t* out) {
          // When the walk asks for the last row twice, the bytes already in the row buffer are
          // scaled again.
          input.Want(k);
          h.Run(row.get(), out);
        },
        [&](int32_t y) { return d.pixels() + size_t(y) * destination->pitch; });
    if (!ok) throw 0;
    input.Finish(sh);
  } catch (...) {
    throw EMyInternalError();
  }
}

// Failure differs by level: the nearest form returns quietly, while the smooth form throws and
// takes 32-bit destinations only.
void ScaleImageAlt(int32_t sw, int32_t sh, ImageBase* destination, ScalerRowSource source, void* context) {
  if (CpuLevel().Level == kCpuPlain)
    ScaleNearestStreaming(sw, sh, destination, source, context);
  else
    ScaleSmoothStreaming(sw, sh, destination, source, context);
}

// Reads each source row once and adds it, weighted by overlap, to the destination rows it touches
// in each plane. Just one unfinished sum per plane is kept, so memory does not grow with the
// height.
void ScalePlanarStreamingFloat(int32_t sw, int32_t sh, PlanarYuvImage* destination, ScalerRowSource source,
                               void* context) {
  if (sw < 1 || sh < 1 || !destination->YPlane()) return;
  std::vector<PlanePlan> plans = PlanPlanes(sw, sh, destination);
  std::vector<AlignedBuffer<uint8_t>> inputs;
  uint8_t* rows[3];
  for (int p = 0; p < 3; ++p) {
    inputs.push_back(AllocZeroed<uint8_t>(size_t(plans[size_t(p)].srcWidth) + 16));
    if (!inputs.back()) return;
    rows[p] = inputs.back().get();
  }
  std::vector<std::vector<double>> scaled(3), acc(3);
  // The destination row each plane is filling; the planes advance separately because chroma may
  // have fewer rows.
  std::vector<int32_t> next(3, 0);
  for (int p = 0; p < 3; ++p) {
    scaled[size_t(p)].assign(size_t(plans[size_t(p)].dstWidth), 0.0);
    acc[size_t(p)].assign(size_t(plans[size_t(p)].dstWidth), 0.0);
  }
  for (int32_t k = 0; k < sh; ++k) {
    source(context, rows, k);
    for (size_t p = 0; p < 3; ++p) {
      const PlanePlan& plan = plans[p];
      if (next[p] >= plan.dstRows) continue;
      AverageRow(rows[p], plan.srcWidth, scaled[p].data(), plan.dstWidth);
      // Spread this source row over every destination row it overlaps.
      while (next[p] < plan.dstRows && plan.lo(next[p]) < k + 1) {
        int32_t j = next[p];
        // The height of the overlap between source row k and destination row j. For 3 rows to 2,
        // row 1 gives 0.5 to row 0, finishing it, and then 0.5 to row 1.
        double w = std::min(plan.hi(j), k + 1.0) - std::max(plan.lo(j), double(k));
        if (w > 0)
          for (size_t x = 0; x < scaled[p].size(); ++x) acc[p][x] += w * scaled[p][x];
        // The test for the last source row writes out a sum whose end was rounded slightly past
        // sh, which would otherwise stay unwritten.
        if (plan.hi(j) <= k + 1 || k == sh - 1) {
          double length = plan.hi(j) - plan.lo(j);
          uint8_t* out = plan.plane + size_t(j) * plan.pitch;
          for (size_t x = 0; x < acc[p].size(); ++x) out[x] = RoundSample(acc[p][x] / length);
          std::fill(acc[p].begin(), acc[p].end(), 0.0);
          ++next[p];
        } else {
          // Row j reaches into the next source row, so its sum stays open until that row arrives.
          break;
        }
      }
    }
  }
  // Ends with one more request for the last row, as StreamedRows::Finish does.
  source(context, rows, sh - 1);
}

void ScalePlanarStreamingFixed(int32_t sw, int32_t sh, PlanarYuvImage* destination, ScalerRowSource source,
                               void* context) {
  if (sw < 1 || sh < 1 || !destination->YPlane()) return;
  // The fixed-point walk only reduces; an enlargement takes the other form.
  if (sh < destination->height || sw < destination->width)
    return ScalePlanarStreamingFloat(sw, sh, destination, source, context);
  std::vector<PlanePlan> plans = PlanPlanes(sw, sh, destination);
  // All source rows of the three planes, scaled horizontally eight at a time
  // as they arrive, are kept per plane; then each plane walks vertically.
  std::vector<AlignedBuffer<uint8_t>> inputs;
  uint8_t* rows[3];
  for (size_t p = 0; p < 3; ++p) {
    inputs.push_back(AllocZeroed<uint8_t>(size_t(plans[p].srcWidth) + 16));
    if (!inputs.back()) return;
    rows[p] = inputs.back().get();
  }
  std::vector<std::vector<uint16_t>> scaled(3);
  std::vector<size_t> stride(3);
  for (size_t p = 0; p < 3; ++p) {
    // Must equal the padded length in VerticalWalk::Run, because the fetch below copies a whole
    // stride into the walk's buffer.
    stride[p] = Blocks(size_t(plans[p].dstWidth)) * 4 + 8;
    // Memory grows with the source height, unlike in the floating-point form.
    scaled[p].assign(stride[p] * size_t(sh), 0);
  }
  for (int32_t k = 0; k < sh; ++k) {
    source(context, rows, k);
    for (size_t p = 0; p < 3; ++p)
      HorizontalPass(plans[p].srcWidth, plans[p].dstWidth, 1).Run(rows[p], scaled[p].data() + stride[p] * size_t(k));
  }
  source(context, rows, sh - 1);
  for (size_t p = 0; p < 3; ++p) {
    const PlanePlan& plan = plans[p];
    // Each plane is reduced from sh rows, chroma too, as a chroma row was stored for every picture
    // row: 6 source rows to 2 chroma rows average 3 each.
    VerticalWalk v(sh, plan.dstRows, size_t(plan.dstWidth));
    v.Run(
        [&](int32_t k, uint16_t* out) {
          const uint16_t* in = scaled[p].data() + stride[p] * size_t(k);
          std::copy(in, in + stride[p], out);
        },
        [&](int32_t y) { return plan.plane + size_t(y) * plan.pitch; });
  }
}

// MMX and plain levels both take the floating-point form.
void ScalePlanarStreaming(int32_t sw, int32_t sh, PlanarYuvImage* destination, ScalerRowSource source,
                          void* context) {
  if (CpuLevel().Level == kCpuSse2)
    ScalePlanarStreamingFixed(sw, sh, destination, source, context);
  else
    ScalePlanarStreamingFloat(sw, sh, destination, source, context);
}

namespace {
struct PlanarSourceRows {
  PlanarYuvImage* image;
};
// Halving the index hands out each half-height chroma row twice, once per luma row, as the plans
// expect. A whole pitch is copied per plane, so the row buffers must be at least that long.
void PlanarImageRowSource(void* context, uint8_t** rows, int32_t index) {
  auto* s = static_cast<PlanarSourceRows*>(context)->image;
  int32_t chromaRow = s->bitsPerPixel < 16 ? index / 2 : index;
  std::copy(s->YPlane() + size_t(index) * s->yPitch, s->YPlane() + size_t(index) * s->yPitch + s->yPitch, rows[0]);
  std::copy(s->CbPlane() + size_t(chromaRow) * s->cbPitch, s->CbPlane() + size_t(chromaRow + 1) * s->cbPitch, rows[1]);
  std::copy(s->CrPlane() + size_t(chromaRow) * s->crPitch, s->CrPlane() + size_t(chromaRow + 1) * s->crPitch, rows[2]);
}
}  // namespace

int32_t ScalePlanarImage(PlanarYuvImage* destination, PlanarYuvImage* source) {
  // Both images need allocated planes, since the row source and the scalers compute addresses from
  // them.
  if (!destination || !source || !destination->YPlane() || !source->YPlane()) return 0;
  // The source's chroma must be laid out as the destination expects.
  if ((source->bitsPerPixel < 24) != (destination->bitsPerPixel < 24)) return 0;
  // The context may live on the stack because the rows are all requested before the call returns.
  PlanarSourceRows ctx{source};
  ScalePlanarStreaming(source->width, source->height, destination, PlanarImageRowSource, &ctx);
  return 1;
}
