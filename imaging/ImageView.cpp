/*
 * Presents a rectangle of a parent image as an image of its own. The constructor clamps the
 * rectangle and turns its corner into a byte offset; Lock adds that offset to the parent's pixels,
 * and rows are stepped with the parent's pitch.
 */
#include "imaging/ImageView.h"

#include <algorithm>

ImageView::ImageView(ImageBase* parent, const ImageRect* rect) : parent_(parent) {
  isView = true;
  kind = parent->kind;
  bitsPerPixel = parent->bitsPerPixel;
  pitch = parent->pitch;
  rect_ = rect ? *rect : ImageRect{0, 0, parent->width, parent->height};
  // A rectangle outside the parent would make the view read past its buffer:
  // keep it inside.
  rect_.left = std::clamp(rect_.left, 0, std::max(parent->width - 1, 0));
  rect_.top = std::clamp(rect_.top, 0, std::max(parent->height - 1, 0));
  rect_.right = std::clamp(rect_.right, rect_.left, parent->width);
  rect_.bottom = std::clamp(rect_.bottom, rect_.top, parent->height);
  // At 32 bits, left 10 and top 2 with a pitch of 400 give 40 + 800 = 840.
  offset_ = size_t(rect_.left) * size_t(bitsPerPixel / 8) + size_t(rect_.top) * parent->pitch;
  width = std::max(rect_.right - rect_.left, 1);
  height = std::max(rect_.bottom - rect_.top, 1);
  rowBytes = RoundUp(size_t(width) * size_t(bitsPerPixel / 8), 4);
  size = rowBytes * size_t(height);
}

HRESULT ImageView::Lock(uint8_t** out) {
  if (!out) return E_FAIL;
  uint8_t* p = nullptr;
  parent_->Lock(&p);
  if (!p) {
    *out = nullptr;
    return E_FAIL;
  }
  *out = p + offset_;
  return S_OK;
}

HRESULT ImageView::Unlock() {
  parent_->Unlock();
  return S_OK;
}
