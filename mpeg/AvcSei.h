// Supplemental enhancement information of an H.264 stream: only the picture
// timing message (payload type 1) is read.
#pragma once

#include <cstdint>

struct NalUnit;
struct AvcSps;
class AvcBitReader;

struct AvcSei {
  uint32_t payloadType = 0;
  uint32_t payloadSize = 0;
  uint32_t cpbRemovalDelay = 0;
  uint32_t dpbOutputDelay = 0;
  uint32_t picStruct = 0;
  uint32_t picStructPresent = 0;  // 1 when pic_struct was read
};

// Reads the first message of an SEI unit; answers 1 when its header fits the
// unit, 0 otherwise.
int ParseSeiMessage(const NalUnit& unit, const AvcSps& sps, AvcSei* sei);
// The picture timing message at the reader's position.
int ParsePicTiming(AvcBitReader& reader, const AvcSps& sps, AvcSei* sei);
