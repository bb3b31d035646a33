/*
 * Moves pixels between images of different kinds, depths and sizes, and computes the rectangles
 * that fit one picture into another. CopyImage is the general entry: it resolves views to their
 * parents, then takes the first route that applies, from a surface blit through a same-size
 * conversion or paste to a smooth scale, with temporary images where depths differ. The paste
 * functions clip to the destination; the row copy under them does not.
 */
#include "imaging/ImageCopy.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/AlignedMemory.h"
#include "imaging/CpuLevel.h"
#include "imaging/DepthConversion.h"
#include "imaging/ImageView.h"
#include "imaging/MemoryImage.h"
#include "imaging/PlanarYuvImage.h"
#include "imaging/Scalers.h"
#include "imaging/SurfaceImage.h"
#include "imaging/SurfaceOps.h"

void FillBitmapInfoHeader(const ImageBase* image, BITMAPINFOHEADER* h) {
  *h = BITMAPINFOHEADER{};
  h->biSize = 40;
  h->biWidth = image->width;
  h->biHeight = -image->height;  // top-down
  h->biPlanes = 1;
  h->biBitCount = uint16_t(image->bitsPerPixel);
  h->biCompression = BI_RGB;
  h->biSizeImage = uint32_t(image->size);
  h->biXPelsPerMeter = h->biYPelsPerMeter = 7874;  // 200 pixels per inch
  h->biClrUsed = image->bitsPerPixel <= 8 ? 256 : 0;
}

MemoryImage* ImageFromBitmap(HBITMAP bitmap) {
  if (!bitmap) return nullptr;
  BITMAP bm;
  if (GetObjectA(bitmap, int32_t(sizeof bm), &bm) == 0) return nullptr;
  // Fewer than 8 bits per pixel has no byte layout here, and 16-bit pixels
  // have no conversion to any other depth: capture those at 32 bits.
  int32_t depth = bm.bmBitsPixel < 8 || bm.bmBitsPixel == 16 ? 32 : bm.bmBitsPixel;
  if (depth != 8 && depth != 16 && depth != 24 && depth != 32) return nullptr;
  auto image = std::make_unique<MemoryImage>(bm.bmWidth, bm.bmHeight, depth, 0);
  // Declared after image, so on an early return the pixels are unlocked before the image is
  // deleted. On success release() gives up ownership without deleting, and the unlock still finds
  // a live object.
  ImageLock lock(image.get());
  if (!lock.pixels()) return nullptr;
  BITMAPINFO info{};
  FillBitmapInfoHeader(image.get(), &info.bmiHeader);
  HDC dc = GetDC(nullptr);
  int32_t lines = GetDIBits(dc, bitmap, 0, uint32_t(bm.bmHeight), lock.pixels(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  // A capture that did not fill every row is a failure, not a picture.
  if (lines != bm.bmHeight) return nullptr;
  if (depth == 8 && image->palette()) {
    for (int i = 0; i < 256; ++i) {
      image->palette()[4 * i] = info.bmiColors[i].rgbRed;
      image->palette()[4 * i + 1] = info.bmiColors[i].rgbGreen;
      image->palette()[4 * i + 2] = info.bmiColors[i].rgbBlue;
      image->palette()[4 * i + 3] = 0;
    }
  }
  return image.release();
}

// Places a block at (x, y) of the destination without clipping. A source pitch of 0 means packed
// rows: 5 pixels of 3 bytes take 15 bytes, raised to 16, while 1-byte pixels get no padding.
void CopyPixelRows(uint8_t* d, size_t dPitch, int32_t bpp, int32_t x, int32_t y, int32_t width, int32_t rows,
                   const uint8_t* s, size_t sPitch) {
  if (width < 1 || rows < 1) return;
  size_t n = size_t(width) * size_t(bpp);
  if (sPitch == 0) sPitch = bpp == 1 ? n : RoundUp(n, 4);
  uint8_t* out = d + size_t(y) * dPitch + size_t(x) * size_t(bpp);
  for (int32_t r = 0; r < rows; ++r, out += dPitch, s += sPitch) FastCopy(out, s, n);
}

namespace {

// Width and rows of source that fit at (x, y) in destination.
bool ClipPaste(const ImageBase* d, int32_t x, int32_t y, const ImageBase* s, int32_t& w, int32_t& h) {
  // An origin left of or above the destination is refused, not clipped; the right and bottom are
  // cut. At x = 80 in a width of 100, a source 50 wide gives w = 20.
  if (x < 0 || y < 0 || x >= d->width || y >= d->height) return false;
  w = std::min(s->width, d->width - x);
  h = std::min(s->height, d->height - y);
  return w > 0 && h > 0;
}

}  // namespace

int32_t PastePlanarImage(ImageBase* destination, int32_t x, int32_t y, PlanarYuvImage* source) {
  if (destination->kind != kImagePlanar || destination->isView || !source->YPlane()) return 0;
  auto* d = static_cast<PlanarYuvImage*>(destination);
  if (!d->YPlane() || d->bitsPerPixel != source->bitsPerPixel) return 0;
  int32_t w, h;
  if (!ClipPaste(d, x, y, source, w, h)) return 0;
  CopyPixelRows(d->YPlane(), d->yPitch, 1, x, y, w, h, source->YPlane(), source->yPitch);
  if (d->bitsPerPixel == 8) return 1;
  int32_t cx = x, cy = y, cw = w, ch = h;
  // Chroma positions and sizes follow the subsampling: x = 4 and w = 5 become cx = 2 and cw = 3.
  // The bound by ChromaWidth keeps a rounded-up half from running past the destination plane.
  if (d->bitsPerPixel < 24) {
    cx = x / 2;
    cw = std::min((w + 1) / 2, d->ChromaWidth() - cx);
  }
  if (d->bitsPerPixel < 16) {
    cy = y / 2;
    ch = std::min((h + 1) / 2, d->ChromaRows() - cy);
  }
  cw = std::min(cw, source->ChromaWidth());
  ch = std::min(ch, source->ChromaRows());
  CopyPixelRows(d->CbPlane(), d->cbPitch, 1, cx, cy, cw, ch, source->CbPlane(), source->cbPitch);
  CopyPixelRows(d->CrPlane(), d->crPitch, 1, cx, cy, cw, ch, source->CrPlane(), source->crPitch);
  return 1;
}

int32_t PasteImageConverted(ImageBase* destination, int32_t x, int32_t y, ImageBase* source) {
  // Only B, G, R pixels of 3 or 4 bytes convert here.
  int32_t db = destination->bitsPerPixel / 8, sb = source->bitsPerPixel / 8;
  if ((db != 3 && db != 4) || (sb != 3 && sb != 4)) return 0;
  if (destination->kind == kImagePlanar || source->kind == kImagePlanar) return 0;
  int32_t w, h;
  if (!ClipPaste(destination, x, y, source, w, h)) return 0;
  ImageLock d(destination), s(source);
  if (!d.pixels() || !s.pixels()) return 0;
  for (int32_t r = 0; r < h; ++r) {
    uint8_t* out = d.pixels() + size_t(y + r) * destination->pitch + size_t(x) * size_t(db);
    const uint8_t* in = s.pixels() + size_t(r) * source->pitch;
    // Both pointers advance by their own pixel size, so a 4-byte destination keeps its old fourth
    // byte and a 4-byte source has its fourth byte skipped.
    for (int32_t i = 0; i < w; ++i, out += db, in += sb) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    }
  }
  return 1;
}

int32_t PasteImage(ImageBase* destination, int32_t x, int32_t y, ImageBase* source, const ImageRect* sourceRect) {
  std::unique_ptr<ImageView> view;
  if (sourceRect) {
    view = std::make_unique<ImageView>(source, sourceRect);
    source = view.get();
  }
  if (destination->bitsPerPixel != source->bitsPerPixel) return PasteImageConverted(destination, x, y, source);
  if (destination->kind == kImageMemory || destination->kind == kImageRgbSurface) {
    if (source->kind == kImagePlanar) return 0;
    int32_t w, h;
    if (!ClipPaste(destination, x, y, source, w, h)) return 0;
    ImageLock d(destination), s(source);
    if (!d.pixels() || !s.pixels()) return 0;
    CopyPixelRows(d.pixels(), destination->pitch, destination->bitsPerPixel / 8, x, y, w, h, s.pixels(),
                  source->pitch);
    return 1;
  }
  // The cast below needs a real planar object, so a view is refused, and so is a planar source
  // with a sourceRect, which makes one.
  if (source->kind != kImagePlanar || source->isView) return 0;
  return PastePlanarImage(destination, x, y, static_cast<PlanarYuvImage*>(source));
}

void ScaleGrey8(uint8_t* d, int32_t dw, int32_t dh, const uint8_t* s, int32_t sw, int32_t sh, size_t dPitch,
                size_t sPitch) {
  if (dw < 1 || dh < 1 || sw < 1 || sh < 1) return;
  // Steps with the first and last samples aligned, in 14-bit weights. A
  // destination one pixel wide or high samples the first column or row.
  auto stepOf = [](int32_t src, int32_t dst, int32_t& whole, int32_t& fraction) {
    if (dst < 2) {
      whole = 0;
      fraction = 0;
      return;
    }
    // Going from 5 samples to 9 gives whole = 4 / 8 = 0, rem = 4 and fraction = 32768 >> 2 = 8192,
    // half a sample per pixel. The fraction stays below 16384 because rem is less than dst - 1.
    whole = (src - 1) / (dst - 1);
    int32_t rem = (src - 1) % (dst - 1);
    fraction = int32_t(((int64_t(rem) << 16) / (dst - 1)) >> 2);
  };
  int32_t hx, fx, hy, fy;
  stepOf(sw, dw, hx, fx);
  stepOf(sh, dh, hy, fy);
  auto at = [&](int32_t x, int32_t y) {
    return s[size_t(std::min(y, sh - 1)) * sPitch + size_t(std::min(x, sw - 1))];
  };
  int32_t sy = 0, wy0 = 16384, wy1 = 0;
  for (int32_t y = 0; y < dh; ++y) {
    int32_t sx = 0, wx0 = 16384, wx1 = 0;
    uint8_t* out = d + size_t(y) * dPitch;
    for (int32_t x = 0; x < dw; ++x) {
      // Blends across both rows first, then between them. The weights of a pair add up to 16384,
      // so adding 8192 before the shift by 14 rounds to nearest.
      int32_t top = (at(sx, sy) * wx0 + at(sx + 1, sy) * wx1 + 8192) >> 14;
      int32_t bottom = (at(sx, sy + 1) * wx0 + at(sx + 1, sy + 1) * wx1 + 8192) >> 14;
      out[x] = uint8_t(std::clamp((top * wy0 + bottom * wy1 + 8192) >> 14, 0, 255));
      wx0 -= fx;
      wx1 += fx;
      // One carry is enough, since fx is below 16384. In the 5 to 9 case wx0 runs 16384, 8192, 0;
      // at 0 the position moves to the next sample and the weights return to 16384 and 0.
      if (wx0 <= 0) {
        ++sx;
        wx0 += 16384;
        wx1 -= 16384;
      }
      sx += hx;
    }
    wy0 -= fy;
    wy1 += fy;
    if (wy0 <= 0) {
      ++sy;
      wy0 += 16384;
      wy1 -= 16384;
    }
    sy += hy;
  }
}

int32_t ConvertPlanar444To420(PlanarYuvImage* d, PlanarYuvImage* s) {
  if (!d || !s || !d->YPlane() || !s->YPlane() || s->format() != kPlanar444 || d->bitsPerPixel >= 16 ||
      d->width != s->width || d->height != s->height)
    return 0;
  // Luma needs no resampling. Copying it as one block relies on both planes having the same row
  // pitch.
  FastCopy(d->YPlane(), s->YPlane(), std::min(d->ySize, s->ySize));
  int32_t w = s->width, h = s->height;
  // DownsampleChroma2x2: the 2 x 2 sum shifted right by 2; a missing
  // neighbour at an odd edge is the last column or row.
  auto down = [&](const uint8_t* in, uint8_t* out, size_t outPitch) {
    for (int32_t cy = 0; cy < d->ChromaRows(); ++cy) {
      int32_t y0 = 2 * cy, y1 = std::min(2 * cy + 1, h - 1);
      for (int32_t cx = 0; cx < d->ChromaWidth(); ++cx) {
        // At width 5 the last column has x0 = 4 and x1 = min(5, 4) = 4, so that sample counts
        // twice. Samples 10, 11, 12 and 14 sum to 47 and give 11, as the shift rounds down.
        int32_t x0 = 2 * cx, x1 = std::min(2 * cx + 1, w - 1);
        int32_t sum = in[size_t(y0) * size_t(w) + size_t(x0)] + in[size_t(y0) * size_t(w) + size_t(x1)] +
                      in[size_t(y1) * size_t(w) + size_t(x0)] + in[size_t(y1) * size_t(w) + size_t(x1)];
        out[size_t(cy) * outPitch + size_t(cx)] = uint8_t(sum >> 2);
      }
    }
  };
  if (d->format() == kPlanarGrey) return 1;
  down(s->CbPlane(), d->CbPlane(), d->cbPitch);
  down(s->CrPlane(), d->CrPlane(), d->crPitch);
  return 1;
}

void FitRectScaled(int32_t w, int32_t h, int32_t bw, int32_t bh, ImageRect* out) {
  // Compares the aspect ratios by cross-multiplying, in 64 bits so the products do not overflow. A
  // 400 x 300 picture in a 200 x 200 box has P = 60000 and Q = 80000, so the width fills the box
  // and the height is (60000 + 200) / 400 = 150. Equal products keep the whole box.
  int64_t P = int64_t(h) * bw, Q = int64_t(w) * bh;
  int64_t fw = bw, fh = bh;
  if (w < 1 || h < 1) {
    fw = std::max(bw, 1);
    fh = std::max(bh, 1);
  } else if (P < Q) {
    fw = bw;
    fh = (P + w / 2) / w;
  } else if (P > Q) {
    fh = bh;
    fw = (Q + h / 2) / h;
  }
  // A very wide or tall source would round a side to 0.
  fw = std::max<int64_t>(fw, 1);
  fh = std::max<int64_t>(fh, 1);
  out->left = int32_t((int64_t(bw) - fw) >> 1);
  out->top = int32_t((int64_t(bh) - fh) >> 1);
  out->right = out->left + int32_t(fw);
  out->bottom = out->top + int32_t(fh);
}

void FitRectInside(int32_t w, int32_t h, int32_t bw, int32_t bh, ImageRect* out) {
  // A picture that already fits is centred at its own size, not enlarged: 100 x 50 in 200 x 200
  // gives left 50 and top 75. Larger or empty ones go to FitRectScaled.
  if (w >= 1 && h >= 1 && w <= bw && h <= bh) {
    out->left = (bw - w) >> 1;
    out->top = (bh - h) >> 1;
    out->right = out->left + w;
    out->bottom = out->top + h;
    return;
  }
  FitRectScaled(w, h, bw, bh, out);
}

int32_t PickJpegScale(int32_t iw, int32_t ih, int32_t* bw, int32_t* bh) {
  ImageRect r;
  FitRectInside(iw, ih, *bw, *bh, &r);
  int64_t fw = r.Width(), fh = r.Height();
  // Looks for the strongest reduction, 1/8 first, that is still at least as large as the fitted
  // picture, so what remains is not an enlargement. For 4000 x 3000 in 800 x 600, 8 fails as 6400
  // > 4000 and 4 passes with 3200 and 2400; the result is code 2 with bounds 1000 x 750.
  for (int32_t code = 3; code >= 1; --code) {
    int32_t n = 1 << code;
    if (fw * n <= iw && fh * n <= ih) {
      *bw = (iw + n - 1) / n;
      *bh = (ih + n - 1) / n;
      return code;
    }
  }
  *bw = iw;
  *bh = ih;
  return 0;
}

namespace {
int32_t CopyImageUnguarded(ImageBase* destination, const ImageRect* dRect, ImageBase* source, const ImageRect* sRect);
}  // namespace

int32_t CopyImage(ImageBase* destination, const ImageRect* dRect, ImageBase* source, const ImageRect* sRect) {
  // Other subsystems call this: a surface error becomes a failed copy
  // (temporaries are owned by scopes and already released).
  try {
    return CopyImageUnguarded(destination, dRect, source, sRect);
  } catch (...) {
    return 0;
  }
}

namespace {
int32_t CopyImageUnguarded(ImageBase* destination, const ImageRect* dRect, ImageBase* source, const ImageRect* sRect) {
  if (!destination || !source) return 0;
  ImageRect dOwn, sOwn;
  // A view stands for its parent plus a rectangle, which replaces the one passed in. dOwn lives in
  // the outer scope because dRect keeps pointing at it.
  if (destination->isView) {
    dOwn = static_cast<ImageView*>(destination)->rect();
    destination = static_cast<ImageView*>(destination)->parent();
    dRect = &dOwn;
  }
  if (source->isView) {
    sOwn = static_cast<ImageView*>(source)->rect();
    source = static_cast<ImageView*>(source)->parent();
    sRect = &sOwn;
  }
  if (IsSurfaceKind(source->kind) && source->kind == destination->kind &&
      source->bitsPerPixel == destination->bitsPerPixel) {
    // No result is tested here; a failure can reach CopyImage only as an exception, which becomes
    // 0.
    BlitSurface(static_cast<SurfaceImage*>(destination), static_cast<SurfaceImage*>(source), dRect, sRect, false);
    return 1;
  }
  if (!dRect && !sRect && destination->width == source->width && destination->height == source->height) {
    bool rgbDest = destination->kind == kImageMemory || destination->kind == kImageRgbSurface;
    bool rgbSource = source->kind == kImageMemory || source->kind == kImageRgbSurface;
    // These two converters take the source first, while ConvertImageDepth below takes the
    // destination first.
    if (IsPackedKind(source->kind) && rgbDest) return PackedToRgb(source, destination);
    if (IsPackedKind(destination->kind) && rgbSource) return RgbToPacked(source, destination);
    if (IsPackedKind(source->kind) && source->kind == destination->kind) {
      BlitSurface(static_cast<SurfaceImage*>(destination), static_cast<SurfaceImage*>(source), nullptr, nullptr,
                  true);
      return 1;
    }
    return ConvertImageDepth(destination, source);
  }
  if (destination->bitsPerPixel == source->bitsPerPixel && !sRect && dRect && dRect->Width() == source->width &&
      dRect->Height() == source->height)
    return PasteImage(destination, dRect->left, dRect->top, source, nullptr);
  if (dRect && !sRect) {
    if (dRect->IsEmpty()) return 1;
    // The picture is scaled to the full size of the rectangle, and the paste then clips it. A
    // rectangle 50 wide at left 80 in a destination 100 wide is scaled to 50 columns, of which the
    // first 20 are pasted.
    MemoryImage temp(dRect->Width(), dRect->Height(), source->bitsPerPixel, 0);
    // A paste that writes nothing (a rectangle starting outside the
    // destination, a pair of depths without a conversion) is a failed copy.
    return ScaleImageSmooth(&temp, source) && PasteImage(destination, dRect->left, dRect->top, &temp, nullptr) ? 1 : 0;
  }
  if (!dRect && !sRect) {
    // The sizes differ here, as equal ones returned above. src points at the source itself or at a
    // converted copy, so the scaler gets matching depths.
    if (destination->bitsPerPixel > 8) {
      std::unique_ptr<MemoryImage> converted;
      ImageBase* src = source;
      if (source->kind == kImagePackedSurface) {
        converted = std::make_unique<MemoryImage>(source->width, source->height, destination->bitsPerPixel, 0);
        if (!PackedToRgb(source, converted.get())) return 0;
        src = converted.get();
      } else if (source->bitsPerPixel != destination->bitsPerPixel) {
        // 24 <-> 32, and 8-bit pictures (palette or grey) expanded, as the
        // same-size copy and the rectangle road do; 16 bits has no conversion.
        converted = std::make_unique<MemoryImage>(source->width, source->height, destination->bitsPerPixel, 0);
        if (!ConvertImageDepth(converted.get(), source)) return 0;
        src = converted.get();
      }
      return ScaleImageSmooth(destination, src);
    }
    if (source->bitsPerPixel != 8 || destination->bitsPerPixel != 8 || destination->kind == kImagePlanar ||
        source->kind == kImagePlanar)
      return 0;
    ImageLock d(destination), s(source);
    if (!d.pixels() || !s.pixels()) return 0;
    ScaleGrey8(d.pixels(), destination->width, destination->height, s.pixels(), source->width, source->height,
               destination->pitch, source->pitch);
    return 1;
  }
  // Here sRect is not null, since both cases without it have returned above.
  ImageRect whole{0, 0, destination->width, destination->height};
  const ImageRect& dr = dRect ? *dRect : whole;
  if (dr.IsEmpty() || sRect->IsEmpty()) return 1;
  std::unique_ptr<MemoryImage> converted;
  ImageBase* src = source;
  if (source->bitsPerPixel != destination->bitsPerPixel) {
    // The whole source is converted, not just the part wanted, so sRect keeps its coordinates.
    converted = std::make_unique<MemoryImage>(source->width, source->height, destination->bitsPerPixel, 0);
    if (!ConvertImageDepth(converted.get(), source)) return 0;
    src = converted.get();
  }
  // The views carry the rectangles' positions, which is why the paste goes to 0, 0. converted is
  // declared earlier and so outlives sView, which may refer to it.
  ImageView dView(destination, &dr), sView(src, sRect);
  if (dView.width == sView.width && dView.height == sView.height) return PasteImage(&dView, 0, 0, &sView, nullptr);
  return ScaleImageSmooth(&dView, &sView);
}
}  // namespace
