/*
 * Walks program-stream bytes by pointer, checking the remaining length before a field is read and
 * keeping no state between calls. SkipPackHeaders gives a pack's first packet and NextPacket steps
 * on from there. The two time-stamp readers divide the work by the top two bits of byte 6, where
 * binary 10 marks an MPEG-2 header, so what one takes the other refuses.
 */
#include "mpeg/PacketProbe.h"

#include <cstddef>

#include "mpeg/PsPrimitives.h"

namespace {

constexpr uint8_t kPackStartCode = 0xBA;
constexpr uint8_t kSystemHeaderCode = 0xBB;
constexpr uint8_t kPrivateStream1 = 0xBD;

// A true answer also guarantees that p[3], the stream id, can be read.
bool HasPrefix(const uint8_t* p, const uint8_t* end) {
  return p && end && end - p >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1;
}
bool IsMpegAudioStream(uint8_t id) { return id >= 0xC0 && id <= 0xDF; }
bool IsPrivateAudioSubStream(uint8_t sub) {
  return (sub >= 0x80 && sub <= 0x8F) || (sub >= 0x98 && sub <= 0x9F) ||
         (sub >= 0xA0 && sub <= 0xA7);
}

}  // namespace

const uint8_t* SkipPackHeaders(const uint8_t* pack, const uint8_t* end) {
  if (!HasPrefix(pack, end) || pack[3] != kPackStartCode || end - pack < 12) return nullptr;
  ptrdiff_t n = end - pack;
  ptrdiff_t header = 12;
  if ((pack[4] & 0xC0) == 0x40) {
    if (n < 14) return nullptr;
    // The low three bits of byte 13 count stuffing bytes: 0xFB gives a header of 14 + 3 = 17
    // bytes.
    header = 14 + (pack[13] & 7);
  }
  // Stuffing can push the header beyond n; the signed difference is then negative and refused too.
  if (n - header < 4) return nullptr;
  const uint8_t* p = pack + header;
  if (!(p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == kSystemHeaderCode)) return p;
  if (end - p < 6) return nullptr;
  uint32_t length = PesPacketLength(p);
  if (length > uint32_t(end - p)) return nullptr;
  // The result equals end when the system header fills the buffer, so compare it with end before
  // reading.
  return p + length;
}

const uint8_t* NextPacket(const uint8_t* packet, const uint8_t* end) {
  if (!packet || !end || end - packet < 6) return nullptr;
  uint32_t length = PesPacketLength(packet);
  if (length > uint32_t(end - packet)) return nullptr;
  return packet + length;
}

const uint8_t* ReadPesTimeStamps(const uint8_t* packet, const uint8_t* end, int* flags,
                                 uint64_t* pts, uint64_t* dts) {
  if (pts) *pts = ~uint64_t(0);
  if (!packet || !end || end - packet < 9 || (packet[6] & 0xC0) != 0x80) return nullptr;
  ptrdiff_t n = end - packet;
  if (flags) *flags = packet[7] >> 6;
  if ((packet[7] & 0x80) && n >= 14 && pts) ReadTimeStamp(packet + 9, pts);
  if (dts && (packet[7] & 0x40) && n >= 19) ReadTimeStamp(packet + 14, dts);
  // Byte 8 counts the header bytes behind itself, so 5 puts the payload at offset 14. Flags and
  // stamps may already be stored when this check refuses.
  if (9 + packet[8] > n) return nullptr;
  return packet + 9 + packet[8];
}

const uint8_t* ReadMpeg1PesTimeStamps(const uint8_t* packet, const uint8_t* end, uint8_t* flags,
                                      uint64_t* pts, uint64_t* dts) {
  if (flags) *flags = 0;
  if (dts) *dts = 0;
  if (pts) *pts = ~uint64_t(0);
  if (!packet || !end || end - packet < 7 || (packet[6] & 0xC0) == 0x80) return nullptr;
  const uint8_t* p = packet + 6;
  while (p < end && *p == 0xFF) ++p;
  if (p < end && (*p & 0xC0) == 0x40) p += 2;  // STD buffer scale and size
  if (p >= end) return nullptr;
  int nibble = *p >> 4;
  if (nibble == 2 || nibble == 3) {
    ptrdiff_t need = nibble == 2 ? 5 : 10;
    if (end - p < need) return nullptr;
    if (pts) ReadTimeStamp(p, pts);
    if (nibble == 3 && dts) ReadTimeStamp(p + 5, dts);
    if (flags) *flags = uint8_t(nibble);
    return p + need;
  }
  // Any other byte is taken as the one-byte form without time stamps.
  return p + 1;
}

int IsMpegAudioPacket(const uint8_t* packet, const uint8_t* end) {
  return HasPrefix(packet, end) && IsMpegAudioStream(packet[3]) ? 1 : 0;
}

bool IsAudioPacket(const uint8_t* packet, const uint8_t* end) {
  if (!HasPrefix(packet, end)) return false;
  if (IsMpegAudioStream(packet[3])) return true;
  if (packet[3] != kPrivateStream1 || end - packet < 9 || (packet[6] & 0xC0) != 0x80)
    return false;
  ptrdiff_t sub = 9 + packet[8];
  return sub < end - packet && IsPrivateAudioSubStream(packet[sub]);
}

int IsValidVideoPesHeader(const uint8_t* packet, const uint8_t* end) {
  if (!HasPrefix(packet, end) || packet[3] < 0xE0 || packet[3] > 0xEF) return 0;
  ptrdiff_t n = end - packet;
  if (n < 7) return 0;
  if (packet[6] >> 6 == 2) {
    if (n < 8) return 0;
    int flags = packet[7] >> 6;
    if (flags < 2) return 1;
    // Flags 2 and 3 have the same value as the prefix nibble of the PTS they announce.
    return n >= 10 && (packet[9] >> 4) == flags ? 1 : 0;
  }
  if (packet[6] == 0xFF) return 1;
  // A leading 01 marks the two-byte buffer field, which moves the first stamp from offset 6 to 8.
  ptrdiff_t at = packet[6] >> 6 == 1 ? 8 : 6;
  if (at >= n) return 0;
  uint8_t b = packet[at];
  if (b >> 4 == 2 || b == 0x0F) return 1;
  // Prefix 3 promises a DTS five bytes on, which must start with prefix 1.
  if (b >> 4 == 3) return at + 5 < n && packet[at + 5] >> 4 == 1 ? 1 : 0;
  return 0;
}
