/*
 * Loads, saves and inspects JPEG pictures from a path or a caller's stream. Plain loads and saves
 * go through a short-lived JpegCodec, while the header queries, the scaled decode and the grey
 * save drive a library object of their own. A file opened here is also closed here, and a caller's
 * stream is left open. A save that fails while encoding closes its own file first and then deletes
 * it.
 */
#include "imaging/JpegFiles.h"

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "imaging/AlignedMemory.h"
#include "imaging/DepthConversion.h"
#include "imaging/Fills.h"
#include "imaging/FileStream.h"
#include "imaging/ImageCopy.h"
#include "imaging/ImageView.h"
#include "imaging/JpegCodec.h"
#include "imaging/JpegGlue.h"
#include "imaging/JpegLibraryBlock.h"
#include "imaging/JpegRowReader.h"
#include "imaging/MemoryImage.h"
#include "imaging/MemoryStream.h"
#include "imaging/PlanarYuvImage.h"
#include "imaging/CpuLevel.h"

namespace {

// A decompression object of its own over a stream, destroyed on every path.
struct Decompressor {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  Decompressor() {
    // d keeps a pointer to err, so this object must stay where it was built; a copy would still
    // point at the original's err.
    d.err = JpegStdError(&err);
    jpeg_create_decompress(&d);
    LimitJpegMemory(reinterpret_cast<j_common_ptr>(&d));
  }
  ~Decompressor() { jpeg_destroy_decompress(&d); }
};

std::unique_ptr<ByteStream> OpenForReading(LPCWSTR path) {
  auto file = std::make_unique<FileStream>(path, 0);
  if (file->Handle() < 1) return nullptr;
  return file;
}

// Reads the header of stream (or of the file at path when there is none)
// with a decompression object of its own, then returns use(object, stream);
// 0 when the file cannot be opened or the library fails.
template <class F>
int32_t WithHeader(LPCWSTR path, ByteStream* stream, F use) {
  // Declared outside the try block so that the file outlives the Decompressor reading from it.
  std::unique_ptr<ByteStream> owned;
  if (!stream) {
    owned = OpenForReading(path);
    if (!owned) return 0;
    stream = owned.get();
  }
  try {
    Decompressor dc;
    JpegStreamSource(&dc.d, stream);
    jpeg_read_header(&dc.d, TRUE);
    // The object is destroyed as soon as use returns, so use has to copy out whatever it needs.
    return use(&dc.d, stream);
  } catch (...) {
    return 0;
  }
}

}  // namespace

int32_t SaveJpegImage(ImageBase* image, LPCWSTR path, int32_t quality, ByteStream* stream) {
  auto codec = std::make_unique<JpegCodec>();
  if (!codec->Open(path, 1, stream)) return 0;
  int32_t written = codec->Encode(image, quality);
  codec.reset();  // closes the file it opened
  // A caller's stream is not rolled back: after a failure it keeps whatever was already written to
  // it.
  if (!written && !stream && path) {
    // A failed save leaves no partial file behind.
    ::unlink(WideToAnsi(path).c_str());
  }
  return written ? 1 : 0;
}

// Only the header is read, no pixels. Null outputs are skipped, and when the header cannot be read
// none of the outputs is touched.
int32_t ReadJpegInfo(LPCWSTR path, int32_t* width, int32_t* height, int32_t* bpp, uint32_t* length,
                     ByteStream* stream) {
  return WithHeader(path, stream, [&](j_decompress_ptr d, ByteStream* s) {
    if (width) *width = int32_t(d->image_width);
    if (height) *height = int32_t(d->image_height);
    if (bpp) *bpp = d->num_components * 8;
    if (length) *length = uint32_t(s->Length64());
    return 1;
  });
}

// Decodes at the JPEG's full size. The depth must be one that Decode accepts, 8, 24 or 32; the
// caller owns the result.
MemoryImage* LoadJpegImage(LPCWSTR path, int32_t bpp, ByteStream* stream) {
  JpegCodec codec;
  if (!codec.Open(path, 0, stream)) return nullptr;
  auto* image = new MemoryImage(codec.width, codec.height, bpp, 0);
  if (!codec.Decode(image)) {
    delete image;
    return nullptr;
  }
  return image;
}

ImageBase* LoadJpegImageSized(LPCWSTR path, int32_t w, int32_t h, int32_t bpp, int32_t planarMode, int32_t fit,
                              ByteStream* stream) {
  JpegCodec codec;
  if (!codec.Open(path, 0, stream)) return nullptr;
  // Only negative sizes are replaced; 0 is refused below. With -1 and 240, a 640 x 480 JPEG is
  // decoded to 640 x 240 unless fit is set.
  if (w < 0) w = codec.width;
  if (h < 0) h = codec.height;
  if (w < 1 || h < 1) return nullptr;
  return codec.DecodeToNewImage(w, h, bpp, planarMode, fit);
}

// The destination is treated as a screen of aspect num/den whose pixels need not be square. The
// picture is fitted into a square-pixel box of that aspect, and the result is then stretched back
// to the destination's real height. With num or den 0 the picture fills the whole destination.
int32_t LoadJpegImageFitted(LPCWSTR path, ImageBase* destination, ByteStream* stream, int32_t num, int32_t den,
                            int32_t fillColour, int32_t enlarge) {
  if (!destination) return 0;
  JpegCodec codec;
  if (!codec.Open(path, 0, stream)) return 0;
  int32_t w = destination->width, h = destination->height;
  codec.PickScale(&w, &h);
  std::unique_ptr<ImageView> view;
  ImageBase* target = destination;
  if (num != 0 && den != 0) {
    // For a 720 x 576 destination shown at 4/3, the box is 720 * 3 / 4 = 540 rows high.
    int64_t boxH = int64_t(destination->width) * den / num;
    // boxH divides below, so it must not reach 0.
    if (boxH < 2) boxH = 1;
    boxH = std::min<int64_t>(boxH, int64_t(kMaxImagePixels));
    ImageRect r;
    if (enlarge)
      FitRectScaled(w, h, destination->width, int32_t(boxH), &r);
    else
      FitRectInside(w, h, destination->width, int32_t(boxH), &r);
    // From box rows back to destination rows: with a 540-row box and 576 real rows, 60..480
    // becomes 64..512.
    r.top = int32_t(int64_t(r.top) * destination->height / boxH);
    r.bottom = int32_t(int64_t(r.bottom) * destination->height / boxH);
    // A very flat picture can round to no rows at all; it keeps one.
    if (r.bottom <= r.top) r.bottom = r.top + 1;
    ImageRect whole{0, 0, destination->width, destination->height};
    if (!(r == whole)) {
      // A negative colour leaves the surroundings as they were. The fill comes before the
      // decoding, so the border may be painted even when the call then fails.
      if (fillColour >= 0) FillOutsideRect(destination, r.left, r.top, r.Width(), r.Height(), uint32_t(fillColour));
      view = std::make_unique<ImageView>(destination, &r);
      target = view.get();
    }
  }
  return codec.Decode(target);
}

// Sizes below 1 mean the JPEG's own. A negative scaleCode picks the reduction from the wanted
// size, while 0 or above fixes the reduction and replaces the wanted size. The caller owns the
// returned image.
ImageBase* DecodeJpegScaled(LPCWSTR path, int32_t w, int32_t h, int32_t bpp, int32_t, int32_t planarMode,
                            int32_t scaleCode, int32_t keepAspect) {
  std::unique_ptr<ByteStream> stream = OpenForReading(path);
  if (!stream) return nullptr;
  std::unique_ptr<ImageBase> image;
  try {
    Decompressor dc;
    j_decompress_ptr d = &dc.d;
    JpegStreamSource(d, stream.get());
    jpeg_read_header(d, TRUE);
    int32_t jw = int32_t(d->image_width), jh = int32_t(d->image_height);
    if (jw == 0 || jh == 0 || !CheckedPixelCount(jw, jh)) return nullptr;
    if (bpp < 0) bpp = d->num_components * 8;
    if (w < 1) w = jw;
    if (h < 1) h = jh;
    unsigned denom = 1;
    if (scaleCode < 0) {
      // This mode never enlarges: each side is capped at the JPEG's own.
      w = std::min(jw, w);
      h = std::min(jh, h);
      // Comparing cross products in 64 bits avoids both rounding and overflow. For 4000 x 3000
      // into 1000 x 1000, 3000000 is less than 4000000, so the width stays and the height becomes
      // 1000 * 3000 / 4000 = 750.
      if (keepAspect && int64_t(w) * jh != int64_t(h) * jw) {
        if (int64_t(w) * jh < int64_t(h) * jw)
          h = int32_t(int64_t(w) * jh / jw);
        else
          w = int32_t(int64_t(h) * jw / jh);
      }
      // A very wide or tall picture would fit with a 0-pixel side.
      w = std::max(w, 1);
      h = std::max(h, 1);
      // The strongest reduction that leaves both sides at least as large as wanted, so the reader
      // only has to scale down. 4000 x 3000 to 1000 x 750 fails at 8 and takes 4.
      for (unsigned n : {8u, 4u, 2u})
        if (jw >= int32_t(n) * w && jh >= int32_t(n) * h) {
          denom = n;
          break;
        }
    } else {
      // Codes above 3 count as 3, the 1/8 reduction.
      int32_t code = std::min(scaleCode, 3);
      denom = 1u << code;
      w = std::max(jw >> code, 1);
      h = std::max(jh >> code, 1);
    }
    d->scale_num = 1;
    d->scale_denom = denom;
    JpegRowReader reader;
    bool greySource = d->num_components == 1;
    // A 24-bit picture that is scaled while decoding goes through 32 bits:
    // the smooth streaming scaler works on 4-byte pixels only.
    std::unique_ptr<MemoryImage> rgb32;
    if (planarMode == 0) {
      if (bpp != 24 && bpp != 32) return nullptr;  // 8 and 16 bits have no row form here
      image = std::make_unique<MemoryImage>(w, h, bpp, 0);
      // Works out the output size without starting the decoder; it depends on the scale set above.
      jpeg_calc_output_dimensions(d);
      // The library rounds sizes up while the shift rounds down: 1001 pixels at 1/4 decode to 251
      // for an image 250 wide, so even a fixed scale code can need the 32-bit route.
      if (bpp == 24 && (int32_t(d->output_width) != w || int32_t(d->output_height) != h))
        rgb32 = std::make_unique<MemoryImage>(w, h, 32, 0);
      reader.SetupRgb(d, rgb32 ? 4 : bpp / 8, CpuLevel::Current());
    } else {
      int32_t kind = JpegSamplingKind(d);
      // Planar mode 1 follows the file's own sampling, with kind 5 stored as format 6. Other modes
      // use 2 for grey and 6 for everything else.
      int32_t format = planarMode == 1 ? (kind == 5 ? 6 : kind) : (greySource ? 2 : 6);
      auto planar = std::make_unique<PlanarYuvImage>(w, h, format);
      reader.SetupPlanar(d, planar->ChromaWidth() < w, format == kPlanarGrey);
      image = std::move(planar);
    }
    ImageBase* rows = rgb32 ? rgb32.get() : image.get();
    {
      // Only tests that the image has pixels before decoding starts; the lock ends with this
      // block, before the reader gets the image.
      ImageLock lock(rows);
      if (!lock.pixels()) return nullptr;
    }
    jpeg_start_decompress(d);
    if (!reader.ReadImage(rows)) return nullptr;
    jpeg_finish_decompress(d);
    if (rgb32 && !ConvertImageDepth(image.get(), rgb32.get())) return nullptr;
    return image.release();
  } catch (...) {
    return nullptr;
  }
}

int32_t GetJpegCodingKind(LPCWSTR path) {
  return WithHeader(path, nullptr,
                    [](j_decompress_ptr d, ByteStream*) { return jpeg_has_multiple_scans(d) ? 2 : 1; });
}

int32_t CountJpegScans(LPCWSTR path) {
  return WithHeader(path, nullptr, [](j_decompress_ptr d, ByteStream*) {
    // Checked first because a progressive file makes the library buffer the coefficients of the
    // whole picture.
    if (!CheckedPixelCount(d->image_width, d->image_height)) return 0;
    // No rows are read and the decompression is never finished; the library allows an object to be
    // destroyed in any state.
    jpeg_start_decompress(d);
    // jpeg_start_decompress of a progressive file reads every scan into
    // its coefficient buffer; the scan number shows how many there were.
    return d->progressive_mode ? d->input_scan_number : 1;
  });
}

// Samples are rows of w values with no padding. One-byte samples are taken as unsigned grey; 2-
// and 4-byte ones are taken as signed and shifted.
int32_t SaveJpegGrey(const void* samples, int32_t w, int32_t h, LPCWSTR path, int32_t bytesPerSample,
                     int32_t quality, ByteStream* stream) {
  if (!samples || w < 1 || h < 1 || !CheckedPixelCount(w, h)) return 0;
  if (bytesPerSample != 1 && bytesPerSample != 2 && bytesPerSample != 4) return 0;
  std::unique_ptr<ByteStream> owned;
  if (!stream) {
    owned = std::make_unique<FileStream>(path, 1);
    if (owned->Handle() < 1) return 0;
    stream = owned.get();
  }
  bool ok = false;
  {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    std::unique_ptr<uint8_t, void (*)(void*)> scratch(static_cast<uint8_t*>(AlignedAlloc(size_t(w) + 16, 1)),
                                                       AlignedFree);
    try {
      if (!scratch) throw 0;
      c.err = JpegStdError(&err);
      jpeg_create_compress(&c);
      JpegStreamDestination(&c, stream);
      c.image_width = JDIMENSION(w);
      c.image_height = JDIMENSION(h);
      c.input_components = 1;
      c.in_color_space = JCS_GRAYSCALE;
      jpeg_set_defaults(&c);
      jpeg_set_quality(&c, quality, TRUE);
      jpeg_start_compress(&c, TRUE);
      const uint8_t* src = static_cast<const uint8_t*>(samples);
      size_t rowBytes = size_t(w) * size_t(bytesPerSample);
      while (c.next_scanline < c.image_height) {
        const uint8_t* s = src + size_t(c.next_scanline) * rowBytes;
        JSAMPROW r;
        // Wider samples use only their first byte, the low one on a little-endian machine: -128
        // becomes 0, -1 becomes 127, 0 becomes 128 and 127 becomes 255. Higher bytes are dropped,
        // so 256 is treated like 0.
        if (bytesPerSample == 1) {
          // The library's row type is not const, but a compressor only reads the row.
          r = const_cast<uint8_t*>(s);
        } else {
          // The low byte of a signed sample, moved from -128..127 to 0..255.
          for (int32_t x = 0; x < w; ++x) scratch.get()[x] = uint8_t(s[size_t(x) * size_t(bytesPerSample)] - 128);
          r = scratch.get();
        }
        jpeg_write_scanlines(&c, &r, 1);
      }
      jpeg_finish_compress(&c);
      ok = true;
    } catch (...) {
      ok = false;
    }
    // Reached on success and failure alike. c starts zeroed, and the library skips an object
    // without a memory manager, so this also holds when the throw came before creation.
    jpeg_destroy_compress(&c);
  }
  // Only a file opened here is removed, and it is closed before the unlink.
  if (!ok && owned) {
    owned.reset();
    ::unlink(WideToAnsi(path).c_str());
  }
  return ok ? 1 : 0;
}

// Runs a complete encode into memory to learn the size, so it costs about as much as a save. A
// null image or a failed encode gives 0.
uint32_t MeasureJpegSize(ImageBase* image, int32_t quality) {
  if (!image) return 0;
  MemoryStream stream(nullptr, 40960);
  {
    // The inner block destroys the codec, and with it the library object, before the stream's
    // length is taken.
    JpegCodec codec;
    if (!codec.Open(nullptr, 1, &stream)) return 0;
    if (!codec.Encode(image, quality)) return 0;
  }
  return uint32_t(stream.GetBuffer(nullptr));
}
