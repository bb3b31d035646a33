/*
 * Moves decoded scanlines from libjpeg into an image, converting or splitting them on the way.
 * SetupRgb or SetupPlanar comes first, before jpeg_start_decompress, because it chooses the
 * library's output colour space and the mode. ReadImage follows once decompression has started: it
 * allocates the scratch row, then either reads rows straight into the image or lets a scaler pull
 * them through RowSource. Both paths end in ReadRow, where the mode decides what happens to each
 * row.
 */
#include "imaging/JpegRowReader.h"

#include "imaging/AlignedMemory.h"
#include "imaging/CpuLevel.h"
#include "imaging/ImageBase.h"
#include "imaging/JpegKernels.h"
#include "imaging/PlanarYuvImage.h"
#include "imaging/Scalers.h"

void JpegRowReader::SetupRgb(j_decompress_ptr cinfo, int32_t outComponents, int32_t level) {
  cinfo_ = cinfo;
  outStep_ = outComponents >= 4 ? 4 : 3;
  if (cinfo->num_components == 1) {
    mode_ = Mode::kGreyToRgb;
    cinfo->out_color_space = JCS_GRAYSCALE;
    return;
  }
  kernel_ = outStep_ == 4 ? YcbcrToBgr4Kernel(level) : YcbcrToBgr3Kernel(level);
  // The kernels take only Y, Cb, Cr input, so a picture stored in another colour space goes to the
  // library's converter even when a kernel exists.
  if (kernel_ && cinfo->jpeg_color_space == JCS_YCbCr) {
    mode_ = Mode::kOwnRgb;
    cinfo->out_color_space = JCS_YCbCr;
  } else {
    // Never the system's own colour codes: the library's extended spaces.
    mode_ = Mode::kLibraryRgb;
    cinfo->out_color_space = outStep_ == 4 ? JCS_EXT_BGRX : JCS_EXT_BGR;
  }
}

void JpegRowReader::SetupPlanar(j_decompress_ptr cinfo, bool halfChroma, bool greyOnly) {
  cinfo_ = cinfo;
  if (greyOnly || cinfo->num_components == 1) {
    mode_ = Mode::kPlanarGrey;
    cinfo->out_color_space = JCS_GRAYSCALE;
    return;
  }
  cinfo->out_color_space = JCS_YCbCr;
  mode_ = halfChroma ? Mode::kPlanarHalf : Mode::kPlanarFull;
  // Box upsampling replicates each chroma sample, so halving gives back the
  // stored samples of a 4:2:x source exactly.
  if (halfChroma) cinfo->do_fancy_upsampling = FALSE;
}

bool JpegRowReader::Start() {
  size_t width = cinfo_->output_width;
  // The widest rows placed here take three bytes per pixel, so width * 4 + 64 leaves slack behind
  // them. ReadImage calls Start itself.
  scratch_ = static_cast<uint8_t*>(AlignedAlloc(width * 4 + 64, 1));
  return scratch_ != nullptr;
}

JpegRowReader::~JpegRowReader() { AlignedFree(scratch_); }

void JpegRowReader::ReadRow(uint8_t** rows) {
  int32_t w = int32_t(cinfo_->output_width);
  // Modes whose library output is already final decode straight into the caller's row; the others
  // decode into scratch_ and are converted below.
  JSAMPROW target = mode_ == Mode::kLibraryRgb ? rows[0] : scratch_;
  if (mode_ == Mode::kPlanarGrey) target = rows[0];
  // When no scanline is delivered, the caller's rows keep what they held.
  if (jpeg_read_scanlines(cinfo_, &target, 1) != 1) return;
  switch (mode_) {
    case Mode::kLibraryRgb:
    case Mode::kPlanarGrey:
      return;
    case Mode::kOwnRgb:
      kernel_(scratch_, rows[0], w, outStep_);
      return;
    case Mode::kGreyToRgb:
      ReplicateGreyRow(scratch_, rows[0], w, outStep_);
      return;
    case Mode::kPlanarFull:
      for (int32_t x = 0; x < w; ++x) {
        rows[0][x] = scratch_[3 * x];
        rows[1][x] = scratch_[3 * x + 1];
        rows[2][x] = scratch_[3 * x + 2];
      }
      return;
    case Mode::kPlanarHalf:
      for (int32_t x = 0; x < w; ++x) rows[0][x] = scratch_[3 * x];
      for (int32_t i = 0; i < (w + 1) / 2; ++i) {
        // At an odd width the last sample is paired with itself. For w = 5 the third pair uses a =
        // b = 4, and the rounded average is that same sample.
        int32_t a = 2 * i, b = 2 * i + 1 < w ? 2 * i + 1 : 2 * i;
        rows[1][i] = uint8_t((scratch_[3 * a + 1] + scratch_[3 * b + 1] + 1) / 2);
        rows[2][i] = uint8_t((scratch_[3 * a + 2] + scratch_[3 * b + 2] + 1) / 2);
      }
      return;
  }
}

void JpegRowReader::RowSource(void* context, uint8_t** rows, int32_t index) {
  auto* self = static_cast<JpegRowReader*>(context);
  j_decompress_ptr cinfo = self->cinfo_;
  while (int64_t(cinfo->output_scanline) <= index && index < int32_t(cinfo->output_height)) self->ReadRow(rows);
}

void JpegRowReader::ReadDirect(ImageBase* image) {
  if (image->kind == kImagePlanar) {
    auto* planar = static_cast<PlanarYuvImage*>(image);
    planar->ResetRows();
    if (!planar->YPlane()) return;
    do {
      uint8_t* rows[3] = {planar->yRow, planar->cbRow, planar->crRow};
      // Fills the current row pointers before NextRow moves on; they must therefore be fetched
      // again on each pass.
      ReadRow(rows);
    } while (planar->NextRow() && cinfo_->output_scanline < cinfo_->output_height);
    return;
  }
  ImageLock lock(image);
  if (!lock.pixels()) return;
  while (cinfo_->output_scanline < cinfo_->output_height) {
    // The address is taken before ReadRow, which advances output_scanline.
    uint8_t* row = lock.pixels() + size_t(cinfo_->output_scanline) * image->pitch;
    ReadRow(&row);
  }
}

// The image has to match the setup call: planar after SetupPlanar, single-buffer after SetupRgb.
// The row pointers differ in number, and the grey step casts the image to PlanarYuvImage.
bool JpegRowReader::ReadImage(ImageBase* image) {
  if (!Start()) return false;
  int32_t ow = int32_t(cinfo_->output_width), oh = int32_t(cinfo_->output_height);
  if (ow == image->width && oh == image->height)
    ReadDirect(image);
  else if (image->kind == kImagePlanar)
    ScalePlanarStreaming(ow, oh, static_cast<PlanarYuvImage*>(image), RowSource, this);
  else
    ScaleImageAlt(ow, oh, image, RowSource, this);
  // Grey rows carry no chroma: the planes get the neutral value.
  if (mode_ == Mode::kPlanarGrey) static_cast<PlanarYuvImage*>(image)->ResetChroma();
  return true;
}

int32_t JpegScaleDenominator(int32_t jw, int32_t jh, int32_t tw, int32_t th) {
  // Tries the strongest reduction first. For 1000x750 and a 200x150 target, 8 gives a width of
  // 125, too small; 4 gives 250x188, which covers the target, so the result is 4.
  for (int32_t d : {8, 4, 2})
    if (tw <= (jw + d - 1) / d && th <= (jh + d - 1) / d) return d;
  return 1;
}
