// Classification of program-stream packs: the audio coding of the first audio
// packet and the picture size of the first video sequence header seen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ComBase.h"

// The audio coding of the first audio packet seen.
enum PackAudioType : uint32_t {
  kAudioAc3 = 0,    // private stream 1, sub-stream 0x80-0x87
  kAudioMpeg = 2,   // stream 0xC0-0xDF
  kAudioLpcm = 4,   // private stream 1, sub-stream 0xA0-0xA7
  kAudioUnknown = 255,
};

// The picture size of the first MPEG video sequence header seen.
enum PictureSizeCode : uint32_t {
  kPicture720 = 0,       // 720 wide, 480 lines or more
  kPicture704 = 1,       // 704 wide, 480 lines or more
  kPicture352Full = 2,   // 352 wide, 480 lines or more
  kPicture352Half = 3,   // 352 wide, fewer lines
  kPictureUnknown = 255,
};

// The picture standard of the first MPEG video sequence header seen, from
// its frame-rate code: 25 and 50 frames a second are PAL, the others NTSC.
enum VideoStandardCode : uint32_t {
  kStandardNtsc = 0,
  kStandardPal = 1,
  kStandardUnknown = 255,
};

// Looks at the first packet of the pack that begins at data (length bytes of
// it are readable; at most one 2048-byte pack is examined) and sets
// *audioType and *pictureSize while they are still unknown (255). E_FAIL when
// the data do not begin with a pack start code 00 00 01 BA; S_OK otherwise,
// also when the pack is too short to say more. videoStandard, when given, is
// set from the same sequence header while it is still unknown.
HRESULT ProbePack(const uint8_t* data, size_t length, uint32_t* audioType, uint32_t* pictureSize,
                  uint32_t* videoStandard = nullptr);

// What the video packets of one pack tell of their pictures' times.
struct PackVideoTiming {
  bool hasPts = false;    // a packet carries a whole MPEG-2 PES time stamp
  uint32_t firstPts = 0;  // the smallest and largest of them (low 32 bits,
  uint32_t lastPts = 0;   // as navigation packs carry times)
  uint32_t pictures = 0;  // picture start codes in the packets' payload
};

// The video timing of the pack at data (at most 2048 bytes of length read);
// false when the data are no pack.
bool ReadVideoTiming(const uint8_t* data, size_t length, PackVideoTiming* timing);

// The bit-rate code of the first audio packet of the pack at data (length
// bytes readable; at most one 2048-byte pack): 1-12 for 64, 80, 96, 112,
// 128, 160, 192, 224, 256, 320, 384 and 448 kbit/s, 15 for another rate,
// 0 when the packet holds no AC-3 or MPEG audio frame header where one
// begins (the DVD-VR audio attribute's rate byte).
uint32_t ProbeAudioRateCode(const uint8_t* data, size_t length);
