// The hooks the codec installs on libjpeg: a source and a destination over a
// ByteStream and a fatal-error exit that throws EMyFileFormatError.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

class ByteStream;

constexpr size_t kJpegSourceBuffer = 102400;
constexpr size_t kJpegDestinationBuffer = 4096;

// Installs (creating on first use, from the permanent pool) the source
// manager; the first read fills the buffer.
void JpegStreamSource(j_decompress_ptr cinfo, ByteStream* stream);
void JpegStreamDestination(j_compress_ptr cinfo, ByteStream* stream);

// Standard error manager with the throwing exit: prints the library's
// message, destroys the object, throws EMyFileFormatError.
jpeg_error_mgr* JpegStdError(jpeg_error_mgr* err);
void JpegErrorExit(j_common_ptr cinfo);

// 2 one component, 3 4:2:0, 5 4:2:2, 6 otherwise (after jpeg_read_header).
int JpegSamplingKind(j_decompress_ptr cinfo);
