// The JPEG codec over libjpeg (6b interface) and the glue's stream managers.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/ImageCodec.h"

class ImageBase;
class ByteStream;
struct JpegLibraryBlock;

class JpegCodec : public ImageCodec {
 public:
  JpegCodec();
  ~JpegCodec() override;
  JpegCodec(const JpegCodec&) = delete;
  JpegCodec& operator=(const JpegCodec&) = delete;

  // write 0: read the header (1 when it gives a picture size); write 1:
  // create or truncate the file. A stream given here stays the caller's.
  int32_t Open(LPCWSTR path, int32_t write, ByteStream* stream) override;
  // Into a 32-, 24- or 8-bit (grey) RGB image or a planar image; the library
  // reduces by 1/2, 1/4 or 1/8 when the target is that small, and the rest
  // is scaled while decoding. 16-bit RGB targets are refused (0).
  int32_t Decode(ImageBase* image) override;
  // Bytes written, 0 on failure. 32-bit (B, G, R, X), 24-bit (B, G, R),
  // 8-bit grey and planar images; a 16-bit image is refused.
  int32_t Encode(ImageBase* image, int32_t quality) override;

  void PickScale(int32_t* width, int32_t* height) const;
  // A new image decoded at (width, height), or fitted inside it keeping the
  // aspect when fit is set; planar mode 0 gives a MemoryImage.
  ImageBase* DecodeToNewImage(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t planarMode, int32_t fit);

  ByteStream* stream() const { return stream_; }
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;  // components x 8
  int32_t colourCode = 2;    // planar format a planar decode uses: 6 colour, 2 grey

 private:
  int32_t DecodeRows(ImageBase* target);

  ByteStream* stream_ = nullptr;
  int32_t ownsStream_ = 1;
  int32_t decompressing_ = 1;
  std::unique_ptr<JpegLibraryBlock> block_;
};
