/*
 * Measures and reads VC-1 advanced-profile headers and frames straight from a byte range. The two
 * size functions walk from one start code to the next with FindStartCode and tell the units apart
 * by p[3]. The sequence-header reader works at fixed bit positions instead, and checks the length
 * but not the start code.
 */
#include "mpeg/Vc1Probe.h"

#include "mpeg/PsPrimitives.h"

namespace {
constexpr uint8_t kVc1Frame = 0x0D, kVc1EntryPoint = 0x0E, kVc1SequenceHeader = 0x0F;
constexpr size_t kSequenceHeaderBytesRead = 10;
constexpr int kAdvancedProfile = 3;

bool IsStartCode(const uint8_t* p, uint8_t code) {
  return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == code;
}
}  // namespace

size_t GetVc1HeaderSize(const uint8_t* begin, const uint8_t* end) {
  if (!begin || !end || end - begin < 4 || !IsStartCode(begin, kVc1SequenceHeader)) return 0;
  size_t length = size_t(end - begin);
  if (length == 4) return 4;
  const uint8_t* entry = FindStartCode(begin + 4, end);
  if (!entry) return length;
  if (entry[3] != kVc1EntryPoint) return 0;
  const uint8_t* after = FindStartCode(entry + 4, end);
  return after ? size_t(after - begin) : length;
}

size_t GetVc1FrameSize(const uint8_t* begin, const uint8_t* end) {
  if (!begin || !end || end - begin < 4) return 0;
  const uint8_t* p = begin;
  const uint8_t* frame = nullptr;
  while ((p = FindStartCode(p, end)) != nullptr) {
    if (p[3] == kVc1Frame) {
      frame = p;
      break;
    }
    p += 4;
  }
  if (!frame) return 0;
  // Other codes stay inside the frame, and the size counts from begin, so headers ahead of the
  // frame are included.
  for (p = frame + 4; (p = FindStartCode(p, end)) != nullptr; p += 4) {
    if (p[3] == kVc1Frame || p[3] == kVc1EntryPoint || p[3] == kVc1SequenceHeader)
      return size_t(p - begin);
  }
  return 0;
}

int ReadVc1SequenceHeader(const uint8_t* header, size_t length, int* width, int* height,
                          uint8_t* interlace, int* profile, double* frameRate) {
  if (!header || length < kSequenceHeaderBytesRead) return 0;
  if (profile) *profile = kAdvancedProfile;
  // The three bits straddle two bytes. Values other than 7 leave *frameRate as the caller set it.
  int frmrtqPostproc = (header[4] & 1) << 2 | header[5] >> 6;
  if (frameRate && frmrtqPostproc == 7) *frameRate = 30.0;
  // Twelve-bit fields hold size / 2 - 1: bytes 3B F2 1B give 0x3BF and 0x21B, hence 1920 by 1080.
  if (width && height) {
    *width = (header[6] << 4 | header[7] >> 4) * 2 + 2;
    *height = ((header[7] & 0x0F) << 8 | header[8]) * 2 + 2;
  }
  if (interlace) *interlace = uint8_t(header[9] >> 6 & 1);
  return 1;
}
