/*
 * Classifies program stream ids and looks up the multiplex figures for a stream. GetMuxParams
 * first picks a buffer bound from the stream id alone, then lets the multiplex kind set rate and
 * sector size and, for VCD and SVCD, replace the bound.
 */
#include "mpeg/MuxParameters.h"

constexpr uint8_t kPrivateStream1 = 0xBD;
constexpr uint8_t kPrivateStream2 = 0xBF;

bool IsPsAudioStream(uint8_t streamId, uint8_t subStreamId) {
  if (IsMpegAudioStreamId(streamId)) return true;
  if (streamId != kPrivateStream1) return false;
  return (subStreamId >= 0x80 && subStreamId <= 0x8F) || (subStreamId >= 0x98 && subStreamId <= 0x9F) ||
         (subStreamId >= 0xA0 && subStreamId <= 0xA7);
}

bool IsPsVideoStream(uint8_t streamId, uint8_t subStreamId) {
  // Video is decided by elimination, so ids outside the video range, such as padding stream 0xBE,
  // also answer true.
  return !IsPsAudioStream(streamId, subStreamId) && streamId != kPrivateStream1 && streamId != kPrivateStream2;
}

uint32_t GetMuxParams(uint8_t streamId, uint8_t subStreamId, int muxKind, PsStreamInfo* info, uint32_t* sectorSize) {
  const bool audio = IsPsAudioStream(streamId, subStreamId);
  const bool video = IsPsVideoStream(streamId, subStreamId);
  PsStreamInfo rec;
  rec.streamId = streamId;
  rec.subStreamId = subStreamId;
  if (streamId == kPrivateStream1) {
    rec.bufferScale = 1, rec.bufferSize = 58;
  } else if (streamId == kPrivateStream2) {
    rec.bufferScale = 1, rec.bufferSize = 2;
  } else if (IsMpegAudioStreamId(streamId)) {
    rec.bufferScale = 0, rec.bufferSize = 32;
  } else {
    // In bytes this is 232 x 1024 = 237568, while the MPEG audio bound above is 32 x 128 = 4096.
    rec.bufferScale = 1, rec.bufferSize = 232;
  }

  uint32_t rate = 0;
  uint32_t sector = 2048;
  switch (muxKind) {
    case kMuxMpeg1:
    case kMuxMpeg2:
    case kMuxDvd:
      rate = 10080000;
      break;
    case kMuxVcd:
      rate = 1411200;
      sector = 2352;
      if (audio) rec.bufferScale = 0, rec.bufferSize = 32;
      if (video) rec.bufferScale = 1, rec.bufferSize = 46;
      break;
    case kMuxSvcd:
      rate = 2788800;
      sector = 2352;
      if (video) rec.bufferScale = 1, rec.bufferSize = 230;
      break;
    // An unknown kind yields rate 0, yet the outputs are still filled with the general bound and
    // 2048.
    default:
      break;
  }
  if (info) *info = rec;
  if (sectorSize) *sectorSize = sector;
  return rate;
}
