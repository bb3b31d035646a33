// The button mask of a menu page as a DVD-Video sub-picture unit (2-bit
// run-length coded fields and one control sequence), cut into 2,048-byte
// packs of private stream 1, sub-stream 0x20.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"

class SubpictureEncoder {
 public:
  // The largest sub-picture unit DVD-Video allows.
  static constexpr size_t kMaxUnitSize = 53220;
  static constexpr size_t kFirstPackPayload = 2016;
  static constexpr size_t kNextPackPayload = 2024;
  static constexpr uint8_t kSubStream = 0x20;

  SubpictureEncoder();

  void Reset();
  // Builds the unit of the bitmap at (x, y); an unusable bitmap gives the
  // empty mask. colours: SET_COLOR bytes in bits 31-16, SET_CONTR in 15-0.
  // Answers the number of packs of the unit (1 to 27).
  int BuildSpu(const BITMAPINFOHEADER* header, const uint8_t* pixels, uint32_t colours, uint16_t x, uint16_t y,
               bool forcedStart, uint16_t delay);
  // Fills the pack after its 14-byte header with the next part of the unit;
  // time in 100 ns units. False (and not started) when the unit is used up.
  bool NextPack(uint8_t* pack, uint64_t time);

  // Whether the last BuildSpu fell back to the empty mask.
  bool emptyMask() const { return emptyMask_; }
  const uint8_t* unit() const { return unit_.data(); }
  uint16_t unitSize() const { return unitSize_; }

 private:
  // The DIB as the encoder reads it: top line first, rows unpadded.
  struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerPixel = 0;
    std::vector<uint8_t> rows;
  };
  // Run-length data of one field, written a nibble at a time.
  struct Field {
    std::vector<uint8_t> bytes;
    size_t capacity = 0;
    bool halfByte = false;
    bool overflow = false;
  };

  void Setup(const BITMAPINFOHEADER* header, const uint8_t* pixels, uint32_t colours, uint16_t x, uint16_t y);
  bool LoadBitmap(const BITMAPINFOHEADER* header, const uint8_t* pixels, Picture* picture);
  bool EncodeBitmap(const BITMAPINFOHEADER* header, const uint8_t* pixels, uint16_t y);
  void EncodeLine(const Picture& picture, uint32_t line, Field* field);
  static void PutNibble(Field* field, uint8_t nibble);
  static void EncodeRun(Field* field, uint32_t run, uint8_t index, bool endOfLine);
  static void EndLine(Field* field);
  void UseEmptyMask();
  size_t TakeBytes(const uint8_t** data, size_t most);
  static void WriteFirstPacket(uint8_t* out, uint8_t subStream, uint64_t pts, const uint8_t* data, size_t n);
  static void WriteNextPacket(uint8_t* out, uint8_t subStream, const uint8_t* data, size_t n);

  uint32_t x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
  uint8_t colours_[4] = {0, 0, 0, 0};
  Field top_;
  Field bottom_;
  uint32_t palette_[4] = {0, 0, 0, 0};
  int paletteUsed_ = 0;
  uint32_t readOffset_ = 0;
  std::vector<uint8_t> unit_;
  uint16_t unitSize_ = 0;
  bool started_ = false;
  bool emptyMask_ = false;
};
