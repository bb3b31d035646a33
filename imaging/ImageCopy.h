// Moving pixels between images: bitmap capture, copy with conversion and
// scaling, paste, and the rectangle arithmetic that fits one size in another.
#pragma once

#include <cstdint>

#include "imaging/ImageBase.h"
#include "imaging/ImageRect.h"
#include "platform/Bitmap.h"

class MemoryImage;
class PlanarYuvImage;

// A new MemoryImage of the bitmap (row 0 its top row), or null. 1-, 4- and
// 16-bit bitmaps are captured at 32 bits; an 8-bit capture gets the
// bitmap's colour table as its palette.
MemoryImage* ImageFromBitmap(HBITMAP bitmap);
// 1 on success, 0 on failure (nothing written for a pair of depths that
// has no conversion).
int32_t CopyImage(ImageBase* destination, const ImageRect* destinationRect, ImageBase* source,
                  const ImageRect* sourceRect);

void FillBitmapInfoHeader(const ImageBase* image, BITMAPINFOHEADER* header);
int32_t PasteImage(ImageBase* destination, int32_t x, int32_t y, ImageBase* source, const ImageRect* sourceRect);
// Rows of width pixels copied to (x, y); a source pitch of 0 means packed rows.
void CopyPixelRows(uint8_t* destination, size_t destinationPitch, int32_t bytesPerPixel, int32_t x, int32_t y,
                   int32_t width, int32_t rows, const uint8_t* source, size_t sourcePitch);
int32_t PastePlanarImage(ImageBase* destination, int32_t x, int32_t y, PlanarYuvImage* source);
// 24 <-> 32 bits only; other pairs give 0 and write nothing.
int32_t PasteImageConverted(ImageBase* destination, int32_t x, int32_t y, ImageBase* source);
void ScaleGrey8(uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight, const uint8_t* source,
                int32_t sourceWidth, int32_t sourceHeight, size_t destinationPitch, size_t sourcePitch);
int32_t ConvertPlanar444To420(PlanarYuvImage* destination, PlanarYuvImage* source);

void FitRectInside(int32_t sourceWidth, int32_t sourceHeight, int32_t boxWidth, int32_t boxHeight, ImageRect* out);
void FitRectScaled(int32_t sourceWidth, int32_t sourceHeight, int32_t boxWidth, int32_t boxHeight, ImageRect* out);
// Scale code 0..3 (1/1 .. 1/8); the box becomes the size decoded at it.
int32_t PickJpegScale(int32_t imageWidth, int32_t imageHeight, int32_t* boxWidth, int32_t* boxHeight);
