#include "dvdvideo/writer/ProbePack.h"

#include <algorithm>

#include "mpeg/PsPrimitives.h"

namespace {
constexpr size_t kPackSize = 2048;
constexpr uint8_t kPrivateStream1 = 0xBD;
constexpr uint8_t kSystemHeader = 0xBB;

uint32_t PictureSizeOf(int width, int height) {
  if (width == 720 && height >= 480) return kPicture720;
  if (width == 704 && height >= 480) return kPicture704;
  if (width == 352) return height >= 480 ? kPicture352Full : kPicture352Half;
  return kPictureUnknown;
}
}  // namespace

HRESULT ProbePack(const uint8_t* data, size_t length, uint32_t* audioType, uint32_t* pictureSize) {
  if (!data || length < 4 || data[0] != 0 || data[1] != 0 || data[2] != 1 || data[3] != 0xBA)
    return E_FAIL;
  const uint8_t* end = data + std::min(length, kPackSize);
  // The pack header: 14 bytes plus stuffing for MPEG-2, 12 for MPEG-1.
  size_t header = 12;
  if (length > 4 && (data[4] & 0xC0) == 0x40) {
    if (length < 14) return S_OK;
    header = 14 + (data[13] & 7);
  }
  const uint8_t* p = data + header;
  if (end - p >= 6 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == kSystemHeader)
    p += PesPacketLength(p, end);
  if (end - p < 6 || p[0] != 0 || p[1] != 0 || p[2] != 1) return S_OK;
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
  if (pictureSize && *pictureSize == kPictureUnknown && ((id & 0xF0) == 0xE0 || id == 0xFD)) {
    int width = 0, height = 0;
    if (FindSequenceHeaderSize(p + 4, end, &width, &height))
      *pictureSize = PictureSizeOf(width, height);
  }
  return S_OK;
}
