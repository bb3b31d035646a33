// The MPEG-1 audio frame header (ISO/IEC 11172-3). A header counts only when
// its ID bit is 1 and its layer bits are not 0.
#pragma once

#include <cstdint>

// The first position with at least 4 bytes to end where a sync word
// (0xFF, then a byte whose top nibble is 0xF) begins; null when none.
const uint8_t* FindMpegAudioSync(const uint8_t* begin, const uint8_t* end);
// At the first sync: layer 1, 2 or 3 and mode = byte 3 >> 4; answers 1.
int ReadMpegAudioLayer(const uint8_t* begin, const uint8_t* end, int* layer, int* mode);
// At the first sync: sampling rate in Hz and bit rate in bit/s (0 for free
// format); 0 for a bitrate index of 15 or a sampling index of 3.
int ReadMpegAudioRates(const uint8_t* begin, const uint8_t* end, int* samplingRate, int* bitRate);
// As ReadMpegAudioRates, plus the layer bits as coded (3 Layer I, 2 Layer II,
// 1 Layer III), mode (byte 3 >> 6) and emphasis; every pointer may be null.
int ReadMpegAudioHeader(const uint8_t* begin, const uint8_t* end, int* layerBits,
                        int* samplingRate, int* bitRate, int* mode, int* emphasis);
