/*
 * Tells slices of a new picture from further slices of the current one by comparing each slice
 * header with a remembered one.
 */
#include "mpeg/NewPictureDetector.h"

#include "mpeg/AvcProbe.h"

NewPictureDetector& NewPictureDetector::Instance() {
  static NewPictureDetector detector;
  return detector;
}

void NewPictureDetector::Reset() { *this = NewPictureDetector(); }

int NewPictureDetector::Detect(const uint8_t* begin, const uint8_t* end) {
  if (!started_) {
    if (ReadSps(begin, end, &sps_, nullptr)) return 0;
    if (ReadPps(begin, end, &pps_, nullptr)) return 0;
    if (ReadSliceHeader(begin, end, sps_, pps_, &current_, nullptr) == 1) {
      previous_ = current_;
      started_ = true;
    }
    return 0;
  }
  if (ReadSliceHeader(begin, end, sps_, pps_, &current_, nullptr) != 1) return 0;
  if (!IsNewPicture(previous_, current_, sps_)) return 0;
  // Moves on only at a new picture, so later slices are compared with the slice that opened
  // theirs.
  previous_ = current_;
  return 1;
}
