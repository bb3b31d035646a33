// The state of DetectNewPicture: the last parameter sets and slice headers
// seen. One process-wide instance, without a lock: one stream at a time,
// from one thread. Tests reset it between streams.
#pragma once

#include <cstdint>

#include "mpeg/AvcPps.h"
#include "mpeg/AvcSliceHeader.h"
#include "mpeg/AvcSps.h"

class NewPictureDetector {
 public:
  static NewPictureDetector& Instance();

  // Until a slice header has been read, takes the parameter sets and the
  // first slice and answers 0; then answers 1 for each range whose first
  // unit is a slice of a new picture.
  int Detect(const uint8_t* begin, const uint8_t* end);
  void Reset();
  bool Started() const { return started_; }

 private:
  AvcSps sps_;
  AvcPps pps_;
  AvcSliceHeader previous_;
  AvcSliceHeader current_;
  bool started_ = false;
};
