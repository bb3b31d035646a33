/*
 * Finds the first audio sync in a byte range and unpacks the header fields from the four bytes
 * there. The readers share FirstHeader, which judges that one sync and does not search on when it
 * is rejected. When a reader answers 0, its outputs are left as they were.
 */
#include "mpeg/AudioProbe.h"

#include <cstddef>

namespace {

// kbit/s by layer (I, II, III) and bitrate_index 0-14.
const int kBitRates[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
const int kSamplingRates[3] = {44100, 48000, 32000};

// The first sync's header when it is an MPEG-1 audio header, else null.
const uint8_t* FirstHeader(const uint8_t* begin, const uint8_t* end) {
  const uint8_t* p = FindMpegAudioSync(begin, end);
  if (!p || !(p[1] & 0x08) || ((p[1] >> 1) & 3) == 0) return nullptr;
  return p;
}

// Answers 1 and the rates of a header with valid bitrate and sampling indexes.
int Rates(const uint8_t* p, int* samplingRate, int* bitRate) {
  int bitrateIndex = p[2] >> 4;
  int samplingIndex = (p[2] >> 2) & 3;
  if (bitrateIndex > 14 || samplingIndex > 2) return 0;
  // The coded layer bits run backwards, and FirstHeader has ruled out 0, so the table row stays
  // within 0 to 2. Bytes FF FB 90 give Layer III, bitrate index 9 and sampling index 0: 128000
  // bit/s at 44100 Hz.
  int layer = 4 - ((p[1] >> 1) & 3);
  if (bitRate) *bitRate = kBitRates[layer - 1][bitrateIndex] * 1000;
  if (samplingRate) *samplingRate = kSamplingRates[samplingIndex];
  return 1;
}

}  // namespace

const uint8_t* FindMpegAudioSync(const uint8_t* begin, const uint8_t* end) {
  if (!begin || !end) return nullptr;
  // Four bytes must remain because the readers index up to p[3].
  for (const uint8_t* p = begin; end - p >= 4; ++p)
    if (p[0] == 0xFF && (p[1] & 0xF0) == 0xF0) return p;
  return nullptr;
}

int ReadMpegAudioLayer(const uint8_t* begin, const uint8_t* end, int* layer, int* mode) {
  const uint8_t* p = FirstHeader(begin, end);
  if (!p) return 0;
  if (layer) *layer = 4 - ((p[1] >> 1) & 3);
  // Keeps the two bits below the mode as well: 0x44 gives 4 here but 1 in ReadMpegAudioHeader.
  if (mode) *mode = p[3] >> 4;
  return 1;
}

int ReadMpegAudioRates(const uint8_t* begin, const uint8_t* end, int* samplingRate, int* bitRate) {
  const uint8_t* p = FirstHeader(begin, end);
  return p ? Rates(p, samplingRate, bitRate) : 0;
}

int ReadMpegAudioHeader(const uint8_t* begin, const uint8_t* end, int* layerBits,
                        int* samplingRate, int* bitRate, int* mode, int* emphasis) {
  const uint8_t* p = FirstHeader(begin, end);
  if (!p || !Rates(p, samplingRate, bitRate)) return 0;
  if (layerBits) *layerBits = (p[1] >> 1) & 3;
  if (mode) *mode = p[3] >> 6;
  if (emphasis) *emphasis = p[3] & 3;
  return 1;
}
