#include "dvdvideo/writer/ProbePack.h"

#include <algorithm>

#include "mpeg/PsPrimitives.h"

namespace {
constexpr size_t kPackSize = 2048;
constexpr uint8_t kPrivateStream1 = 0xBD;
constexpr uint8_t kSystemHeader = 0xBB;
constexpr uint8_t kSequenceHeader = 0xB3;
constexpr uint8_t kPictureStart = 0x00;

uint32_t PictureSizeOf(int width, int height) {
  if (width == 720 && height >= 480) return kPicture720;
  if (width == 704 && height >= 480) return kPicture704;
  if (width == 352) return height >= 480 ? kPicture352Full : kPicture352Half;
  return kPictureUnknown;
}

bool IsVideoStream(uint8_t id) { return (id & 0xF0) == 0xE0 || id == 0xFD; }

bool IsPacketStart(const uint8_t* p, const uint8_t* end) {
  return end - p >= 6 && p[0] == 0 && p[1] == 0 && p[2] == 1;
}

// The first packet after the pack header and a system header; null when the
// data are no pack or hold no whole packet header. *end becomes the end of
// the pack's bytes (at most one pack).
const uint8_t* FirstPacket(const uint8_t* data, size_t length, const uint8_t** end) {
  if (!data || length < 4 || data[0] != 0 || data[1] != 0 || data[2] != 1 || data[3] != 0xBA)
    return nullptr;
  *end = data + std::min(length, kPackSize);
  // The pack header: 14 bytes plus stuffing for MPEG-2, 12 for MPEG-1.
  size_t header = 12;
  if (length > 4 && (data[4] & 0xC0) == 0x40) {
    if (length < 14) return nullptr;
    header = 14 + (data[13] & 7);
  }
  const uint8_t* p = data + header;
  if (IsPacketStart(p, *end) && p[3] == kSystemHeader) p += PesPacketLength(p, *end);
  return IsPacketStart(p, *end) ? p : nullptr;
}

// The frame-rate code (bits 3-0 of the byte after the sizes) of the first
// sequence header in [begin, end) as a picture standard.
uint32_t SequenceHeaderStandard(const uint8_t* begin, const uint8_t* end) {
  for (const uint8_t* sc = FindStartCode(begin, end); sc; sc = FindStartCode(sc + 4, end)) {
    if (sc[3] != kSequenceHeader) continue;
    if (end - sc < 8) return kStandardUnknown;
    const uint8_t rate = sc[7] & 0x0F;
    if (rate == 3 || rate == 6) return kStandardPal;
    return rate >= 1 && rate <= 8 ? kStandardNtsc : kStandardUnknown;
  }
  return kStandardUnknown;
}
}  // namespace

HRESULT ProbePack(const uint8_t* data, size_t length, uint32_t* audioType, uint32_t* pictureSize,
                  uint32_t* videoStandard) {
  if (!data || length < 4 || data[0] != 0 || data[1] != 0 || data[2] != 1 || data[3] != 0xBA)
    return E_FAIL;
  const uint8_t* end = nullptr;
  const uint8_t* p = FirstPacket(data, length, &end);
  if (!p) return S_OK;
  const uint8_t id = p[3];

  if (audioType && *audioType == kAudioUnknown) {
    if (id == kPrivateStream1) {
      // The sub-stream ID follows the PES header of an MPEG-2 packet.
      uint8_t sub = 0;
      if (end - p >= 7 && (p[6] & 0xC0) == 0x80) {
        if (end - p < 9) return S_OK;
        size_t at = 9 + size_t(p[8]);
        if (at >= size_t(end - p)) return S_OK;
        sub = p[at];
      }
      if ((sub & 0xF8) == 0x80) *audioType = kAudioAc3;
      else if ((sub & 0xF8) == 0xA0) *audioType = kAudioLpcm;
    } else if ((id & 0xE0) == 0xC0) {
      *audioType = kAudioMpeg;
    }
  }
  if (!IsVideoStream(id)) return S_OK;
  if (pictureSize && *pictureSize == kPictureUnknown) {
    int width = 0, height = 0;
    if (FindSequenceHeaderSize(p + 4, end, &width, &height))
      *pictureSize = PictureSizeOf(width, height);
  }
  if (videoStandard && *videoStandard == kStandardUnknown)
    *videoStandard = SequenceHeaderStandard(p + 4, end);
  return S_OK;
}

bool ReadVideoTiming(const uint8_t* data, size_t length, PackVideoTiming* timing) {
  const uint8_t* end = nullptr;
  const uint8_t* p = FirstPacket(data, length, &end);
  if (!p || !timing) return false;
  PackVideoTiming t;
  while (IsPacketStart(p, end)) {
    const uint32_t size = PesPacketLength(p, end);
    const uint8_t* packetEnd = size_t(end - p) < size ? end : p + size;
    // An MPEG-2 PES header; the PTS, when its flag is set, at byte 9.
    if (IsVideoStream(p[3]) && end - p >= 9 && (p[6] & 0xC0) == 0x80) {
      if ((p[7] & 0x80) && p[8] >= 5 && end - p >= 14) {
        uint64_t value = 0;
        ReadTimeStamp(p + 9, &value);
        const uint32_t pts = uint32_t(value);
        t.firstPts = t.hasPts ? std::min(t.firstPts, pts) : pts;
        t.lastPts = t.hasPts ? std::max(t.lastPts, pts) : pts;
        t.hasPts = true;
      }
      const uint8_t* payload = p + 9 + p[8];
      for (const uint8_t* sc = payload < packetEnd ? FindStartCode(payload, packetEnd) : nullptr; sc;
           sc = FindStartCode(sc + 4, packetEnd))
        t.pictures += sc[3] == kPictureStart;
    }
    if (size <= 6 || size_t(end - p) <= size) break;
    p += size;
  }
  *timing = t;
  return true;
}

namespace {
constexpr uint32_t kOtherRate = 15;

uint32_t RateCodeOfKbits(uint32_t kbits) {
  static constexpr uint32_t kRates[] = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448};
  for (uint32_t i = 0; i < 12; ++i) {
    if (kRates[i] == kbits) return i + 1;
  }
  return kOtherRate;
}

// An AC-3 frame-size code: two codes per bit rate from 32 kbit/s, so codes
// 8-31 cover 64 to 448 kbit/s.
uint32_t Ac3RateCode(uint32_t frameSizeCode) {
  if (frameSizeCode < 8 || frameSizeCode > 31) return kOtherRate;
  return (frameSizeCode - 8) / 2 + 1;
}

// MPEG-1 audio bit rates (kbit/s) by layer (I, II, III) and index 1-14.
uint32_t MpegRateCode(uint32_t layerBits, uint32_t index) {
  static constexpr uint32_t kRates[3][15] = {
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
  if (index == 0 || index == 15) return kOtherRate;
  return RateCodeOfKbits(kRates[3 - layerBits][index]);
}
}  // namespace

uint32_t ProbeAudioRateCode(const uint8_t* data, size_t length) {
  if (!data || length < 14 || data[0] != 0 || data[1] != 0 || data[2] != 1 || data[3] != 0xBA ||
      (data[4] & 0xC0) != 0x40)
    return 0;
  const uint8_t* end = data + std::min(length, kPackSize);
  const uint8_t* p = data + 14 + (data[13] & 7);
  if (end - p >= 6 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == kSystemHeader)
    p += PesPacketLength(p, end);
  if (end - p < 9 || p[0] != 0 || p[1] != 0 || p[2] != 1 || (p[6] & 0xC0) != 0x80) return 0;
  const size_t payload = 9 + size_t(p[8]);
  const uint8_t id = p[3];
  if (id == kPrivateStream1) {
    // Sub-stream number, frame count and first access unit, then the frame.
    if (payload + 9 > size_t(end - p) || (p[payload] & 0xF8) != 0x80) return 0;
    const uint8_t* frame = p + payload + 4;
    if (frame[0] != 0x0B || frame[1] != 0x77 || (frame[4] & 0x3F) > 37) return 0;
    return Ac3RateCode(frame[4] & 0x3F);
  }
  if ((id & 0xE0) == 0xC0) {
    if (payload + 3 > size_t(end - p)) return 0;
    const uint8_t* h = p + payload;
    const uint32_t layer = (h[1] >> 1) & 3;
    if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0 || layer == 0) return 0;
    return MpegRateCode(layer, h[2] >> 4);
  }
  return 0;
}
