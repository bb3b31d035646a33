// The library objects one codec uses: its decompression object, its
// compression object and one error manager.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

struct JpegLibraryBlock {
  jpeg_decompress_struct d{};
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
};

// Caps the library's whole-image buffers (progressive coefficients) so a
// header claiming a huge picture fails cleanly instead of exhausting memory.
constexpr long kJpegMaxMemory = 768L * 1024 * 1024;
inline void LimitJpegMemory(j_common_ptr cinfo) {
  if (cinfo->mem) cinfo->mem->max_memory_to_use = kJpegMaxMemory;
}
