// MPEG-2 video of menu pages through libavcodec: a page frame encoded as a
// still group of 12 pictures, and the first picture of a recorded title
// decoded for its thumbnail.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/MemoryImage.h"

class MenuRendererVideo {
 public:
  static constexpr int kStillPictures = 12;

  struct Encoded {
    std::vector<uint8_t> stream;        // elementary stream, sequence end code included
    std::vector<size_t> pictureStarts;  // offset of each picture's first byte (its sequence header for the first)
  };

  // The 24-bit frame (B, G, R) as 12 pictures (I then P), at fixed quantiser
  // scale q (1-31); pal selects 25 frames a second, else 30000/1001.
  static bool EncodeStill(MemoryImage* frame, bool pal, int q, Encoded* out);
  // The first picture decodable from the program-stream bytes (their video
  // packets, stream 0xE0), as a 24-bit image; null when there is none.
  static std::unique_ptr<MemoryImage> DecodeFirstPicture(const uint8_t* data, size_t size);
  // The video packets' payload of the program-stream bytes, in order; packs
  // and packets that do not fit the bytes are left out.
  static std::vector<uint8_t> VideoPayload(const uint8_t* data, size_t size);
};
