/*
 * Keeps a picture in one pixel buffer sized by the constructor and exposes it both as an ImageBase
 * and as a reference-counted interface. Lock hands out the buffer pointer itself, so it is valid
 * only while the image lives. The getters skip any null output argument.
 */
#include "imaging/MemoryImage.h"

#include "imaging/AlignedMemory.h"

MemoryImage::MemoryImage(int32_t w, int32_t h, int32_t bpp, int32_t align16) {
  kind = kImageMemory;
  width = w;
  height = h;
  bitsPerPixel = bpp;
  size_t pixelsCount = CheckedPixelCount(w, h);
  bool depthOk = bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
  if (pixelsCount && depthOk) {
    // Rows are padded to 4 bytes, and to 16 on request. Six 24-bit pixels take 18 bytes, so
    // rowBytes is 20 and the pitch is 20 or 32.
    rowBytes = RoundUp(size_t(bpp / 8) * size_t(w), 4);
    pitch = align16 ? RoundUp(rowBytes, 16) : rowBytes;
    size = pitch * size_t(h);
    pixels_ = static_cast<uint8_t*>(AlignedAlloc(size, 1));
    if (!pixels_) size = 0;
  }
  if (bpp <= 8) palette_ = static_cast<uint8_t*>(AlignedAlloc(1024, 1));
}

MemoryImage::~MemoryImage() {
  if (ownsPixels_) AlignedFree(pixels_);
  AlignedFree(palette_);
}

HRESULT MemoryImage::Lock(uint8_t** out) {
  if (!out) return E_FAIL;
  *out = pixels_;
  return S_OK;
}

void MemoryImage::Clear() {
  if (pixels_) ZeroBytes(pixels_, size);
}

HRESULT MemoryImage::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IImageBuffer) {
    *out = static_cast<IImageBuffer*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG MemoryImage::AddRef() { return ULONG(++refCount_); }

ULONG MemoryImage::Release() {
  // The local copy matters: after delete this no member may be read.
  int32_t n = --refCount_;
  if (n == 0) {
    delete this;
    return 0;
  }
  return ULONG(n);
}

HRESULT MemoryImage::GetSize(int32_t* w, int32_t* h) {
  if (w) *w = width;
  if (h) *h = height;
  return S_OK;
}

HRESULT MemoryImage::GetBitsPerPixel(int32_t* bpp) {
  if (bpp) *bpp = bitsPerPixel;
  return S_OK;
}

HRESULT MemoryImage::GetRowBytes(uint32_t* out) {
  if (out) *out = uint32_t(rowBytes);
  return S_OK;
}

HRESULT MemoryImage::GetPitch(uint32_t* out) {
  if (out) *out = uint32_t(pitch);
  return S_OK;
}
