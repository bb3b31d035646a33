// Our own device-independent bitmap object behind HBITMAP, with the few GDI
// calls the imaging library and the hosts use: create, load from a BMP file,
// GetObjectA, GetDIBits, DeleteObject.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct RGBQUAD {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
};

struct BITMAPINFOHEADER {
  uint32_t biSize = 0;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // negative: top-down rows
  uint16_t biPlanes = 0;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

// The header with room for a full colour table.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[256];
};

struct BITMAP {
  int32_t bmType = 0;
  int32_t bmWidth = 0;
  int32_t bmHeight = 0;
  int32_t bmWidthBytes = 0;
  uint16_t bmPlanes = 0;
  uint16_t bmBitsPixel = 0;
  void* bmBits = nullptr;
};

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t DIB_RGB_COLORS = 0;

// A bitmap: rows top-down, each padded to 4 bytes, depth 1, 4, 8, 16 (5-5-5),
// 24 or 32, with a colour table for 8 bits or fewer.
class Bitmap {
 public:
  Bitmap(int32_t width, int32_t height, int32_t bitsPerPixel);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t bitsPerPixel() const { return bitsPerPixel_; }
  size_t stride() const { return stride_; }
  uint8_t* Row(int32_t y) { return bits_.data() + size_t(y) * stride_; }
  const uint8_t* Row(int32_t y) const { return bits_.data() + size_t(y) * stride_; }
  std::vector<RGBQUAD>& colors() { return colors_; }
  const std::vector<RGBQUAD>& colors() const { return colors_; }
  bool valid() const { return !bits_.empty(); }
  // Blue, green, red of pixel (x, y).
  RGBQUAD Pixel(int32_t x, int32_t y) const;

 private:
  int32_t width_;
  int32_t height_;
  int32_t bitsPerPixel_;
  size_t stride_ = 0;
  std::vector<uint8_t> bits_;
  std::vector<RGBQUAD> colors_;
};

using HBITMAP = Bitmap*;
using HDC = void*;
using HGDIOBJ = void*;

// A bitmap of the given size and depth; rows copied from topDownRows (pitch
// apart) when given, else zero. Null for an unsupported depth or size.
HBITMAP CreateDibBitmap(int32_t width, int32_t height, int32_t bitsPerPixel, const void* topDownRows = nullptr,
                        size_t pitch = 0, const RGBQUAD* colors = nullptr, int colorCount = 0);
// A BMP file (BI_RGB, 1 to 32 bits, bottom-up or top-down); null when it
// cannot be read or is damaged.
HBITMAP LoadBitmapFile(const char* path);
HBITMAP LoadBitmapBytes(const uint8_t* data, size_t size);
int32_t DeleteObject(HBITMAP bitmap);
// Fills a BITMAP; returns the bytes written or 0.
int32_t GetObjectA(HBITMAP bitmap, int32_t size, void* out);
HDC GetDC(void* window);
int32_t ReleaseDC(void* window, HDC dc);
// Copies lines of the bitmap into bits in the header's depth and direction
// (negative height: top-down); writes the colour table for 8 bits or fewer.
// Returns the lines copied, 0 on failure. A null bits pointer only fills the
// header's image size.
int32_t GetDIBits(HDC dc, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits, BITMAPINFO* info,
                  uint32_t usage);
