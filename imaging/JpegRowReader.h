// Reads decoded scanlines into an image's row layout: the library upsamples,
// and where our own colour step follows (vector Y'CbCr to B, G, R, grey
// replication, plane splitting) it runs here.
#pragma once

#include <cstdint>

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

class ImageBase;
class PlanarYuvImage;

class JpegRowReader {
 public:
  enum class Mode {
    kLibraryRgb,   // the library's own conversion into B, G, R(, X)
    kOwnRgb,       // Y'CbCr from the library, our vector conversion
    kGreyToRgb,    // grey from the library, replicated
    kPlanarFull,   // three full-width planes
    kPlanarHalf,   // Y full width, chroma (w + 1) / 2 wide
    kPlanarGrey,   // Y only; the chroma planes keep what they hold
  };

  // Sets the output colour space (before jpeg_start_decompress) for an RGB
  // output of outComponents (3 or 4) bytes per pixel.
  void SetupRgb(j_decompress_ptr cinfo, int32_t outComponents, int32_t level);
  // Planar output: halfChroma for targets with subsampled chroma; greyOnly
  // for a grey source or a grey target.
  void SetupPlanar(j_decompress_ptr cinfo, bool halfChroma, bool greyOnly);

  // After jpeg_start_decompress: allocates the scratch row. False on failure.
  bool Start();
  ~JpegRowReader();

  // One scanline into rows (one row pointer, or three plane pointers).
  void ReadRow(uint8_t** rows);
  // The scaler callback: reads until the output scanline passes index.
  static void RowSource(void* context, uint8_t** rows, int32_t index);
  // Every row straight into an image of the output size.
  void ReadDirect(ImageBase* image);
  // After jpeg_start_decompress: every scanline into image, straight when it
  // has the output size, else through the streaming scaler of its kind at
  // the current level; a grey picture's planes then get neutral chroma.
  // False when the scratch row cannot be allocated.
  bool ReadImage(ImageBase* image);

  Mode mode() const { return mode_; }

 private:
  j_decompress_ptr cinfo_ = nullptr;
  Mode mode_ = Mode::kLibraryRgb;
  int32_t outStep_ = 4;
  void (*kernel_)(const uint8_t*, uint8_t*, int32_t, int32_t) = nullptr;
  uint8_t* scratch_ = nullptr;
};

// The library reduction (8, 4, 2 or 1) for a target of that size: the
// largest whose rounded-up picture still covers the target.
int32_t JpegScaleDenominator(int32_t jpegWidth, int32_t jpegHeight, int32_t targetWidth, int32_t targetHeight);
