// The times of a VOBU whose navigation pack carries none (a multiplexer that
// leaves its PCI and DSI blank), gathered from its video packets.
#pragma once

#include <cstdint>

#include "dvdvideo/writer/ProbePack.h"

struct VobuVideoClock {
  bool seen = false;      // a video packet carried a time stamp
  uint32_t first = 0;     // the earliest and the latest of them
  uint32_t last = 0;
  uint32_t pictures = 0;  // picture start codes, stamped or not

  // One pack's video packets.
  void Add(const PackVideoTiming& timing);
  // When the VOBU's last picture has been shown, for a VOBU that starts at
  // start: its pictures, one frame each, from there, or one frame past the
  // latest stamp (only the first picture of a packet carries one).
  uint32_t ShownUntil(uint32_t start, uint32_t latest, uint32_t frame) const;
};
