// An image file codec: opened once for reading or writing, then one Decode
// or one Encode.
#pragma once

#include <cstdint>

#include "platform/ComBase.h"

class ByteStream;
class ImageBase;

class ImageCodec {
 public:
  virtual ~ImageCodec() = default;
  virtual int32_t Open(LPCWSTR path, int32_t write, ByteStream* stream) = 0;
  virtual int32_t Decode(ImageBase* image) = 0;
  virtual int32_t Encode(ImageBase* image, int32_t quality) = 0;
};
