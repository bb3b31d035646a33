// PES packet headers of the five multiplex kinds, with the private-stream
// audio headers (LPCM, AC-3) that DVD private stream 1 packets carry. Each
// builder writes the header at out, takes the packet length from end - out
// and answers the bytes written (0 when out or end is null).
//
// flags: 0 no time stamp, 2 PTS, 3 PTS and DTS.
#pragma once

#include <cstdint>

#include "mpeg/MuxParameters.h"

// The header of a private stream 1 audio packet after its sub-stream byte.
struct PrivateAudioHeader {
  uint8_t frameCount = 0;
  uint16_t firstAccessUnit = 0;
  uint8_t frameNumber = 0;   // LPCM only
  uint8_t channelCount = 0;  // LPCM only, 1-8
};

// The header length that the matching builder writes for the kind.
int PesHeaderLength(uint8_t streamId, uint8_t subStreamId, int flags, int muxKind, int withBufferField);

// MPEG-2 PES header with `stuffing` 0xFF bytes, the sub-stream byte of
// private streams 1 and 2, and the LPCM / AC-3 private header (defaults
// without a record: no frames, stereo).
int BuildPesHeader(uint8_t* out, const uint8_t* end, uint8_t streamId, int flags, uint64_t pts, uint64_t dts,
                   int stuffing, uint8_t subStreamId, const PrivateAudioHeader* audio);
// DVD PES header: as BuildPesHeader, with an optional P-STD buffer field
// (withBufferField and a stream record), an optional prefix before the
// sub-stream byte, and the fixed lengths of the PCI (980) and DSI (1018)
// packets of private stream 2.
int BuildDvdPesHeader(uint8_t* out, const uint8_t* end, uint8_t streamId, int flags, uint64_t pts, uint64_t dts,
                      uint8_t subStreamId, int stuffing, int withBufferField, const PsStreamInfo* stream,
                      const PrivateAudioHeader* audio, const uint8_t* prefix, int prefixLength);
// MPEG-1 PES header: stuffing, then PTS / PTS and DTS, or 0x0F.
int BuildMpeg1PesHeader(uint8_t* out, const uint8_t* end, uint8_t streamId, int flags, uint64_t pts, uint64_t dts,
                        int stuffing);
// MPEG-1 PES header of Video CD and Super Video CD streams, with the stuffing
// and buffer fields those discs expect.
int BuildVcdPesHeader(uint8_t* out, const uint8_t* end, uint8_t streamId, int flags, uint64_t pts, uint64_t dts,
                      int stuffing);

// Reserves room next to position for the sequence end code: 20 bytes for an
// audio stream (0xC0-0xDF), plus 4 with withEndCode; before position when
// `before` is non-zero, else after it. Zeroes the area and, with
// withEndCode, writes 00 00 01 B7 at its first byte. Answers the area's
// size, negative when it lies before position; 0 for a null position.
int ReserveEndCode(uint8_t* position, uint8_t streamId, int before, int withEndCode);
