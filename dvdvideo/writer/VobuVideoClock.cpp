/*
 * Merges pack timings into a picture count and stamp range that bound the VOBU's end.
 */
#include "dvdvideo/writer/VobuVideoClock.h"

#include <algorithm>

void VobuVideoClock::Add(const PackVideoTiming& timing) {
  // Counted before the return, so that packs without a stamp still lengthen the VOBU.
  pictures += timing.pictures;
  if (!timing.hasPts) return;
  first = seen ? std::min(first, timing.firstPts) : timing.firstPts;
  last = seen ? std::max(last, timing.lastPts) : timing.lastPts;
  seen = true;
}

uint32_t VobuVideoClock::ShownUntil(uint32_t start, uint32_t latest, uint32_t frame) const {
  return std::max(start + pictures * frame, latest + frame);
}
