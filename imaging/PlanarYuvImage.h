// Three Y'CbCr planes in one aligned block: Y, then Cb, then Cr.
#pragma once

#include "imaging/ImageBase.h"

// 2 grey (Y with neutral 4:2:0 chroma), 3 4:2:0, 5 4:2:2, 6 4:4:4.
enum PlanarFormat : int32_t { kPlanarGrey = 2, kPlanar420 = 3, kPlanar422 = 5, kPlanar444 = 6 };

class PlanarYuvImage : public ImageBase {
 public:
  // Subsampled chroma planes are (width + 1) / 2 samples wide and, for 4:2:0
  // and grey, (height + 1) / 2 rows high, so odd sizes keep their last column
  // and row. A failed allocation (or a size past the pixel limit) leaves the
  // block null.
  PlanarYuvImage(int32_t width, int32_t height, int32_t format);
  ~PlanarYuvImage() override;

  HRESULT Lock(uint8_t** pixels) override;
  HRESULT Unlock() override { return S_OK; }
  void Clear() override;

  void ResetRows();
  // Advances the row cursor; false once every row has been visited.
  bool NextRow();
  void ResetChroma();

  int32_t format() const { return format_; }
  // Width and rows of one chroma plane.
  int32_t ChromaWidth() const { return int32_t(cbPitch); }
  int32_t ChromaRows() const;
  uint8_t* YPlane() const { return block_; }
  uint8_t* CbPlane() const { return block_ ? block_ + ySize : nullptr; }
  uint8_t* CrPlane() const { return block_ ? block_ + ySize + cbSize : nullptr; }

  size_t ySize = 0, cbSize = 0, crSize = 0;
  size_t yPitch = 0, cbPitch = 0, crPitch = 0;
  int32_t rowCounter = 0;
  uint8_t* yRow = nullptr;
  uint8_t* cbRow = nullptr;
  uint8_t* crRow = nullptr;

 private:
  uint8_t* block_ = nullptr;
  int32_t format_;
};
