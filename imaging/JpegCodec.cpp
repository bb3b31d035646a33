/*
 * Reads and writes JPEG through libjpeg, with one library object per codec that Open sets up for
 * either compression or decompression. Encode needs a codec opened for writing and hands the
 * library one row at a time, building Y'CbCr rows first when the image holds YUV. Decode needs one
 * opened for reading; DecodeRows fills 32-bit and planar images, and the remaining targets are
 * converted from a 32-bit temporary. Whatever is thrown while the library works is caught here and
 * becomes a result of 0.
 */
#include "imaging/JpegCodec.h"

#include <vector>

#include "imaging/AlignedMemory.h"
#include "imaging/CpuLevel.h"
#include "imaging/DepthConversion.h"
#include "imaging/FileStream.h"
#include "imaging/ImageCopy.h"
#include "imaging/JpegGlue.h"
#include "imaging/JpegKernels.h"
#include "imaging/JpegRowReader.h"
#include "imaging/JpegLibraryBlock.h"
#include "imaging/MemoryImage.h"
#include "imaging/PlanarYuvImage.h"
#include "imaging/SurfaceImage.h"
#include "imaging/SurfaceOps.h"

namespace {

// Three full-width planes of one row as the Y, Cb, Cr triples the library reads.
void InterleaveYcc(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, size_t width, uint8_t* ycc) {
  for (size_t x = 0; x < width; ++x, ycc += 3) {
    ycc[0] = y[x];
    ycc[1] = cb[x];
    ycc[2] = cr[x];
  }
}

}  // namespace

JpegCodec::JpegCodec() = default;

// The library object goes first, because its source or destination manager was set up over
// stream_. block_ is null when Open never ran or could not open the file.
JpegCodec::~JpegCodec() {
  if (block_) {
    // Destroying an object that the error exit already destroyed does nothing.
    if (decompressing_)
      jpeg_destroy_decompress(&block_->d);
    else
      jpeg_destroy_compress(&block_->c);
  }
  if (ownsStream_) delete stream_;
}

// A given stream takes precedence and path is then not used. If the file cannot be opened, block_
// stays null, which makes Encode and Decode return 0.
int32_t JpegCodec::Open(LPCWSTR path, int32_t write, ByteStream* stream) {
  if (stream) {
    stream_ = stream;
    ownsStream_ = 0;
  } else {
    auto* file = new FileStream(path, write ? 1 : 0);
    if (file->Handle() < 1) {
      delete file;
      return 0;
    }
    stream_ = file;
    ownsStream_ = 1;
  }
  block_ = std::make_unique<JpegLibraryBlock>();
  try {
    if (write) {
      decompressing_ = 0;
      // The error manager has to be in place before creation, which can already report an error
      // through it.
      block_->c.err = JpegStdError(&block_->err);
      jpeg_create_compress(&block_->c);
      JpegStreamDestination(&block_->c, stream_);
      return 1;
    }
    block_->d.err = JpegStdError(&block_->err);
    jpeg_create_decompress(&block_->d);
    // Creation clears the object apart from its err pointer, so anything else set on it has to
    // come afterwards.
    LimitJpegMemory(reinterpret_cast<j_common_ptr>(&block_->d));
    JpegStreamSource(&block_->d, stream_);
    jpeg_read_header(&block_->d, TRUE);
    bitsPerPixel = block_->d.num_components * 8;
    // Three components give 24 bits and code 6; a single one gives 8 bits and code 2.
    colourCode = bitsPerPixel > 8 ? 6 : 2;
    width = int32_t(block_->d.image_width);
    height = int32_t(block_->d.image_height);
    return width >= 1 && height > 0 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t JpegCodec::Encode(ImageBase* image, int32_t quality) {
  if (!image || !block_ || decompressing_) return 0;
  if (image->kind == kImagePlanar && image->isView) return 0;  // planes have no rectangle form
  j_compress_ptr c = &block_->c;
  try {
    // A caller's stream may already hold data; the difference between two positions counts this
    // picture alone.
    int64_t start = stream_->Tell64();
    c->image_width = JDIMENSION(image->width);
    c->image_height = JDIMENSION(image->height);
    bool planar = image->kind == kImagePlanar;
    bool packed = IsPackedKind(image->kind) || image->kind == kImageYuvSurface;
    if (planar || packed) {
      // Planar rows go in as interleaved Y'CbCr rows built here.
      c->input_components = 3;
      c->in_color_space = JCS_YCbCr;
    } else if (image->kind == kImageMemory || image->kind == kImageRgbSurface) {
      switch (image->bitsPerPixel) {
        // The extended colour spaces let the library read blue-first pixels straight from the
        // image, without swapping bytes.
        case 32: c->input_components = 4; c->in_color_space = JCS_EXT_BGRX; break;
        case 24: c->input_components = 3; c->in_color_space = JCS_EXT_BGR; break;
        case 8: c->input_components = 1; c->in_color_space = JCS_GRAYSCALE; break;
        default: return 0;  // 16-bit pixels have no B, G, R bytes
      }
    } else {
      return 0;
    }
    // The defaults are derived from in_color_space, so it must be set by now. They also reset the
    // quantisation tables, so the quality has to follow them.
    jpeg_set_defaults(c);
    jpeg_set_quality(c, quality, TRUE);
    if (packed) {
      if (image->bitsPerPixel != 16) return 0;
      ImageLock lock(image);
      size_t w = size_t(image->width);
      // One block holds 3w interleaved bytes, 16 spare bytes, then three planes of w bytes with 8
      // spare between them: 6w + 32 in all, which leaves 32 bytes after cr.
      std::unique_ptr<uint8_t, void (*)(void*)> row(static_cast<uint8_t*>(AlignedAlloc(w * 6 + 64, 1)), AlignedFree);
      if (!lock.pixels() || !row) {
        jpeg_abort_compress(c);
        return 0;
      }
      uint8_t* ycc = row.get();
      uint8_t* y = ycc + w * 3 + 16;
      uint8_t* cb = y + w + 8;
      uint8_t* cr = cb + w + 8;
      jpeg_start_compress(c, TRUE);
      // jpeg_write_scanlines advances next_scanline; nothing else moves this loop on.
      while (c->next_scanline < c->image_height) {
        const uint8_t* in = lock.pixels() + size_t(c->next_scanline) * image->pitch;
        SplitPackedYuvRow(y, cb, cr, in, image->width);
        // For w = 5 the last luma is byte 8 and its chroma repeats that of pixel 3. A picture one
        // pixel wide has no neighbour and gets 128, which is colourless.
        if (w % 2) {  // the last odd pixel has no pair of its own
          y[w - 1] = in[2 * (w - 1)];
          cb[w - 1] = w > 1 ? cb[w - 2] : 128;
          cr[w - 1] = w > 1 ? cr[w - 2] : 128;
        }
        InterleaveYcc(y, cb, cr, w, ycc);
        JSAMPROW r = ycc;
        jpeg_write_scanlines(c, &r, 1);
      }
    } else if (planar) {
      auto* p = static_cast<PlanarYuvImage*>(image);
      if (!p->YPlane()) return 0;
      size_t w = size_t(image->width);
      // The two roundings add at most 15 bytes each, so the three parts end by 5w + 62. For w =
      // 100, cbWide starts at 320, crWide at 448, and the last plane ends at 548 of 564 bytes.
      std::unique_ptr<uint8_t, void (*)(void*)> row(static_cast<uint8_t*>(AlignedAlloc(w * 5 + 64, 1)), AlignedFree);
      if (!row) return 0;
      uint8_t* ycc = row.get();
      uint8_t* cbWide = ycc + RoundUp(w * 3 + 16, 16);
      uint8_t* crWide = cbWide + RoundUp(w + 16, 16);
      // Chroma planes as wide as the picture are interleaved directly; narrower ones are widened
      // row by row first.
      bool fullChroma = p->ChromaWidth() >= image->width;
      WidenChromaRowsFn widen = WidenChromaRowsKernel(CpuLevel::Current());
      jpeg_start_compress(c, TRUE);
      // The row pointers live in the image itself, so they are rewound before the first line and
      // NextRow must run exactly once per line written. Two loops cannot walk the same image at
      // once.
      p->ResetRows();
      while (c->next_scanline < c->image_height) {
        const uint8_t* cb = p->cbRow;
        const uint8_t* cr = p->crRow;
        if (!fullChroma) {
          widen(p->cbRow, p->crRow, cbWide, crWide, image->width);
          cb = cbWide;
          cr = crWide;
        }
        InterleaveYcc(p->yRow, cb, cr, w, ycc);
        JSAMPROW r = ycc;
        jpeg_write_scanlines(c, &r, 1);
        p->NextRow();
      }
    } else {
      ImageLock lock(image);
      if (!lock.pixels()) {
        jpeg_abort_compress(c);
        return 0;
      }
      jpeg_start_compress(c, TRUE);
      while (c->next_scanline < c->image_height) {
        JSAMPROW r = lock.pixels() + size_t(c->next_scanline) * image->pitch;
        jpeg_write_scanlines(c, &r, 1);
      }
    }
    // Finishing flushes what the library still buffers, so the end position is valid only after
    // this call.
    jpeg_finish_compress(c);
    int64_t written = stream_->Tell64() - start;
    return written > 0 ? int32_t(written) : 0;
  } catch (...) {
    return 0;
  }
}

void JpegCodec::PickScale(int32_t* w, int32_t* h) const { PickJpegScale(width, height, w, h); }

// Planar and 32-bit targets are filled directly. Packed, 24-bit and 8-bit ones take a second pass
// from a 32-bit temporary of the target's size, so any scaling is done before the conversion.
int32_t JpegCodec::Decode(ImageBase* image) {
  if (!image || !block_ || !decompressing_ || width < 1 || height < 1) return 0;
  if (image->kind == kImagePlanar) return image->isView ? 0 : DecodeRows(image);
  if (IsPackedKind(image->kind)) {
    // Packed surfaces: decoded as RGB, then packed by our conversion.
    MemoryImage temp(image->width, image->height, 32, 0);
    return DecodeRows(&temp) ? RgbToPacked(&temp, image) : 0;
  }
  if (image->kind != kImageMemory && image->kind != kImageRgbSurface) return 0;
  switch (image->bitsPerPixel) {
    case 32:
      return DecodeRows(image);
    case 24:
    case 8: {
      MemoryImage temp(image->width, image->height, 32, 0);
      if (!DecodeRows(&temp)) return 0;
      if (image->bitsPerPixel == 24) return ConvertImageDepth(image, &temp);
      // Grey as luma, with the JFIF weights in 16-bit fractions; they sum to
      // one, so a grey JPEG (replicated into all three bytes) comes back as it is.
      ImageLock d(image), s(&temp);
      if (!d.pixels() || !s.pixels()) return 0;
      for (int32_t y = 0; y < image->height; ++y)
        for (int32_t x = 0; x < image->width; ++x) {
          // The temporary holds B, G, R, X, so q[2] is red: pure red 255 gives (255 * 19595 +
          // 32768) >> 16 = 76.
          const uint8_t* q = s.pixels() + size_t(y) * temp.pitch + 4 * size_t(x);
          d.pixels()[size_t(y) * image->pitch + size_t(x)] =
              uint8_t((q[2] * 19595 + q[1] * 38470 + q[0] * 7471 + 32768) >> 16);
        }
      return 1;
    }
    default:
      return 0;  // 16-bit targets have no conversion
  }
}

// The target must be planar or 32-bit, since the RGB reader is set up for 4 bytes per pixel. The
// order is fixed: scale, reader setup, start, rows, finish.
int32_t JpegCodec::DecodeRows(ImageBase* target) {
  j_decompress_ptr d = &block_->d;
  try {
    // Refuses oversized pictures before the temporary planes and the library's working buffers are
    // allocated.
    if (!CheckedPixelCount(d->image_width, d->image_height)) return 0;
    d->scale_num = 1;
    // The denominator is chosen from the JPEG's size and the target's, and must be set before
    // decompression starts.
    d->scale_denom = unsigned(JpegScaleDenominator(width, height, target->width, target->height));
    JpegRowReader reader;
    std::unique_ptr<PlanarYuvImage> temp444;
    ImageBase* into = target;
    bool greySource = d->num_components == 1;
    if (target->kind == kImagePlanar) {
      auto* p = static_cast<PlanarYuvImage*>(target);
      if (!p->YPlane()) return 0;
      switch (p->format()) {
        // The flags tell the reader that the chroma rows are narrower than the luma, and that the
        // target is grey.
        case kPlanarGrey: reader.SetupPlanar(d, true, true); break;
        case kPlanar420:
          // Sampling kind 3 and one-component sources go straight into the 4:2:0 planes. Others
          // are decoded to full-size 4:4:4 planes and reduced once all rows are in.
          if (JpegSamplingKind(d) == 3 || greySource) {
            reader.SetupPlanar(d, true, false);
          } else {
            temp444 = std::make_unique<PlanarYuvImage>(p->width, p->height, kPlanar444);
            if (!temp444->YPlane()) return 0;
            into = temp444.get();
            reader.SetupPlanar(d, false, false);
          }
          break;
        // 4:2:2 planes are half width: the rows are halved to fit them.
        case kPlanar422: reader.SetupPlanar(d, true, false); break;
        default: reader.SetupPlanar(d, false, false); break;
      }
    } else {
      reader.SetupRgb(d, 4, CpuLevel::Current());
    }
    jpeg_start_decompress(d);
    if (!reader.ReadImage(into)) {
      jpeg_abort_decompress(d);
      return 0;
    }
    if (temp444) ConvertPlanar444To420(static_cast<PlanarYuvImage*>(target), temp444.get());
    // The library accepts this only after every output row has been read. It also drops the header
    // state, so one Open serves one decode.
    jpeg_finish_decompress(d);
    return 1;
  } catch (...) {
    return 0;
  }
}

// Fitting works from the size the library can reduce to, not from the JPEG's full size. The caller
// owns the returned image.
ImageBase* JpegCodec::DecodeToNewImage(int32_t w, int32_t h, int32_t bpp, int32_t planarMode, int32_t fit) {
  int32_t pw = w, ph = h;
  PickScale(&pw, &ph);
  if (fit && (pw != w || ph != h)) {
    ImageRect r;
    FitRectInside(pw, ph, w, h, &r);
    w = r.Width();
    h = r.Height();
  }
  ImageBase* image;
  // A grey JPEG gives a MemoryImage even when planes were asked for, so planes are made only for
  // colour sources.
  if (planarMode == 0 || colourCode == 2)
    image = new MemoryImage(w, h, bpp, 0);
  else
    image = new PlanarYuvImage(w, h, colourCode);
  if (!Decode(image)) {
    delete image;
    return nullptr;
  }
  return image;
}
