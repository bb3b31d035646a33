// Changes to the fields of a recorded DVD navigation pack (the 2048-byte
// pack that NavPackBuilder's layout describes): the search pointers kept
// inside their cell, the cell number and cell time, the user operations.
// Every function takes a whole 2048-byte pack.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mpeg/NavPackBuilder.h"

class NavPackPatcher {
 public:
  // Offsets of the fields in the pack.
  static constexpr size_t kVobuEndAddressAt = kNavDsiBodyOffset + kDsiVobuEndAddress;
  static constexpr size_t kSearchTableAt = kNavDsiBodyOffset + kDsiVobuSearchBodyOffset;
  static constexpr size_t SearchEntryAt(int index) { return kSearchTableAt + 4 * size_t(index); }

  // The pointers of a VOBU that reach ahead: its end address and the first
  // entries of the search table, next_video up to next_vobu. Kept for a VOBU
  // until it is known where its cell ends.
  static constexpr int kForwardEntries = kSearchNextVobu + 1;
  struct ForwardLinks {
    uint32_t vobuEndAddress = 0;
    uint32_t entries[kForwardEntries] = {};
  };
  static ForwardLinks ReadForwardLinks(const uint8_t* pack);
  static void WriteForwardLinks(const ForwardLinks& links, uint8_t* pack);
  // The largest distance in sectors that any of them reaches.
  static uint32_t Reach(const ForwardLinks& links);
  // Keeps them within the cell, which ends sectorsLeft sectors after the
  // VOBU's navigation pack: the end address ends there at the latest, an
  // entry that points past it points nowhere (next_vobu so marks the cell's
  // last VOBU), and next_video falls back to the nearest search entry left
  // that holds video. Answers whether anything changed.
  static bool BoundForwardLinks(ForwardLinks& links, uint32_t sectorsLeft);
  // The same for the pointers back, in place: the cell began sectorsBack
  // sectors before the VOBU's navigation pack.
  static bool BoundBackwardLinks(uint8_t* pack, uint32_t sectorsBack);
};
