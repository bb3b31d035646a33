/*
 * Implements a small set of GDI-style bitmap calls on top of the Bitmap class, which holds rows
 * top-down in memory. Bitmaps come either from caller rows or from BMP bytes, where a file's
 * bottom-up rows are flipped on the way in. GetDIBits goes the other way, copying rows unchanged
 * at equal depth or converting them through Pixel. A bitmap handed out by a create or load call
 * belongs to the caller until DeleteObject.
 */
#include "platform/Bitmap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/ByteOrder.h"

namespace {

// 2^27 pixels, which at 32 bits each is 512 MiB of rows.
constexpr int64_t kMaxBitmapPixels = int64_t(1) << 27;

bool DepthSupported(int32_t bpp) {
  return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// Rounds the row's bits up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, so 8 words or
// 32 bytes.
size_t StrideFor(int32_t width, int32_t bpp) { return ((size_t(width) * size_t(bpp) + 31) / 32) * 4; }

// The product is taken in 64 bits, as two large int32_t sides would overflow.
bool SizeOk(int32_t w, int32_t h) { return w > 0 && h > 0 && int64_t(w) * h <= kMaxBitmapPixels; }

}  // namespace

Bitmap::Bitmap(int32_t width, int32_t height, int32_t bpp) : width_(width), height_(height), bitsPerPixel_(bpp) {
  // A refused size or depth leaves bits_ empty, which is what valid() tests; callers must check it
  // before touching rows.
  if (!DepthSupported(bpp) || !SizeOk(width, height)) return;
  stride_ = StrideFor(width, bpp);
  bits_.assign(stride_ * size_t(height), 0);
  if (bpp <= 8) colors_.assign(size_t(1) << bpp, RGBQUAD{});
}

// Neither coordinate is checked, so x and y must lie inside the bitmap.
RGBQUAD Bitmap::Pixel(int32_t x, int32_t y) const {
  const uint8_t* row = Row(y);
  RGBQUAD q;
  switch (bitsPerPixel_) {
    case 1:
    case 4:
    case 8: {
      unsigned bpp = unsigned(bitsPerPixel_);
      size_t bit = size_t(x) * bpp;
      // The leftmost pixel sits in the highest bits. With 4 bits and x = 3, bit is 12, so byte 1
      // is read with shift 0, its low half.
      unsigned shift = 8 - bpp - unsigned(bit % 8);
      unsigned index = (row[bit / 8] >> shift) & ((1u << bpp) - 1);
      // colors() lets callers resize the table, so an index may lie beyond it; such a pixel comes
      // out black.
      return index < colors_.size() ? colors_[index] : q;
    }
    case 16: {
      uint16_t v = bytes::GetLe16(row + 2 * size_t(x));
      // Repeats the top bits in the low ones so that the full range is reached: 31 becomes 248 | 7
      // = 255, and 0 stays 0.
      auto expand = [](unsigned c) { return uint8_t(c << 3 | c >> 2); };
      q.rgbRed = expand((v >> 10) & 31);
      q.rgbGreen = expand((v >> 5) & 31);
      q.rgbBlue = expand(v & 31);
      return q;
    }
    default: {
      const uint8_t* p = row + size_t(x) * size_t(bitsPerPixel_ / 8);
      q.rgbBlue = p[0];
      q.rgbGreen = p[1];
      q.rgbRed = p[2];
      return q;
    }
  }
}

HBITMAP CreateDibBitmap(int32_t width, int32_t height, int32_t bpp, const void* rows, size_t pitch,
                        const RGBQUAD* colors, int colorCount) {
  auto* b = new Bitmap(width, height, bpp);
  if (!b->valid()) {
    delete b;
    return nullptr;
  }
  if (rows) {
    if (!pitch) pitch = b->stride();
    // A pitch wider than the stride skips the surplus source bytes; a narrower one leaves the end
    // of the row zero.
    size_t n = std::min(pitch, b->stride());
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(b->Row(y), static_cast<const uint8_t*>(rows) + size_t(y) * pitch, n);
  }
  // Surplus colours are ignored and missing ones stay zero. Above 8 bits the table is empty, so
  // nothing is copied.
  for (int i = 0; colors && i < colorCount && size_t(i) < b->colors().size(); ++i) b->colors()[size_t(i)] = colors[i];
  return b;
}

HBITMAP LoadBitmapBytes(const uint8_t* data, size_t size) {
  // BITMAPFILEHEADER (14 bytes) then at least a 40-byte BITMAPINFOHEADER.
  if (!data || size < 54 || data[0] != 'B' || data[1] != 'M') return nullptr;
  uint32_t bitsOffset = bytes::GetLe32(data + 10);
  uint32_t headerSize = bytes::GetLe32(data + 14);
  if (headerSize < 40 || headerSize > size - 14) return nullptr;
  const uint8_t* h = data + 14;
  int32_t w = int32_t(bytes::GetLe32(h + 4));
  int32_t rawH = int32_t(bytes::GetLe32(h + 8));
  uint16_t planes = bytes::GetLe16(h + 12);
  uint16_t bpp = bytes::GetLe16(h + 14);
  uint32_t compression = bytes::GetLe32(h + 16);
  uint32_t clrUsed = bytes::GetLe32(h + 32);
  if (planes != 1 || compression != BI_RGB || !DepthSupported(bpp)) return nullptr;
  // This value has no positive counterpart in int32_t, so negating it below would overflow.
  if (rawH == std::numeric_limits<int32_t>::min()) return nullptr;
  bool topDown = rawH < 0;
  int32_t height = topDown ? -rawH : rawH;
  if (!SizeOk(w, height)) return nullptr;
  // The rows must be in the file before any room is made for them: a short
  // file claiming a large picture allocates nothing.
  size_t stride = StrideFor(w, bpp);
  // The offset is tested first, because size - bitsOffset would wrap around if it were larger than
  // size.
  if (bitsOffset > size || stride * size_t(height) > size - bitsOffset) return nullptr;
  auto b = std::make_unique<Bitmap>(w, height, bpp);
  if (!b->valid()) return nullptr;
  if (bpp <= 8) {
    size_t maxColors = size_t(1) << bpp;
    // A count of 0 or one too large means the full table. With 8 bits and clrUsed = 16, 16 entries
    // are read and the other 240 stay zero.
    size_t n = clrUsed && clrUsed < maxColors ? clrUsed : maxColors;
    size_t tableOffset = 14 + size_t(headerSize);
    if (tableOffset + 4 * n > size) return nullptr;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* q = data + tableOffset + 4 * i;
      b->colors()[i] = RGBQUAD{q[0], q[1], q[2], 0};
    }
  }
  for (int32_t y = 0; y < height; ++y) {
    // In a bottom-up file of height 3, picture row 0 is file row 2.
    int32_t fileRow = topDown ? y : height - 1 - y;
    std::memcpy(b->Row(y), data + bitsOffset + size_t(fileRow) * stride, stride);
  }
  return b.release();
}

HBITMAP LoadBitmapFile(const char* path) {
  if (!path) return nullptr;
  FILE* f = std::fopen(path, "rb");
  if (!f) return nullptr;
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    data.insert(data.end(), chunk, chunk + n);
    // Reading stops soon after 1 GiB; what has been read is still parsed.
    if (data.size() > (size_t(1) << 30)) break;
  }
  std::fclose(f);
  return LoadBitmapBytes(data.data(), data.size());
}

int32_t DeleteObject(HBITMAP bitmap) {
  if (!bitmap) return 0;
  delete bitmap;
  return 1;
}

int32_t GetObjectA(HBITMAP bitmap, int32_t size, void* out) {
  if (!bitmap || !out || size < int32_t(sizeof(BITMAP))) return 0;
  BITMAP bm;
  bm.bmWidth = bitmap->width();
  bm.bmHeight = bitmap->height();
  bm.bmWidthBytes = int32_t(bitmap->stride());
  bm.bmPlanes = 1;
  bm.bmBitsPixel = uint16_t(bitmap->bitsPerPixel());
  std::memcpy(out, &bm, sizeof bm);
  return int32_t(sizeof bm);
}

HDC GetDC(void*) {
  // Only the address matters, as a non-null handle; GetDIBits ignores its HDC.
  static int screen;
  return &screen;
}

int32_t ReleaseDC(void*, HDC) { return 1; }

int32_t GetDIBits(HDC, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits, BITMAPINFO* info,
                  uint32_t usage) {
  if (!bitmap || !info || usage != DIB_RGB_COLORS) return 0;
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < 40 || h.biCompression != BI_RGB || h.biPlanes != 1) return 0;
  int32_t bpp = h.biBitCount;
  // There is no scaling or cropping: width and absolute height must equal the bitmap's.
  if (h.biWidth != bitmap->width() || h.biHeight == std::numeric_limits<int32_t>::min()) return 0;
  bool topDown = h.biHeight < 0;
  int32_t height = topDown ? -h.biHeight : h.biHeight;
  if (height != bitmap->height()) return 0;
  // Indexed output only from a bitmap of that same depth (no palette matching).
  bool sameDepth = bpp == bitmap->bitsPerPixel();
  if (!(sameDepth || bpp == 24 || bpp == 32)) return 0;
  size_t stride = StrideFor(bitmap->width(), bpp);
  // The size covers the full picture, even when fewer lines are requested.
  h.biSizeImage = uint32_t(stride * size_t(height));
  if (!bits) return int32_t(height);
  if (start >= uint32_t(height)) return 0;
  // Written as a subtraction so that start + lines cannot overflow.
  if (lines > uint32_t(height) - start) lines = uint32_t(height) - start;
  if (bpp <= 8) {
    const auto& c = bitmap->colors();
    // All 256 entries are written whatever the depth, so info must have room for the whole table.
    for (size_t i = 0; i < 256; ++i) info->bmiColors[i] = i < c.size() ? c[i] : RGBQUAD{};
  }
  auto* out = static_cast<uint8_t*>(bits);
  for (uint32_t i = 0; i < lines; ++i) {
    // Scan line start + i counted from the bottom of the picture.
    int32_t srcY = bitmap->height() - 1 - int32_t(start + i);
    uint8_t* dst = out + size_t(topDown ? int32_t(height - 1 - int32_t(start + i)) : int32_t(i)) * stride;
    if (sameDepth) {
      // Width and depth match here, so stride equals the bitmap's own and whole rows can be
      // copied.
      std::memcpy(dst, bitmap->Row(srcY), stride);
      continue;
    }
    size_t bytesPer = size_t(bpp / 8);
    for (int32_t x = 0; x < bitmap->width(); ++x) {
      RGBQUAD q = bitmap->Pixel(x, srcY);
      uint8_t* p = dst + size_t(x) * bytesPer;
      p[0] = q.rgbBlue;
      p[1] = q.rgbGreen;
      p[2] = q.rgbRed;
      if (bytesPer == 4) p[3] = 0;
    }
  }
  return int32_t(lines);
}
