// The JPEG decoder over arbitrary bytes: header reading, a fitted RGB decode
// through the streaming scaler, a planar decode and a letterboxed 24-bit one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/ImageBase.h"
#include "imaging/JpegCodec.h"
#include "imaging/JpegFiles.h"
#include "imaging/MemoryImage.h"
#include "imaging/MemoryStream.h"
#include "imaging/PlanarYuvImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  {
    MemoryStream stream(copy.data(), copy.size());
    int32_t w = 0, h = 0, bpp = 0;
    uint32_t length = 0;
    if (!ReadJpegInfo(nullptr, &w, &h, &bpp, &length, &stream)) return 0;
    // Whole pictures only when small, so each input stays fast: a narrow
    // picture (36 x 65500) has no DCT reduction for the planar target below
    // and is decoded and scaled at its full 2.4 million pixels, over a second
    // per input in this build. 2^18 pixels keep every input well under that.
    if (int64_t(w) * h > (int64_t(1) << 18)) return 0;
  }
  {
    MemoryStream stream(copy.data(), copy.size());
    std::unique_ptr<ImageBase> image(LoadJpegImageSized(nullptr, 64, 48, 32, 0, 1, &stream));
  }
  {
    MemoryStream stream(copy.data(), copy.size());
    JpegCodec codec;
    if (codec.Open(nullptr, 0, &stream)) {
      PlanarYuvImage planar(37, 19, kPlanar420);
      codec.Decode(&planar);
    }
  }
  {
    // A 24-bit letterboxed target: a view, a 32-bit temporary and a conversion.
    MemoryStream stream(copy.data(), copy.size());
    MemoryImage box(40, 30, 24, 0);
    LoadJpegImageFitted(nullptr, &box, &stream, 16, 9, 0x102030, 0);
  }
  return 0;
}
