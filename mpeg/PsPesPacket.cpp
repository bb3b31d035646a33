#include "mpeg/PsPesPacket.h"

#include <cinttypes>
#include <cstring>

#include "mpeg/PsDump.h"
#include "mpeg/PsDumpSink.h"
#include "mpeg/PsPrimitives.h"

namespace {

constexpr uint8_t kPrivateStream1 = 0xBD;
constexpr uint8_t kPaddingStream = 0xBE;
constexpr uint8_t kPrivateStream2 = 0xBF;

// Optional-field flags of the second MPEG-2 flag byte.
constexpr uint8_t kEscrFlag = 0x20, kEsRateFlag = 0x10, kTrickModeFlag = 0x08,
                  kCopyInfoFlag = 0x04, kCrcFlag = 0x02, kExtensionFlag = 0x01;
// Flags of the PES extension byte.
constexpr uint8_t kPrivateDataFlag = 0x80, kPackHeaderFieldFlag = 0x40,
                  kSequenceCounterFlag = 0x20, kPStdBufferFlag = 0x10, kExtension2Flag = 0x01;

bool IsLpcm(uint8_t sub) { return sub >= 0xA0 && sub <= 0xA7; }
bool IsAc3(uint8_t sub) { return sub >= 0x80 && sub <= 0x87; }

int TimeStampFieldSize(int ptsDtsFlags) {
  return ptsDtsFlags == 3 ? 10 : (ptsDtsFlags ? 5 : 0);
}

}  // namespace

bool PsPesPacket::HasOptionalHeader(uint8_t id) {
  return (id >= 0xC0 && id <= 0xEF) || id == kPrivateStream1 || (id >= 0xF3 && id <= 0xF7) ||
         id == 0xF9;
}

void PsPesPacket::Reset() {
  pts = dts = 0;
  escr = 0;
  mpeg2 = streamId = 0;
  packetLength = 0;
  flags6 = flags7 = headerLength = 0;
  std::memset(esRate, 0, sizeof esRate);
  trickMode = copyInfo = 0;
  previousCrc = 0;
  extensionFlags = 0;
  pstdBuffer = kNoPStdBuffer;
  numberOfFrameHeaders = 0;
  firstAccessUnitPointer = 0;
  std::memset(lpcm, 0, sizeof lpcm);
  subStreamId = 0;
  payload = nullptr;
  payloadSize = 0;
  stuffing = 0;
}

int PsPesPacket::Parse(const uint8_t* packet, const uint8_t* end) {
  Reset();
  if (!packet || !end || end - packet < 6) return -1;
  if (!(packet[0] == 0 && packet[1] == 0 && packet[2] == 1) || packet[3] < 0xBC) return -1;
  streamId = packet[3];
  packetLength = uint16_t(packet[4] << 8 | packet[5]);
  const ptrdiff_t total = ptrdiff_t(packetLength) + 6;
  if (total > end - packet) return -1;
  // From here every read lies inside the packet itself.
  const uint8_t* packetEnd = packet + total;

  if (HasOptionalHeader(streamId) && total >= 7 && (packet[6] & 0xC0) == 0x80) {
    if (total < 9 || total < 9 + ptrdiff_t(packet[8])) return -1;
    mpeg2 = 1;
    flags6 = packet[6];
    flags7 = packet[7];
    headerLength = packet[8];
    const uint8_t* p = packet + 9;
    const uint8_t* limit = p + headerLength;
    auto take = [&](ptrdiff_t n) {
      const uint8_t* at = p;
      if (limit - p < n) return static_cast<const uint8_t*>(nullptr);
      p += n;
      return at;
    };
    int tsFlags = PtsDtsFlags();
    if (tsFlags) {
      const uint8_t* ts = take(TimeStampFieldSize(tsFlags));
      if (!ts) return -1;
      if (tsFlags >= 2) ReadTimeStamp(ts, &pts);
      if (tsFlags == 3) ReadTimeStamp(ts + 5, &dts);
    }
    if (flags7 & kEscrFlag) {
      const uint8_t* f = take(6);
      if (!f) return -1;
      escr = ReadScrTicks(f);
    }
    if (flags7 & kEsRateFlag) {
      const uint8_t* f = take(3);
      if (!f) return -1;
      std::memcpy(esRate, f, 3);
    }
    if (flags7 & kTrickModeFlag) {
      const uint8_t* f = take(1);
      if (!f) return -1;
      trickMode = *f;
    }
    if (flags7 & kCopyInfoFlag) {
      const uint8_t* f = take(1);
      if (!f) return -1;
      copyInfo = *f;
    }
    if (flags7 & kCrcFlag) {
      const uint8_t* f = take(2);
      if (!f) return -1;
      previousCrc = uint16_t(f[0] << 8 | f[1]);
    }
    if (flags7 & kExtensionFlag) {
      const uint8_t* f = take(1);
      if (!f) return -1;
      extensionFlags = *f;
      if ((extensionFlags & kPrivateDataFlag) && !take(16)) return -1;
      if (extensionFlags & kPackHeaderFieldFlag) {
        const uint8_t* len = take(1);
        if (!len || !take(*len)) return -1;
      }
      if ((extensionFlags & kSequenceCounterFlag) && !take(2)) return -1;
      if (extensionFlags & kPStdBufferFlag) {
        const uint8_t* b = take(2);
        if (!b) return -1;
        pstdBuffer = uint16_t(b[0] << 8 | b[1]);
      }
      if (extensionFlags & kExtension2Flag) {
        const uint8_t* len = take(1);
        if (!len || !take(*len & 0x7F)) return -1;
      }
    }
    // What the header length holds beyond the optional fields is stuffing.
    stuffing = uint16_t(limit - p);
    payload = limit;
    if (streamId == kPrivateStream1 && limit < packetEnd) {
      subStreamId = *limit;
      if (IsLpcm(subStreamId) && packetEnd - limit >= 7) {
        numberOfFrameHeaders = limit[1];
        firstAccessUnitPointer = uint16_t(limit[2] << 8 | limit[3]);
        std::memcpy(lpcm, limit + 4, 3);
      } else if (IsAc3(subStreamId) && packetEnd - limit >= 4) {
        numberOfFrameHeaders = limit[1];
        firstAccessUnitPointer = uint16_t(limit[2] << 8 | limit[3]);
      }
    }
  } else if (streamId == kPrivateStream2) {
    // No header of its own: the first byte names the DVD sub-stream.
    if (total >= 7) {
      subStreamId = packet[6];
      payload = packet + 7;
    } else {
      payload = packet + 6;
    }
  } else if (streamId == kPaddingStream || (total >= 7 && (packet[6] & 0xC0) == 0x80)) {
    payload = packet + 6;
  } else {
    // MPEG-1 syntax: stuffing, STD buffer field, then time stamps or 0x0F.
    const uint8_t* p = packet + 6;
    while (p < packetEnd && *p == 0xFF) ++p;
    if (p >= packetEnd) return -1;
    stuffing = uint16_t(p - (packet + 6));
    if ((*p & 0xC0) == 0x40) {
      if (packetEnd - p < 3) return -1;
      extensionFlags = kPStdBufferFlag;
      pstdBuffer = uint16_t(p[0] << 8 | p[1]);
      p += 2;
    }
    int nibble = *p >> 4;
    if (nibble == 2 || nibble == 3) {
      ptrdiff_t need = nibble == 2 ? 5 : 10;
      if (packetEnd - p < need) return -1;
      ReadTimeStamp(p, &pts);
      if (nibble == 3) ReadTimeStamp(p + 5, &dts);
      flags7 = nibble == 2 ? 0x80 : 0xC0;
      p += need;
    } else {
      p += 1;  // 0x0F: no time stamp
    }
    payload = p;
  }
  payloadSize = size_t(packetEnd - payload);
  return int(total);
}

int PsPesPacket::Write(uint8_t* out, size_t capacity) const {
  if (!out) return -1;
  // Header first, into a local buffer: it never exceeds 6 + 3 + 255 bytes.
  uint8_t h[6 + 3 + 255 + 16];
  size_t n = 0;
  h[n++] = 0;
  h[n++] = 0;
  h[n++] = 1;
  h[n++] = streamId;
  h[n++] = uint8_t(packetLength >> 8);
  h[n++] = uint8_t(packetLength);
  auto putStamp = [&](uint64_t value, uint8_t prefix) {
    WriteTimeStamp(h + n, value);
    h[n] |= prefix;
    n += 5;
  };
  const int tsFlags = PtsDtsFlags();
  if (mpeg2) {
    const uint8_t unkept =
        kPrivateDataFlag | kPackHeaderFieldFlag | kSequenceCounterFlag | kExtension2Flag;
    if (tsFlags == 1 || ((flags7 & kExtensionFlag) && (extensionFlags & unkept))) return -1;
    h[n++] = flags6;
    h[n++] = flags7;
    h[n++] = headerLength;
    if (tsFlags >= 2) putStamp(pts, tsFlags == 3 ? kPtsWithDtsPrefix : kPtsOnlyPrefix);
    if (tsFlags == 3) putStamp(dts, kDtsPrefix);
    if (flags7 & kEscrFlag) {
      WriteScr(h + n, uint64_t(escr) / 300, uint64_t(escr) % 300);
      h[n] |= 0xC0;  // the two reserved bits before the ESCR base
      n += 6;
    }
    if (flags7 & kEsRateFlag) {
      std::memcpy(h + n, esRate, 3);
      n += 3;
    }
    if (flags7 & kTrickModeFlag) h[n++] = trickMode;
    if (flags7 & kCopyInfoFlag) h[n++] = copyInfo;
    if (flags7 & kCrcFlag) {
      h[n++] = uint8_t(previousCrc >> 8);
      h[n++] = uint8_t(previousCrc);
    }
    if (flags7 & kExtensionFlag) {
      h[n++] = extensionFlags;
      if (extensionFlags & kPStdBufferFlag) {
        h[n++] = uint8_t(0x40 | (pstdBuffer >> 8 & 0x3F));
        h[n++] = uint8_t(pstdBuffer);
      }
    }
    if (n + stuffing != 9 + size_t(headerLength)) return -1;
    for (uint16_t i = 0; i < stuffing; ++i) h[n++] = 0xFF;
  } else if (streamId == kPrivateStream2) {
    if (packetLength >= 1) h[n++] = subStreamId;
  } else if (streamId == kPaddingStream) {
    // payload (or 0xFF bytes) only
  } else if (payload && payloadSize == packetLength) {
    // A packet without a PES header of its own (payload from byte 6).
  } else {
    if (stuffing > 255) return -1;
    for (uint16_t i = 0; i < stuffing; ++i) h[n++] = 0xFF;
    if (extensionFlags & kPStdBufferFlag) {
      h[n++] = uint8_t(0x40 | (pstdBuffer >> 8 & 0x3F));
      h[n++] = uint8_t(pstdBuffer);
    }
    if (tsFlags >= 2) {
      putStamp(pts, tsFlags == 3 ? kPtsWithDtsPrefix : kPtsOnlyPrefix);
      if (tsFlags == 3) putStamp(dts, kDtsPrefix);
    } else {
      h[n++] = 0x0F;
    }
  }
  const size_t total = size_t(packetLength) + 6;
  if (capacity < total || n > total) return -1;
  std::memcpy(out, h, n);
  size_t body = total - n;
  if (payload && payloadSize == body) {
    std::memcpy(out + n, payload, body);
  } else if (streamId == kPaddingStream) {
    std::memset(out + n, 0xFF, body);
  } else if (payload) {
    return -1;  // the payload does not match the header laid out
  } else {
    return int(n);  // a packet built without a payload: its header only
  }
  return int(total);
}

int PsPesPacket::Dump(PsDumpSink& sink) const {
  char name[32];
  FormatStreamName(streamId, subStreamId, name, sizeof name);
  sink.Print("packet: %s len: %d", name, packetLength);
  sink.OpenLevel();
  sink.Print("stream_id:  0x%02x", streamId);
  if (streamId == kPrivateStream1 || streamId == kPrivateStream2)
    sink.Print("subid:  0x%02x", subStreamId);
  sink.Print("PES_packet_length: %d", packetLength);
  if (HasOptionalHeader(streamId)) {
    const int tsFlags = PtsDtsFlags();
    if (mpeg2) {
      sink.Print("marker_flags:        %d", flags6 >> 6);
      sink.Print("PES_scrambling_control:  %d", (flags6 >> 4) & 3);
      sink.Print("PES_priority:            %d", (flags6 >> 3) & 1);
      sink.Print("data_alignment_indicator  %d", (flags6 >> 2) & 1);
      sink.Print("copyright:           %d", (flags6 >> 1) & 1);
      sink.Print("original_or_copy:    %d", flags6 & 1);
      sink.Print("PTS_DTS_flags:       %d", tsFlags);
      sink.Print("ESCR_flag:           %d", (flags7 >> 5) & 1);
      sink.Print("ES_rate_flag:        %d", (flags7 >> 4) & 1);
      sink.Print("DSM_trick_mode_flag: %d", (flags7 >> 3) & 1);
      sink.Print("additional_copy_info_flag:      %d", (flags7 >> 2) & 1);
      sink.Print("PES_CRC_flag:            %d", (flags7 >> 1) & 1);
      sink.Print("PES_extension_flag:      %d", flags7 & 1);
      sink.Print("PES_header_data_length:  %d", headerLength);
      if (tsFlags >= 2) sink.Print("pts:  %" PRId64, int64_t(pts));
      if (tsFlags == 3) sink.Print("dts:  %" PRId64, int64_t(dts));
      if (flags7 & kEscrFlag) sink.Print("escr: %" PRId64, escr);
      if (flags7 & kEsRateFlag)
        sink.Print("ES_rate: %d",
                   int((esRate[0] & 0x7F) << 15 | esRate[1] << 7 | esRate[2] >> 1));
      if (flags7 & kTrickModeFlag) sink.Print("trick_mode_control: %d", trickMode >> 5);
      if (flags7 & kCopyInfoFlag) sink.Print("additional_copy_info: %d", copyInfo & 0x7F);
      if (flags7 & kCrcFlag) sink.Print("previous_PES_packet_CRC: %d", previousCrc);
      if (flags7 & kExtensionFlag) {
        sink.Print("PES_private_data_flag:   %d", extensionFlags >> 7);
        sink.Print("pack_header_field_flag:  %d", (extensionFlags >> 6) & 1);
        sink.Print("program_packet_sequence_counter_flag: %d", (extensionFlags >> 5) & 1);
        sink.Print("P_STD_buffer_flag:       %d", (extensionFlags >> 4) & 1);
        sink.Print("reserved_ex:             %d", (extensionFlags >> 1) & 7);
        sink.Print("PES_extension_flag_2:    %d", extensionFlags & 1);
        if (extensionFlags & kPStdBufferFlag) {
          sink.Print("P_STD_buffer_scale:  %d", (pstdBuffer >> 13) & 1);
          sink.Print("P_STD_buffer_size:   %d", pstdBuffer & 0x1FFF);
        }
      }
      sink.Print("padding_length:          %d", stuffing);
      if (streamId == kPrivateStream1 && IsLpcm(subStreamId)) {
        sink.Print("number_of_frame_headers:   %d", numberOfFrameHeaders);
        sink.Print("first_access_unit_pointer: %d", firstAccessUnitPointer);
        sink.Print("audio_emphasis_flag:       %d", lpcm[0] >> 7);
        sink.Print("audio_mute_flag:           %d", (lpcm[0] >> 6) & 1);
        sink.Print("reserved_aud:              %d", (lpcm[0] >> 5) & 1);
        sink.Print("audio_frame_number:        %d", lpcm[0] & 0x1F);
        sink.Print("quantization_word_length:  %d", lpcm[1] >> 6);
        sink.Print("audio_sampling_frequency:  %d", (lpcm[1] >> 4) & 3);
        sink.Print("reserved_aud2:             %d", (lpcm[1] >> 3) & 1);
        sink.Print("number_of_audio_channels:  %d", lpcm[1] & 7);
        sink.Print("dynamic_range_control:     %d", lpcm[2]);
      } else if (streamId == kPrivateStream1 && IsAc3(subStreamId)) {
        sink.Print("number_of_frame_headers:   %d", numberOfFrameHeaders);
        sink.Print("first_access_unit_pointer: %d", firstAccessUnitPointer);
      }
    } else {
      const bool buffer = (extensionFlags & kPStdBufferFlag) != 0;
      sink.Print("padding_length:          %d", stuffing);
      sink.Print("P_STD_buffer_flag:       %d", buffer ? 1 : 0);
      if (buffer) {
        sink.Print("P_STD_buffer_scale:  %d", (pstdBuffer >> 13) & 1);
        sink.Print("P_STD_buffer_size:   %d", pstdBuffer & 0x1FFF);
      }
      sink.Print("PTS_DTS_flags:           %d", tsFlags);
      sink.Print("PES_header_data_length:  %d", headerLength);
      if (tsFlags >= 2) sink.Print("pts:  %" PRId64, int64_t(pts));
      if (tsFlags == 3) sink.Print("dts:  %" PRId64, int64_t(dts));
    }
  }
  sink.CloseLevel();
  return 0;
}
