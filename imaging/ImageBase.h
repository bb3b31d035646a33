// The abstract picture that every imaging routine reads through: kind,
// geometry, Lock and Unlock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ComBase.h"

// 0 RGB or 8-bit in memory, 1 RGB surface, 2 planar Y'CbCr, 3 and 4 packed
// Y0 Cb Y1 Cr surfaces, 5 a further Y'CbCr surface kind.
enum ImageKind : int32_t {
  kImageMemory = 0,
  kImageRgbSurface = 1,
  kImagePlanar = 2,
  kImagePackedSurface = 3,
  kImagePackedSurfaceAlt = 4,
  kImageYuvSurface = 5,
};

// Largest picture the library allocates (pixels); larger sizes are refused
// rather than allowed to wrap the byte counts.
constexpr uint64_t kMaxImagePixels = uint64_t(1) << 27;

// a * b, or 0 when either is 0 or the product passes the pixel limit.
inline size_t CheckedPixelCount(int64_t width, int64_t height) {
  if (width < 1 || height < 1) return 0;
  uint64_t n = uint64_t(width) * uint64_t(height);
  return n > kMaxImagePixels || width > int64_t(kMaxImagePixels) || height > int64_t(kMaxImagePixels) ? 0 : size_t(n);
}

inline size_t RoundUp(size_t v, size_t n) { return (v + n - 1) / n * n; }

class ImageBase {
 public:
  virtual ~ImageBase() = default;
  // First byte of row 0 (rows are top-down, pitch apart); 0 on success.
  virtual HRESULT Lock(uint8_t** pixels) = 0;
  virtual HRESULT Unlock() = 0;
  virtual void Clear() = 0;

  int32_t kind = kImageMemory;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  size_t rowBytes = 0;  // one row's pixel bytes raised to a multiple of 4
  size_t pitch = 0;     // distance between rows in the pixel buffer
  size_t size = 0;      // bytes of the pixel buffer (a view: row bytes x height)
  bool isView = false;

 protected:
  ImageBase() = default;
  ImageBase(const ImageBase&) = delete;
  ImageBase& operator=(const ImageBase&) = delete;
};

// Lock/Unlock pairing for one scope; pixels() is null when the lock failed.
class ImageLock {
 public:
  explicit ImageLock(ImageBase* image) : image_(image) {
    if (image_ && FAILED(image_->Lock(&pixels_))) pixels_ = nullptr;
  }
  ~ImageLock() {
    if (image_) image_->Unlock();
  }
  ImageLock(const ImageLock&) = delete;
  ImageLock& operator=(const ImageLock&) = delete;
  uint8_t* pixels() const { return pixels_; }

 private:
  ImageBase* image_;
  uint8_t* pixels_ = nullptr;
};
