// What the recording table keeps of one clip while it is recorded: the
// analyser's results or the DV counters, and its entry points.
#pragma once

#include <cstdint>
#include <vector>

#include "bdav/BdavEntryPoint.h"

struct BdavClipRecord {
  enum Kind : uint32_t { kTransportStream = 1, kDv = 2 };

  // The coding attributes of one stream, as the clip information carries them.
  struct StreamCoding {
    uint8_t streamType = 0;
    uint8_t videoFormat = 0;
    uint8_t frameRate = 0;
    uint8_t aspectRatio = 0;
    uint8_t flagA = 0;
    uint8_t flagB = 0;
    uint8_t extraCodes = 0;  // two 4-bit codes, only with flagB
    uint8_t presentationType = 0;
    uint8_t samplingFrequency = 0;
  };

  uint32_t kind = kTransportStream;
  uint32_t packetCount = 0;
  uint16_t pcrPid = 0;
  uint32_t programStart = 0;  // source packet where the program sequence starts
  uint16_t pmtPid = 0;
  uint8_t groupCount = 0;
  uint16_t videoPid = 0;
  std::vector<uint16_t> streamPids;
  std::vector<StreamCoding> streamCodings;  // same order as streamPids
  std::vector<BdavEntryPoint> entryPoints;
  // The end of the video's presentation (90 kHz) in each STC sequence, past
  // its last entry point's pictures; 0 or absent when unknown. The play
  // items and the STC sequences end there.
  std::vector<uint64_t> presentationEnds;

  // Where a run of entry points of one STC sequence that ends at lastPts
  // stops showing: the sequence's presentation end when it lies ahead of
  // lastPts (within half the 33-bit range), else lastPts itself.
  uint64_t EndAfter(uint32_t sequence, uint64_t lastPts) const {
    uint64_t end = sequence < presentationEnds.size() ? presentationEnds[sequence] : 0;
    if (end == 0) return lastPts;
    uint64_t ahead = (end - lastPts) & ((1ull << 33) - 1);
    return ahead != 0 && ahead < (1ull << 32) ? end : lastPts;
  }
  uint32_t dvFrames = 0;
  uint32_t dvBytesBeforeHeader = 0;
  uint32_t dvIncompleteFrameBytes = 0;
  uint8_t formatId[4] = {'T', 'S', 'H', 'V'};
  uint8_t streamStatus = 0;
};
