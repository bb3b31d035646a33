// JPEG files in and out: the entry points the rest of the system calls.
// None lets an exception out; failures give 0 or null.
#pragma once

#include <cstdint>

#include "platform/ComBase.h"

class ByteStream;
class ImageBase;
class MemoryImage;

// 1 on success. Without a stream the file at path is created; when the
// encoding fails the partial file is removed.
int32_t SaveJpegImage(ImageBase* image, LPCWSTR path, int32_t quality, ByteStream* stream);
// Header values: width, height, components x 8, the stream's whole length.
int32_t ReadJpegInfo(LPCWSTR path, int32_t* width, int32_t* height, int32_t* bitsPerPixel, uint32_t* length,
                     ByteStream* stream);

MemoryImage* LoadJpegImage(LPCWSTR path, int32_t bitsPerPixel, ByteStream* stream);
// A negative width or height means the JPEG's own.
ImageBase* LoadJpegImageSized(LPCWSTR path, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t planarMode,
                              int32_t fit, ByteStream* stream);
// Decodes into destination, fitted to the aspect num/den, painting a fill
// colour (0 or above) outside the picture.
int32_t LoadJpegImageFitted(LPCWSTR path, ImageBase* destination, ByteStream* stream, int32_t aspectNum,
                            int32_t aspectDen, int32_t fillColour, int32_t enlarge);
// scaleCode -1: fit (width, height) with the best DCT reduction; 0..3 decode
// at 1/1..1/8 (the size is the JPEG's shifted right; 0-pixel sides become 1).
ImageBase* DecodeJpegScaled(LPCWSTR path, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t ignored,
                            int32_t planarMode, int32_t scaleCode, int32_t keepAspect);
// 1 sequential, 2 progressive, 0 failure.
int32_t GetJpegCodingKind(LPCWSTR path);
// 1 for a sequential JPEG, the scans read for a progressive one, 0 on failure.
int32_t CountJpegScans(LPCWSTR path);
int32_t SaveJpegGrey(const void* samples, int32_t width, int32_t height, LPCWSTR path, int32_t bytesPerSample,
                     int32_t quality, ByteStream* stream);
uint32_t MeasureJpegSize(ImageBase* image, int32_t quality);
