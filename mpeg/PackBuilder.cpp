/*
 * Writes MPEG pack and system headers byte by byte into a caller's buffer, which must be large
 * enough since no size is passed. BuildPackHeader and BuildMpeg1PackHeader write their own part,
 * then have BuildSystemHeader append at the offset reached, with n as the running length. The
 * Video CD pack header and system header are separate calls instead.
 */
#include "mpeg/PackBuilder.h"

#include <cstring>

#include "mpeg/PsPrimitives.h"
#include "platform/ByteOrder.h"

namespace {

constexpr uint32_t kSvcdMuxRate = 6972;  // units of 50 bytes/s
constexpr uint32_t kDvdMuxRate = 25200;
constexpr uint32_t kVcdMuxRate = 3528;
constexpr uint32_t kUnboundedRate = 0x3FFFFF;
constexpr int kMpeg2PackHeaderSize = 14;
constexpr int kMpeg1PackHeaderSize = 12;
constexpr int kMaxPackStuffing = 7;  // pack_stuffing_length is 3 bits

void PutStartCode(uint8_t* out, uint8_t code) {
  out[0] = 0;
  out[1] = 0;
  out[2] = 1;
  out[3] = code;
}

// marker bit, a 22-bit rate, marker bit
void PutRateField(uint8_t* out, uint32_t rate) { bytes::PutBe24(out, 0x800000u | (rate & 0x3FFFFF) << 1 | 1u); }

}  // namespace

int BuildSystemHeader(uint8_t* out, int restrictionFlag, int count, const PsStreamInfo* streams, int muxKind) {
  if (!out) return 0;
  PutStartCode(out, kSystemHeaderStartCode);
  // Kinds without a fixed rate here declare the largest value 22 bits hold.
  const uint32_t rateBound = muxKind == kMuxSvcd ? kSvcdMuxRate : muxKind == kMuxDvd ? kDvdMuxRate : kUnboundedRate;
  PutRateField(out + 6, rateBound);
  out[9] = 0x04;  // audio_bound 1, not fixed, not constrained
  // system audio and video lock flags, marker, video_bound 1
  out[10] = (muxKind == kMuxSvcd || muxKind == kMuxDvd) ? 0xE1 : 0x21;
  out[11] = uint8_t((restrictionFlag ? 0x80 : 0) | 0x7F);
  int n = 12;
  if (muxKind == kMuxDvd) {
    // The entries every DVD system header carries: all video, all audio,
    // private stream 1 and private stream 2.
    static const uint8_t kDvdEntries[12] = {0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};
    std::memcpy(out + n, kDvdEntries, sizeof kDvdEntries);
    n += int(sizeof kDvdEntries);
  } else if (streams) {
    for (int i = 0; i < count; ++i) {
      out[n] = streams[i].streamId;
      // Two set bits, the scale bit, then the 13-bit size split over two bytes: scale 1 and size
      // 232 give 0xE0 0xE8.
      out[n + 1] = uint8_t(0xC0 | (streams[i].bufferScale & 1) << 5 | ((streams[i].bufferSize >> 8) & 0x1F));
      out[n + 2] = uint8_t(streams[i].bufferSize);
      n += 3;
    }
  }
  // Written last, when the entries are in and n is final. The field leaves out the 6 bytes up to
  // its own end, so a DVD header of 24 bytes stores 18.
  bytes::PutBe16(out + 4, uint16_t(n - 6));
  return n;
}

int BuildPackHeader(uint8_t* out, int count, const PsStreamInfo* streams, int muxKind, int stuffing, uint32_t muxRate) {
  if (!out) return 0;
  // A negative value would become a huge size in the memset below, and one above 7 would not fit
  // the three length bits.
  if (stuffing < 0) stuffing = 0;
  if (stuffing > kMaxPackStuffing) stuffing = kMaxPackStuffing;
  PutStartCode(out, kPackStartCode);
  const uint32_t rate = muxKind == kMuxSvcd ? kSvcdMuxRate : muxKind == kMuxDvd ? kDvdMuxRate : muxRate;
  // The rate sits above two marker bits: 25200 gives 01 89 C3.
  bytes::PutBe24(out + 10, (rate & 0x3FFFFF) << 2 | 3u);
  out[13] = uint8_t(0xF8 | stuffing);
  std::memset(out + kMpeg2PackHeaderSize, 0xFF, size_t(stuffing));
  int n = kMpeg2PackHeaderSize + stuffing;
  if (count > 0) n += BuildSystemHeader(out + n, 0, count, streams, muxKind);
  return n;
}

int BuildDvdPackHeader(uint8_t* out, int count, const PsStreamInfo* streams, int stuffing, uint32_t muxRate) {
  return BuildPackHeader(out, count, streams, kMuxDvd, stuffing, muxRate);
}

int BuildMpeg1PackHeader(uint8_t* out, int count, const PsStreamInfo* streams, uint32_t muxRate) {
  if (!out) return 0;
  PutStartCode(out, kPackStartCode);
  PutRateField(out + 9, muxRate);
  int n = kMpeg1PackHeaderSize;
  if (count > 0) n += BuildSystemHeader(out + n, 1, count, streams, kMuxMpeg1);
  return n;
}

int BuildVcdPackHeader(uint8_t* out, int64_t scr, int /*unused*/) {
  if (!out) return 0;
  PutStartCode(out, kPackStartCode);
  if (scr < 0)
    std::memset(out + 4, 0xFF, 5);
  else
    WriteMpeg1Scr(out + 4, uint64_t(scr));
  // Here the rate has a marker bit on either side, so it shifts by one, not two: 3528 gives 80 1B
  // 91.
  PutRateField(out + 9, kVcdMuxRate);
  return kMpeg1PackHeaderSize;
}

int BuildVcdSystemHeader(uint8_t* out, int index, const PsStreamInfo* streams) {
  if (!out || !streams || index < 0) return 0;
  // index is checked only against negative values; the caller must keep it inside streams.
  const uint8_t s = streams[index].streamId;
  PutStartCode(out, kSystemHeaderStartCode);
  bytes::PutBe16(out + 4, 9);
  PutRateField(out + 6, kVcdMuxRate);
  out[9] = s == 0xE0 ? 0x01 : 0x05;
  out[10] = uint8_t(0xE0 | (s == 0xE0 ? 1 : 0));
  out[11] = 0xFF;
  out[12] = s;
  // Both entries follow the layout of BuildSystemHeader: scale 0 with size 32 for MPEG audio,
  // scale 1 with size 46 otherwise.
  if (IsMpegAudioStreamId(s)) {
    out[13] = 0xC0;
    out[14] = 0x20;
  } else {
    out[13] = 0xE0;
    out[14] = 0x2E;
  }
  return 15;
}
