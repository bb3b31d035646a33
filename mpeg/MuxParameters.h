// Multiplex parameters of the five kinds of program stream the toolkit
// builds: mux rate, sector size and the decoder buffer bound of each stream.
#pragma once

#include <cstdint>

enum MuxKind : int {
  kMuxMpeg1 = 0,
  kMuxMpeg2 = 1,
  kMuxVcd = 2,
  kMuxSvcd = 3,
  kMuxDvd = 4,
};

// One elementary stream of a multiplex as a system header and the PES
// P-STD buffer field describe it.
struct PsStreamInfo {
  uint8_t streamId = 0;
  uint8_t subStreamId = 0;
  uint16_t bufferScale = 0;  // 0: units of 128 bytes, 1: units of 1024 bytes
  uint16_t bufferSize = 0;   // the buffer size bound in those units
};

// Stream classes shared by the builders. Audio: MPEG audio 0xC0-0xDF, or
// private stream 1 carrying AC-3 (0x80-0x87), DTS (0x88-0x8F, 0x98-0x9F) or
// LPCM (0xA0-0xA7).
bool IsPsAudioStream(uint8_t streamId, uint8_t subStreamId);
// Video: neither audio, nor private stream 1 or 2.
bool IsPsVideoStream(uint8_t streamId, uint8_t subStreamId);
// MPEG audio stream ids only.
inline bool IsMpegAudioStreamId(uint8_t streamId) { return streamId >= 0xC0 && streamId <= 0xDF; }

// Fills *info (when given) with the two ids and the buffer bound of the
// stream for the kind, and *sectorSize (when given) with the kind's sector
// size; answers the kind's mux rate in bit/s, 0 for an unknown kind.
uint32_t GetMuxParams(uint8_t streamId, uint8_t subStreamId, int muxKind, PsStreamInfo* info, uint32_t* sectorSize);
