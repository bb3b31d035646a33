/*
 * Answers questions about MPEG video bytes without keeping any state. The elementary-stream probes
 * go through FindCode, which finds a start code and makes sure enough of its header lies inside
 * the range before fields are read. MeasureIntraPicture and CountPictureTypes work on multiplexed
 * data instead: they use the packet helpers to locate video packets first and then look for
 * picture codes in them.
 */
#include "mpeg/VideoProbe.h"

#include <cstddef>
#include <cstring>

#include "mpeg/PacketProbe.h"
#include "mpeg/PsPrimitives.h"

namespace {

constexpr uint8_t kPictureStartCode = 0x00;
constexpr uint8_t kUserDataStartCode = 0xB2;
constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kSequenceEndCode = 0xB7;
constexpr uint8_t kGopStartCode = 0xB8;
constexpr uint8_t kPackStartCode = 0xBA;
constexpr int kIntraPicture = 1;

// The first start code with the given code byte whose first `need` bytes lie
// inside the range; other start codes are stepped over by 4 bytes.
const uint8_t* FindCode(const uint8_t* begin, const uint8_t* end, uint8_t code, ptrdiff_t need) {
  if (!begin || !end || begin >= end) return nullptr;
  for (const uint8_t* p = begin; (p = FindStartCode(p, end)) != nullptr; p += 4) {
    // A match that is too close to the end finishes the search, since a later match would have
    // even fewer bytes left.
    if (p[3] == code) return end - p >= need ? p : nullptr;
  }
  return nullptr;
}

// The 10-bit temporal reference fills picture[4] and the top two bits of picture[5]; the type is
// the next three bits. The caller must have 6 bytes: picture[5] = 0x10 gives 2, a P picture.
int PictureType(const uint8_t* picture) { return (picture[5] >> 3) & 7; }

}  // namespace

const uint8_t* FindGopHeader(const uint8_t* begin, const uint8_t* end) {
  return FindCode(begin, end, kGopStartCode, 4);
}

int GetGopClosedState(const uint8_t* begin, const uint8_t* end) {
  const uint8_t* gop = FindCode(begin, end, kGopStartCode, 8);
  if (!gop) return 0;
  // Byte 7 starts with the last bit of the time code, so the closed flag is its second bit, 0x40.
  return (gop[7] & 0x40) ? 1 : 2;
}

bool IsClosedGop(const uint8_t* begin, const uint8_t* end) {
  return GetGopClosedState(begin, end) == 1;
}

bool IsOpenGop(const uint8_t* begin, const uint8_t* end) {
  return GetGopClosedState(begin, end) == 2;
}

int ReadGopTimeCode(const uint8_t* begin, const uint8_t* end, GopTimeCode* tc) {
  if (!begin || !end || !tc || end - begin <= 7) return 0;
  const uint8_t* g = FindCode(begin, end, kGopStartCode, 8);
  if (!g) return 0;
  tc->dropFrame = g[4] >> 7;
  tc->hours = (g[4] >> 2) & 0x1F;
  // Fields cross byte borders, and bit 3 of g[5] is a marker that is masked away. Bytes 04 28 62
  // 00 read as 1 hour, 2 minutes, 3 seconds, picture 4.
  tc->minutes = uint8_t(((g[4] & 3) << 4) + (g[5] >> 4));
  tc->seconds = uint8_t(((g[5] & 7) << 3) + (g[6] >> 5));
  tc->pictures = uint8_t(((g[6] & 0x1F) << 1) + (g[7] >> 7));
  return 1;
}

const uint8_t* FindClosedCaptions(const uint8_t* begin, const uint8_t* end) {
  const uint8_t* gop = FindGopHeader(begin, end);
  if (!gop) return nullptr;
  for (const uint8_t* p = gop + 4; (p = FindCode(p, end, kUserDataStartCode, 4)) != nullptr;
       p += 4) {
    // Other user data is passed over and the search goes on. The result points at the start code,
    // not at the caption bytes.
    if (end - p >= 8 && p[4] == 'C' && p[5] == 'C' && p[6] == 0x01 && p[7] == 0xF8) return p;
  }
  return nullptr;
}

const uint8_t* FindPictureHeader(const uint8_t* begin, const uint8_t* end) {
  return FindCode(begin, end, kPictureStartCode, 4);
}

int FirstPictureType(const uint8_t* begin, const uint8_t* end) {
  const uint8_t* p = FindCode(begin, end, kPictureStartCode, 6);
  return p ? PictureType(p) : 0;
}

int HasIntraPicture(const uint8_t* begin, const uint8_t* end) {
  for (const uint8_t* p = begin; (p = FindCode(p, end, kPictureStartCode, 6)) != nullptr; p += 4)
    if (PictureType(p) == kIntraPicture) return 1;
  return 0;
}

int CountPictures(const uint8_t* begin, const uint8_t* end) {
  int count = 0;
  for (const uint8_t* p = begin; (p = FindCode(p, end, kPictureStartCode, 6)) != nullptr;
       p += 4) {
    int type = PictureType(p);
    // A picture header with another type value, such as 4, is not counted.
    if (type >= 1 && type <= 3) ++count;
  }
  return count;
}

int GetFirstTemporalReference(const uint8_t* begin, const uint8_t* end, int* out) {
  const uint8_t* p = FindCode(begin, end, kPictureStartCode, 6);
  if (!p) return 0;
  // The ten bits are zero only when p[4] is 0 and the top two bits of p[5] are clear, that is p[5]
  // < 64.
  if (out) *out = (p[4] == 0 && p[5] < 64) ? 0 : 1;
  return 1;
}

const uint8_t* FindSequenceEnd(const uint8_t* begin, const uint8_t* end) {
  return FindCode(begin, end, kSequenceEndCode, 4);
}

int ReadSequenceHeader(const uint8_t* begin, const uint8_t* end, uint8_t* out) {
  if (!out) return 0;
  const uint8_t* p = FindCode(begin, end, kSequenceHeaderCode, 10);
  if (!p) return 0;
  std::memcpy(out, p, 10);
  out[10] = 0;
  return 1;
}

// Works in two steps over the packets: the first packet with an intra picture sets *size, and the
// next video packet adds its share and ends the search. If no further video packet follows, the
// answer is 0 although *size already holds the first part.
int MeasureIntraPicture(const uint8_t* begin, const uint8_t* end, uint32_t* size) {
  if (size) *size = 0;
  if (!size || !begin || !end || begin >= end) return 0;
  bool found = false;
  const uint8_t* p = begin;
  while ((p = FindStartCode(p, end)) != nullptr) {
    if (!IsValidVideoPesHeader(p, end)) {
      // Packets with an id of 0xBC or above are skipped whole, so that payload bytes resembling a
      // start code are not examined. Lower codes, such as a pack header, are stepped over by 4.
      if (p[3] >= 0xBC) {
        p = NextPacket(p, end);
        if (!p) return 0;
      } else {
        p += 4;
      }
      continue;
    }
    const uint8_t* next = NextPacket(p, end);
    if (!next) return 0;
    if (!found) {
      for (const uint8_t* q = p + 4; (q = FindStartCode(q, next)) != nullptr; q += 4) {
        if (q[3] == kPictureStartCode && next - q > 5 && (q[5] & 0x38) == 8) {
          *size = uint32_t(next - q);
          found = true;
          break;
        }
      }
    } else {
      // The added bytes count from p, so this packet's own header is included: 2000 bytes in the
      // first packet and a stop code at offset 500 here give 2500.
      const uint8_t* q = p + 4;
      while ((q = FindStartCode(q, next)) != nullptr) {
        if (q[3] == kPictureStartCode || q[3] == kGopStartCode || q[3] == kSequenceEndCode) break;
        q += 4;
      }
      *size += uint32_t((q ? q : next) - p);
      return 1;
    }
    p = next;
  }
  return 0;
}

int CountPictureTypes(const uint8_t* begin, const uint8_t* end, int* iCount, int* bCount,
                      int* pCount, int* endFlag) {
  if (endFlag) *endFlag = 0;
  if (!begin || !end || begin >= end || !iCount || !bCount || !pCount) return 0;
  const uint8_t* payload = nullptr;
  for (const uint8_t* p = begin; (p = FindStartCode(p, end)) != nullptr; p += 4) {
    if (p[3] != kPackStartCode || end - p < 12) continue;
    bool mpeg2 = (p[4] & 0xC0) == 0x40;
    // An MPEG-2 pack has 01 in the top two bits after the start code, an MPEG-1 pack 0010 in the
    // top four.
    if (!mpeg2 && (p[4] >> 4) != 2) continue;
    const uint8_t* packet = SkipPackHeaders(p, end);
    if (!packet || end - packet < 4 || packet[0] != 0 || packet[1] != 0 || packet[2] != 1)
      continue;
    uint8_t id = packet[3];
    if (!((id >= 0xE0 && id <= 0xEF) || id == 0xFD)) continue;
    if (end - packet >= 7 && (packet[6] & 0xC0) == 0x80) {
      int flags = 0;
      uint64_t pts = 0;
      payload = ReadPesTimeStamps(packet, end, &flags, &pts, nullptr);
    } else {
      uint8_t flags = 0;
      uint64_t pts = 0, dts = 0;
      payload = ReadMpeg1PesTimeStamps(packet, end, &flags, &pts, &dts);
    }
    if (payload) break;
  }
  // The three counters are cleared only after this point, so a failed call leaves them as they
  // were.
  if (!payload) return 0;
  *iCount = *bCount = *pCount = 0;
  const uint8_t* p = payload;
  // Scans to the end of the range, not just of the first packet. A code with fewer than 9 bytes
  // left is not counted, which also keeps the steps of 9 within the range.
  while (end - p >= 9 && (p = FindStartCode(p, end)) != nullptr && end - p >= 9) {
    switch (p[3]) {
      case kPictureStartCode:
        switch (PictureType(p)) {
          case 1: ++*iCount; break;
          case 2: ++*pCount; break;
          case 3: ++*bCount; break;
          default: break;
        }
        p += 9;
        break;
      case kSequenceEndCode:
        if (endFlag) *endFlag = 1;
        p += 9;
        break;
      case kSequenceHeaderCode:
        p += 9;
        break;
      default:
        p += 4;
        break;
    }
  }
  return 1;
}
