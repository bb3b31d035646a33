/*
 * Connects libjpeg to a ByteStream through the library's callback tables. JpegStreamSource and
 * JpegStreamDestination hang a manager on the codec object; its callbacks cast the library's
 * pointer back to the larger struct to reach the stream and buffer. While decoding,
 * FillInputBuffer runs whenever the input buffer is used up; while encoding, EmptyOutputBuffer
 * runs when the output buffer is full and TermDestination writes the rest. Read and write failures
 * raised with ERREXIT end in JpegErrorExit if JpegStdError set up the error manager.
 */
#include "imaging/JpegGlue.h"

#include <cstring>

#include "imaging/ByteStream.h"
#include "imaging/EMyFileFormatError.h"

#include <jerror.h>

namespace {

struct StreamSource {
  // Must stay the first member: the callbacks cast cinfo->src, which points at pub, back to
  // StreamSource.
  jpeg_source_mgr pub;
  ByteStream* stream;
  JOCTET* buffer;
  bool startOfFile;
};

struct StreamDestination {
  jpeg_destination_mgr pub;
  ByteStream* stream;
  JOCTET* buffer;
};

void InitSource(j_decompress_ptr cinfo) {
  reinterpret_cast<StreamSource*>(cinfo->src)->startOfFile = true;
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
  int32_t n = src->stream->Read(src->buffer, int32_t(kJpegSourceBuffer));
  if (n <= 0) {
    // An empty stream is fatal only before the first byte; running dry later is a warning, so a
    // cut-off picture still decodes.
    if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    // A fake end-of-image marker lets the decoder finish the picture.
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = size_t(n);
  src->startOfFile = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
  // With 100 bytes buffered and 300 to skip, 200 remain after the refill and the pointer moves 200
  // into the new data. Past the end of the stream each refill still supplies two marker bytes, so
  // the loop ends.
  while (count > long(src->pub.bytes_in_buffer)) {
    count -= long(src->pub.bytes_in_buffer);
    FillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += size_t(count);
  src->pub.bytes_in_buffer -= size_t(count);
}

void TermSource(j_decompress_ptr) {}

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  // Image-pool memory is released when the image is finished, so each compression allocates its
  // buffer here again.
  dest->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kJpegDestinationBuffer));
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kJpegDestinationBuffer;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  // Writes the full buffer without consulting free_in_buffer, which the library does not keep
  // current when it makes this call.
  if (dest->stream->Write(dest->buffer, int32_t(kJpegDestinationBuffer)) != int32_t(kJpegDestinationBuffer))
    ERREXIT(cinfo, JERR_FILE_WRITE);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kJpegDestinationBuffer;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  // With 4000 of the 4096 bytes still free, the last 96 are written.
  size_t n = kJpegDestinationBuffer - dest->pub.free_in_buffer;
  if (n > 0 && dest->stream->Write(dest->buffer, int32_t(n)) != int32_t(n)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

}  // namespace

void JpegStreamSource(j_decompress_ptr cinfo, ByteStream* stream) {
  // The permanent pool outlives single images, so a later call reuses the struct and its buffer. A
  // manager already present must have been made here, because it is cast to StreamSource.
  if (!cinfo->src) {
    auto* src = static_cast<StreamSource*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(StreamSource)));
    src->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kJpegSourceBuffer));
    cinfo->src = &src->pub;
  }
  auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
  src->pub.init_source = InitSource;
  src->pub.fill_input_buffer = FillInputBuffer;
  src->pub.skip_input_data = SkipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = TermSource;
  src->stream = stream;
  // Zero bytes available makes the library call FillInputBuffer at its first read.
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
}

void JpegStreamDestination(j_compress_ptr cinfo, ByteStream* stream) {
  if (!cinfo->dest) {
    cinfo->dest = static_cast<jpeg_destination_mgr*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(StreamDestination)));
  }
  auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  dest->pub.init_destination = InitDestination;
  dest->pub.empty_output_buffer = EmptyOutputBuffer;
  dest->pub.term_destination = TermDestination;
  dest->stream = stream;
}

void JpegErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  // The object is finished: the throw unwinds out of the library's frames
  // (built with unwind tables) to the codec's catch-all handler.
  jpeg_destroy(cinfo);
  throw EMyFileFormatError();
}

jpeg_error_mgr* JpegStdError(jpeg_error_mgr* err) {
  jpeg_std_error(err);
  // Has to follow jpeg_std_error, which fills in every hook, including this one.
  err->error_exit = JpegErrorExit;
  return err;
}

int JpegSamplingKind(j_decompress_ptr cinfo) {
  if (cinfo->num_components == 1) return 2;
  int kind = 6;
  for (int c = 0; c < cinfo->num_components; ++c) {
    const jpeg_component_info& comp = cinfo->comp_info[c];
    // Skips a zero factor, which would otherwise divide by zero below.
    if (comp.h_samp_factor < 1 || comp.v_samp_factor < 1) continue;
    // Ratios compare each component with the most finely sampled one. Luma 2x2 with chroma 1x1
    // gives h = 2 and v = 2 for chroma, so kind 3; luma itself gives 1 and 1 and changes nothing.
    int h = cinfo->max_h_samp_factor / comp.h_samp_factor;
    int v = cinfo->max_v_samp_factor / comp.v_samp_factor;
    if (h == 2 && v == 1) kind = 5;
    if (h == 2 && v == 2) kind = 3;
  }
  return kind;
}
