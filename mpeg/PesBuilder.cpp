/*
 * Lays out PES headers front to back with a running offset n, which becomes the answer. The
 * builders share the start code, the length field and the time-stamp writer, and differ in where
 * stuffing, buffer fields and sub-stream bytes go. The end pointer feeds only the length field, so
 * it must mark the end of the whole packet, payload included, and the caller must provide room for
 * the header itself. PesHeaderLength gives sizes for planning that room, without any stuffing the
 * caller asks for.
 */
#include "mpeg/PesBuilder.h"

#include <cstring>

#include "mpeg/PsPrimitives.h"
#include "platform/ByteOrder.h"

namespace {

constexpr uint8_t kPaddingStream = 0xBE;
constexpr uint8_t kPrivateStream1 = 0xBD;
constexpr uint8_t kPrivateStream2 = 0xBF;
constexpr uint16_t kPciPacketLength = 980;
constexpr uint16_t kDsiPacketLength = 1018;
constexpr int kMaxVcdStuffing = 16;

bool IsLpcm(uint8_t sub) { return sub >= 0xA0 && sub <= 0xA7; }
bool IsAc3(uint8_t sub) { return sub >= 0x80 && sub <= 0x87; }

void PutStartCode(uint8_t* out, uint8_t streamId) {
  out[0] = 0;
  out[1] = 0;
  out[2] = 1;
  out[3] = streamId;
}

// The field counts the bytes behind itself, hence the 6: a packet of 2048 bytes stores 2042.
// Results outside 0 to 65535 are clamped.
uint16_t PacketLength(const uint8_t* out, const uint8_t* end) {
  const long n = long(end - out) - 6;
  return uint16_t(n < 0 ? 0 : n > 0xFFFF ? 0xFFFF : n);
}

// A count of zero or less writes nothing, and callers must not advance their offset for it either.
void Fill(uint8_t* p, int count) {
  if (count > 0) std::memset(p, 0xFF, size_t(count));
}

// The private header behind the sub-stream byte of an LPCM or AC-3 packet.
int PutPrivateAudioHeader(uint8_t* p, uint8_t sub, const PrivateAudioHeader* audio) {
  PrivateAudioHeader def;
  // Without this the default count of 0 would be stored as (0 - 1) & 7 = 7, which reads as eight
  // channels.
  def.channelCount = 2;
  const PrivateAudioHeader& a = audio ? *audio : def;
  if (IsLpcm(sub)) {
    p[0] = a.frameCount;
    bytes::PutBe16(p + 1, a.firstAccessUnit);
    p[3] = a.frameNumber & 0x1F;
    // quantisation and sampling rate bits stay 0 (16 bit, 48 kHz); the
    // channel count minus one fills the low three bits (up to 8 channels)
    p[4] = uint8_t((a.channelCount - 1) & 7);
    p[5] = 0x80;  // dynamic range control: none
    return 6;
  }
  if (IsAc3(sub)) {
    p[0] = a.frameCount;
    bytes::PutBe16(p + 1, a.firstAccessUnit);
    return 3;
  }
  // Other sub-streams have no private header, so the sub-stream byte is the last one written.
  return 0;
}

int PutPts(uint8_t* p, uint64_t value, uint8_t prefix) {
  WriteTimeStamp(p, value);
  // The prefix goes in after the stamp because WriteTimeStamp fills p[0] as well.
  p[0] |= prefix;
  return kTimeStampSize;
}

}  // namespace

int PesHeaderLength(uint8_t streamId, uint8_t subStreamId, int flags, int muxKind, int withBufferField) {
  const bool stamped = (flags & 2) != 0;
  switch (muxKind) {
    case kMuxMpeg1:
      // Six bytes of start code and length, then 5 per stamp, or the single byte 0x0F: 6 + 10, 6 +
      // 5 and 6 + 1.
      return flags == 3 ? 16 : stamped ? 11 : 7;
    case kMuxMpeg2:
    case kMuxSvcd:
      return flags == 3 ? 19 : stamped ? 14 : 9;
    case kMuxVcd:
      if (IsMpegAudioStreamId(streamId)) return 13;
      return flags == 3 ? 18 : stamped ? 14 : 8;
    case kMuxDvd:
      break;
    default:
      return 0;
  }
  const int buffer = withBufferField ? 3 : 0;
  if (streamId == kPrivateStream1) {
    // No DTS on private stream 1; a sub-stream of another kind carries its
    // sub-stream byte only.
    const int base = (stamped ? 14 : 9) + buffer;
    // The sub-stream byte plus the 6 bytes of PutPrivateAudioHeader; for AC-3 below it is 1 + 3.
    if (IsLpcm(subStreamId)) return base + 7;
    if (IsAc3(subStreamId)) return base + 4;
    return base + 1;
  }
  if (streamId == kPrivateStream2) return 7;
  if (streamId == kPaddingStream) return 6;
  // The builder writes a DTS for every stream but private stream 1 when
  // flags has bit 0, MPEG audio included.
  return 9 + (stamped ? 5 : 0) + ((flags & 1) ? 5 : 0) + buffer;
}

int BuildPesHeader(uint8_t* out, const uint8_t* end, uint8_t streamId, int flags, uint64_t pts, uint64_t dts,
                   int stuffing, uint8_t subStreamId, const PrivateAudioHeader* audio) {
  if (!out || !end) return 0;
  PutStartCode(out, streamId);
  bytes::PutBe16(out + 4, PacketLength(out, end));
  int n = 6;
  if (streamId != kPaddingStream && streamId != kPrivateStream2) {
    out[6] = 0x81;  // '10', original
    out[7] = uint8_t((flags & 3) << 6);
    // The flags land in the top two bits: 2 gives 0x80, 3 gives 0xC0.
    n = 9;
    // The PTS prefix repeats the flags, 0x20 for a PTS alone and 0x30 when a DTS follows.
    if (flags & 2) n += PutPts(out + n, pts, uint8_t((flags & 3) << 4));
    if (flags == 3) n += PutPts(out + n, dts, kDtsPrefix);
    Fill(out + n, stuffing);
    if (stuffing > 0) n += stuffing;
    // Known only after stamps and stuffing are in place: a PTS with 3 stuffing bytes gives 5 + 3 =
    // 8. The field is one byte, so with both stamps stuffing must not exceed 245.
    out[8] = uint8_t(n - 9);
  }
  // Private stream 2 has no flag bytes, so its sub-stream byte sits right at offset 6.
  if (streamId == kPrivateStream1 || streamId == kPrivateStream2) {
    out[n++] = subStreamId;
    if (streamId == kPrivateStream1) n += PutPrivateAudioHeader(out + n, subStreamId, audio);
  }
  return n;
}

int BuildDvdPesHeader(uint8_t* out, const uint8_t* end, uint8_t streamId, int flags, uint64_t pts, uint64_t dts,
                      uint8_t subStreamId, int stuffing, int withBufferField, const PsStreamInfo* stream,
                      const PrivateAudioHeader* audio, const uint8_t* prefix, int prefixLength) {
  if (!out || !end) return 0;
  PutStartCode(out, streamId);
  const uint16_t length = PacketLength(out, end);
  int n = 6;
  if (streamId != kPrivateStream2 && streamId != kPaddingStream) {
    // PesHeaderLength adds the three buffer bytes on withBufferField alone, so pass a stream
    // record whenever its result is used for this header.
    const bool extension = withBufferField && stream;
    // Private stream 1 carries no DTS, so its flags say PTS only: a header
    // that announced a DTS it does not hold would be refused by readers.
    if (streamId == kPrivateStream1) flags &= 2;
    out[6] = 0x81;
    out[7] = uint8_t((flags & 3) << 6 | (extension ? 1 : 0));
    out[8] = uint8_t(prefixLength);
    n = 9;
    if (flags & 2) {
      PutPts(out + n, pts, 0);
      // the flags replace the top five bits, PTS bit 32 among them
      out[n] = uint8_t((out[n] & 0x07) | (flags & 3) << 4);
      n += kTimeStampSize;
    }
    if (flags & 1) n += PutPts(out + n, dts, kDtsPrefix);
    if (extension) {
      out[n++] = prefixLength ? 0x9E : 0x1E;  // P-STD buffer flag, reserved bits
      // Binary 01, the scale bit, then 13 bits of size: scale 1 and size 232 give 0x60 0xE8.
      out[n++] = uint8_t(0x40 | (stream->bufferScale & 1) << 5 | ((stream->bufferSize >> 8) & 0x1F));
      out[n++] = uint8_t(stream->bufferSize);
    }
    Fill(out + n, stuffing);
    if (stuffing > 0) n += stuffing;
    out[8] = uint8_t(n - 9);
  }
  if (streamId != kPrivateStream1 && streamId != kPrivateStream2) {
    bytes::PutBe16(out + 4, length);
    return n;
  }
  // The prefix lies behind the counted header bytes, so byte 8 does not include it.
  if (prefix && prefixLength > 0) {
    std::memcpy(out + n, prefix, size_t(prefixLength));
    n += prefixLength;
  }
  out[n++] = subStreamId;
  uint16_t packetLength = length;
  // The sub-stream id overrides the length taken from end. The caller must then lay out 6 + 980 =
  // 986 bytes for id 0, or 6 + 1018 = 1024 for id 1.
  if (subStreamId == 0) packetLength = kPciPacketLength;
  if (subStreamId == 1) packetLength = kDsiPacketLength;
  if (streamId == kPrivateStream1) n += PutPrivateAudioHeader(out + n, subStreamId, audio);
  bytes::PutBe16(out + 4, packetLength);
  return n;
}

int BuildMpeg1PesHeader(uint8_t* out, const uint8_t* end, uint8_t streamId, int flags, uint64_t pts, uint64_t dts,
                        int stuffing) {
  if (!out || !end) return 0;
  PutStartCode(out, streamId);
  bytes::PutBe16(out + 4, PacketLength(out, end));
  if (streamId == kPrivateStream2) return 6;
  int n = 6;
  // MPEG-1 stuffing comes before the stamps, unlike in the MPEG-2 builders; readers skip 0xFF
  // bytes until another value appears.
  Fill(out + n, stuffing);
  if (stuffing > 0) n += stuffing;
  if (flags & 2) {
    n += PutPts(out + n, pts, uint8_t((flags & 3) << 4));
    if (flags == 3) n += PutPts(out + n, dts, kDtsPrefix);
  } else {
    out[n++] = 0x0F;  // no time stamps
  }
  return n;
}

int BuildVcdPesHeader(uint8_t* out, const uint8_t* end, uint8_t streamId, int flags, uint64_t pts, uint64_t dts,
                      int stuffing) {
  if (!out || !end) return 0;
  PutStartCode(out, streamId);
  bytes::PutBe16(out + 4, PacketLength(out, end));
  if (streamId == kPrivateStream2) return 6;
  // Padding and ids 0xD0 to 0xD7 get neither the automatic stuffing nor the buffer field below.
  const bool plain = streamId == kPaddingStream || (streamId >= 0xD0 && streamId <= 0xD7);
  const bool audio = IsMpegAudioStreamId(streamId);
  int count = stuffing < 0 ? 0 : stuffing;
  // The extra stuffing evens out header sizes. Audio takes 13 bytes with a PTS (6 + 2 + 5) and
  // also without flags (6 + 6 + 1); video takes 14 with a PTS (6 + 1 + 2 + 5) and 8 without flags
  // (6 + 1 + 1).
  if (!plain) {
    if (flags >= 2)
      count += (flags == 2 && !audio) ? 1 : 0;
    else
      count += audio ? 6 : 1;
  }
  // The limit covers requested and automatic bytes together: 14 requested for unstamped audio
  // makes 20 and is cut to 16.
  if (count > kMaxVcdStuffing) count = kMaxVcdStuffing;
  int n = 6;
  Fill(out + n, count);
  n += count;
  if (!plain && flags) {
    // P-STD buffer: video 46 units of 1024 bytes, audio 32 of 128
    out[n++] = audio ? 0x40 : 0x60;
    out[n++] = audio ? 0x20 : 0x2E;
  }
  if (flags & 2) {
    // Audio drops the DTS even with flags 3, and the PTS prefix is chosen to match, so the header
    // announces no stamp it lacks.
    const bool withDts = (flags & 1) && !audio;
    n += PutPts(out + n, pts, withDts ? kPtsWithDtsPrefix : kPtsOnlyPrefix);
    if (withDts) n += PutPts(out + n, dts, kDtsPrefix);
  } else {
    out[n++] = 0x0F;
  }
  return n;
}

int ReserveEndCode(uint8_t* position, uint8_t streamId, int before, int withEndCode) {
  if (!position) return 0;
  const int size = (IsMpegAudioStreamId(streamId) ? 20 : 0) + (withEndCode ? 4 : 0);
  uint8_t* area = before ? position - size : position;
  if (size > 0) std::memset(area, 0, size_t(size));
  if (withEndCode) {
    // The two leading zeros of the start code come from the memset. An audio stream with both
    // parts reserved before position begins at position - 24 and answers -24.
    area[2] = 1;
    area[3] = 0xB7;  // sequence_end_code
  }
  return before ? -size : size;
}
