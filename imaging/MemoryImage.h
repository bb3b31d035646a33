// An RGB or 8-bit picture in one 16-byte-aligned pixel buffer; also offered
// as the reference-counted IImageBuffer interface.
#pragma once

#include "imaging/ImageBase.h"

constexpr GUID IID_IImageBuffer = MakeGuid("{E69BD884-B25C-4D20-AECA-4F942C7DDE89}");

struct IImageBuffer : IUnknown {
  virtual HRESULT GetSize(int32_t* width, int32_t* height) = 0;
  virtual HRESULT GetBitsPerPixel(int32_t* bitsPerPixel) = 0;
  virtual HRESULT GetRowBytes(uint32_t* rowBytes) = 0;
  virtual HRESULT GetPitch(uint32_t* pitch) = 0;
  virtual HRESULT Lock(uint8_t** pixels) = 0;
  virtual HRESULT Unlock() = 0;

 protected:
  ~IImageBuffer() = default;
};

class MemoryImage : public ImageBase, public IImageBuffer {
 public:
  // bitsPerPixel 8, 16, 24 or 32. A size past the pixel limit, a side below 1
  // or another depth leaves the buffer null, which Lock reports as a null pointer.
  MemoryImage(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t align16);
  ~MemoryImage() override;

  HRESULT Lock(uint8_t** pixels) override;
  HRESULT Unlock() override { return S_OK; }
  void Clear() override;

  // 256 entries of red, green, blue, unused; present for 8 bits per pixel.
  uint8_t* palette() const { return palette_; }

  // IImageBuffer. The count starts at 0: the last Release deletes the image.
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetSize(int32_t* width, int32_t* height) override;
  HRESULT GetBitsPerPixel(int32_t* bitsPerPixel) override;
  HRESULT GetRowBytes(uint32_t* rowBytes) override;
  HRESULT GetPitch(uint32_t* pitch) override;

 private:
  std::atomic<int32_t> refCount_{0};
  uint8_t* pixels_ = nullptr;
  int32_t ownsPixels_ = 1;
  uint8_t* palette_ = nullptr;
};
