// A rectangle of another image; owns nothing, its parent outlives it.
#pragma once

#include "imaging/ImageBase.h"
#include "imaging/ImageRect.h"

class ImageView : public ImageBase {
 public:
  // A null rectangle shows the whole parent. Width and height are at least 1.
  ImageView(ImageBase* parent, const ImageRect* rect);

  HRESULT Lock(uint8_t** pixels) override;
  HRESULT Unlock() override;
  void Clear() override {}

  size_t offset() const { return offset_; }
  const ImageRect& rect() const { return rect_; }
  ImageBase* parent() const { return parent_; }

 private:
  size_t offset_ = 0;
  ImageRect rect_;
  ImageBase* parent_;
};
