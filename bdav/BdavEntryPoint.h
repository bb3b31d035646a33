// One entry point of a clip: a source packet that starts a video access unit
// a player can begin decoding at (a sequence header with a PTS).
#pragma once

#include <cstdint>

struct BdavEntryPoint {
  uint64_t pts = 0;           // 90 kHz, 33 bits
  uint32_t packetNumber = 0;  // source packet number in the stream file
  uint32_t sequence = 0;      // STC sequence (and play item) the entry point belongs to
  uint8_t flag = 0;           // 1 from the analyser; 0 for the placeholders of a DV clip
};
