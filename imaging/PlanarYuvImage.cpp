/*
 * Lays out three planes in one allocation and walks them row by row. The constructor settles
 * depth, plane sizes and pitches, which the other methods rely on; a bitsPerPixel below 16 stands
 * for half-height chroma throughout. ResetRows puts the cursors on the first row and NextRow moves
 * them on until the height is reached.
 */
#include "imaging/PlanarYuvImage.h"

#include "imaging/AlignedMemory.h"

PlanarYuvImage::PlanarYuvImage(int32_t w, int32_t h, int32_t format) : format_(format) {
  kind = kImagePlanar;
  width = w;
  height = h;
  switch (format) {
    case kPlanarGrey: bitsPerPixel = 8; break;
    case kPlanar420: bitsPerPixel = 12; break;
    case kPlanar422: bitsPerPixel = 16; break;
    // An unknown format becomes 4:4:4, and format_ is changed with it because the plane sizes
    // below depend on it.
    default: bitsPerPixel = 24; format_ = kPlanar444; break;
  }
  size_t pixels = CheckedPixelCount(w, h);
  if (!pixels) {
    ResetRows();
    return;
  }
  size_t cw = format_ == kPlanar444 ? size_t(w) : (size_t(w) + 1) / 2;
  size_t ch = bitsPerPixel < 16 ? (size_t(h) + 1) / 2 : size_t(h);
  ySize = RoundUp(pixels, 16);
  cbSize = crSize = format_ == kPlanar444 ? ySize : RoundUp(cw * ch, 16);
  yPitch = rowBytes = pitch = size_t(w);
  cbPitch = crPitch = cw;
  size = ySize + cbSize + crSize;
  block_ = static_cast<uint8_t*>(AlignedAlloc(size, 1));
  if (!block_) size = 0;
  if (block_ && format_ == kPlanarGrey) ResetChroma();
  ResetRows();
}

PlanarYuvImage::~PlanarYuvImage() { AlignedFree(block_); }

int32_t PlanarYuvImage::ChromaRows() const { return bitsPerPixel < 16 ? (height + 1) / 2 : height; }

HRESULT PlanarYuvImage::Lock(uint8_t** out) {
  if (!out) return E_FAIL;
  *out = block_;
  return S_OK;
}

void PlanarYuvImage::Clear() {
  if (!block_) return;
  // Grey clears luma alone, so its chroma keeps the neutral 128.
  if (bitsPerPixel == 8)
    ZeroBytes(block_, ySize);
  else
    ZeroBytes(block_, size);
}

void PlanarYuvImage::ResetRows() {
  rowCounter = 0;
  yRow = block_;
  cbRow = block_ ? block_ + ySize : nullptr;
  crRow = cbRow ? cbRow + cbSize : nullptr;
}

bool PlanarYuvImage::NextRow() {
  if (!block_) return false;
  yRow += yPitch;
  // Two successive rows of a 4:2:0 picture share one chroma row.
  if (!(bitsPerPixel < 16 && rowCounter % 2 == 0)) {
    // Chroma moves on after odd rows only: rows 0 and 1 use chroma row 0, rows 2 and 3 use row 1.
    cbRow += cbPitch;
    crRow += crPitch;
  }
  ++rowCounter;
  return rowCounter < height;
}

void PlanarYuvImage::ResetChroma() {
  if (block_) FillBytes(block_ + ySize, 128, cbSize + crSize);
}
