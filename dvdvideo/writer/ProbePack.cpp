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
