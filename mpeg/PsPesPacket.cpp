/*
 * Reads one PES packet into plain fields, lays those fields out as bytes again and prints them.
 * Parsing runs a cursor over the six start bytes, then over a header form picked from the stream
 * id and the top two bits of byte 6; what follows that header becomes the payload, by pointer.
 * Whole and cut packets share this path and differ in the cursor's bound and in what a failed
 * header leaves behind. MPEG-1 headers are recorded in the same flag bits as MPEG-2 ones, so
 * writing and printing can test one set of flags.
 */
#include "mpeg/PsPesPacket.h"

#include <cinttypes>
#include <cstring>

#include "mpeg/PsDump.h"
#include "mpeg/PsDumpSink.h"
#include "mpeg/PsPrimitives.h"
#include "platform/ByteOrder.h"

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

// The LPCM and AC-3 ranges do not overlap, so an LPCM sub-stream too short for its seven bytes
// cannot fall into the AC-3 branch of ReadSubStreamHeader.
bool IsLpcm(uint8_t sub) { return sub >= 0xA0 && sub <= 0xA7; }
bool IsAc3(uint8_t sub) { return sub >= 0x80 && sub <= 0x87; }

// The value 1 also takes five bytes: ReadOptionalFields steps over them without storing a time
// stamp, which is why Write refuses such a packet.
int TimeStampFieldSize(int ptsDtsFlags) {
  return ptsDtsFlags == 3 ? 10 : (ptsDtsFlags ? 5 : 0);
}

}  // namespace

// True is not enough to expect an MPEG-2 header: ReadHeader also wants '10' at the top of byte 6,
// since MPEG-1 packets use the same stream ids.
bool PsPesPacket::HasOptionalHeader(uint8_t id) {
  return (id >= 0xC0 && id <= 0xEF) || id == kPrivateStream1 || (id >= 0xF3 && id <= 0xF7) ||
         id == 0xF9;
}

namespace {

// The steps of Parse, each reading through a cursor bounded by the packet
// (or by the MPEG-2 header's length) into the packet k, and answering false
// on an overrun.
bool ReadPacketStart(bytes::Reader& r, PsPesPacket& k) {
  // Fields are stored before the result is known, so a refusal can leave k half filled; ParseUpTo
  // resets it. The lower limit on the stream id turns away pack headers (0xBA) and system headers
  // (0xBB).
  if (r.Be24() != 0x000001) return false;
  k.streamId = r.U8();
  k.packetLength = r.Be16();
  return r.ok() && k.streamId >= 0xBC;
}

// The fields follow one another in the order of these tests, so even those that are not kept must
// be stepped over to reach the next. The pack-header field and the second extension begin with
// their own length byte.
void ReadExtension(bytes::Reader& f, PsPesPacket& k) {
  k.extensionFlags = f.U8();
  if (k.extensionFlags & kPrivateDataFlag) f.Skip(16);
  if (k.extensionFlags & kPackHeaderFieldFlag) f.Skip(f.U8());
  if (k.extensionFlags & kSequenceCounterFlag) f.Skip(2);
  if (k.extensionFlags & kPStdBufferFlag) {
    const uint16_t buffer = f.Be16();
    if (f.ok()) k.pstdBuffer = buffer;
  }
  if (k.extensionFlags & kExtension2Flag) f.Skip(f.U8() & 0x7F);
}

bool ReadOptionalFields(bytes::Reader& f, PsPesPacket& k) {
  const int tsFlags = k.PtsDtsFlags();
  if (tsFlags) {
    // ReadTimeStamp checks no bounds, so the cursor is moved first and its state tested; the bytes
    // are decoded from the remembered position once they are known to be there.
    const size_t at = f.Pos();
    f.Skip(size_t(TimeStampFieldSize(tsFlags)));
    if (!f.ok()) return false;
    if (tsFlags >= 2) ReadTimeStamp(f.Data() + at, &k.pts);
    if (tsFlags == 3) ReadTimeStamp(f.Data() + at + kTimeStampSize, &k.dts);
  }
  if (k.flags7 & kEscrFlag) {
    const size_t at = f.Pos();
    f.Skip(kScrSize);
    if (!f.ok()) return false;
    k.escr = ReadScrTicks(f.Data() + at);
  }
  if (k.flags7 & kEsRateFlag) f.Bytes(k.esRate, sizeof k.esRate);
  if (k.flags7 & kTrickModeFlag) k.trickMode = f.U8();
  if (k.flags7 & kCopyInfoFlag) k.copyInfo = f.U8();
  if (k.flags7 & kCrcFlag) k.previousCrc = f.Be16();
  if (k.flags7 & kExtensionFlag) ReadExtension(f, k);
  return f.ok();
}

void ReadSubStreamHeader(bytes::Reader& r, PsPesPacket& k) {
  // The DVD audio header after the PES header: sub-stream, frame count,
  // first access unit and, for LPCM, three bytes of format.
  if (!r.Has(1)) return;
  // U8At looks without moving the cursor, so these bytes stay part of the payload and Write
  // returns them with it.
  k.subStreamId = r.U8At(r.Pos());
  const size_t at = r.Pos();
  // Seven bytes are the sub-stream id, the frame count, the two-byte pointer and three format
  // bytes; AC-3 needs the first four. With fewer present, the sub-stream id alone is kept.
  if (IsLpcm(k.subStreamId) && r.Has(7)) {
    k.numberOfFrameHeaders = r.U8At(at + 1);
    k.firstAccessUnitPointer = r.Be16At(at + 2);
    for (size_t i = 0; i < sizeof k.lpcm; ++i) k.lpcm[i] = r.U8At(at + 4 + i);
  } else if (IsAc3(k.subStreamId) && r.Has(4)) {
    k.numberOfFrameHeaders = r.U8At(at + 1);
    k.firstAccessUnitPointer = r.Be16At(at + 2);
  }
}

bool ReadMpeg2Header(bytes::Reader& r, PsPesPacket& k) {
  k.mpeg2 = 1;
  k.flags6 = r.U8();
  k.flags7 = r.U8();
  k.headerLength = r.U8();
  if (!r.ok() || !r.Has(k.headerLength)) return false;
  // A second cursor ends at the header length, so flags that ask for more than it holds fail here
  // instead of reading into the payload. With flags7 0x80 and a header length of 8, the PTS takes
  // 5 bytes, stuffing is 3 and the payload starts at byte 9 + 8 = 17.
  bytes::Reader fields(r.Data() + r.Pos(), k.headerLength);
  if (!ReadOptionalFields(fields, k)) return false;
  // What the header length holds beyond the optional fields is stuffing.
  k.stuffing = uint16_t(fields.Remaining());
  // The outer cursor has not moved with the inner one; it must pass the whole header before the
  // sub-stream bytes can be looked at.
  r.Skip(k.headerLength);
  if (k.streamId == kPrivateStream1) ReadSubStreamHeader(r, k);
  return true;
}

bool ReadMpeg1Header(bytes::Reader& r, PsPesPacket& k) {
  // Stuffing, the STD buffer field, then the time stamps or 0x0F.
  const size_t first = r.Pos();
  while (r.Has(1) && r.U8At(r.Pos()) == 0xFF) r.Skip(1);
  if (!r.Has(1)) return false;
  k.stuffing = uint16_t(r.Pos() - first);
  // The top bits '01' announce the two-byte buffer field. Three bytes are required because the
  // byte after the field is examined next. The MPEG-2 extension flag is borrowed to record that
  // the field was there.
  if ((r.U8At(r.Pos()) & 0xC0) == 0x40) {
    if (!r.Has(3)) return false;
    k.extensionFlags = kPStdBufferFlag;
    k.pstdBuffer = r.Be16();
  }
  const int nibble = r.U8At(r.Pos()) >> 4;
  if (nibble == 2 || nibble == 3) {
    const size_t at = r.Pos();
    r.Skip(nibble == 2 ? kTimeStampSize : 2 * kTimeStampSize);
    if (!r.ok()) return false;
    ReadTimeStamp(r.Data() + at, &k.pts);
    if (nibble == 3) ReadTimeStamp(r.Data() + at + kTimeStampSize, &k.dts);
    // Builds the flag bits that an MPEG-2 header would carry, so that PtsDtsFlags answers 2 for a
    // PTS alone and 3 for both stamps.
    k.flags7 = nibble == 2 ? 0x80 : 0xC0;
  } else {
    r.Skip(1);  // 0x0F: no time stamp
  }
  return r.ok();
}

// Which header the packet carries follows from its stream and byte 6.
bool ReadHeader(bytes::Reader& r, PsPesPacket& k) {
  // A byte such as 0x84 counts as marked: 0x84 & 0xC0 is 0x80. An MPEG-1 header cannot start this
  // way, as its first byte is 0xFF, '01', or a nibble of 0, 2 or 3.
  const bool marked10 = r.Has(1) && (r.U8At(r.Pos()) & 0xC0) == 0x80;
  if (PsPesPacket::HasOptionalHeader(k.streamId) && marked10) return ReadMpeg2Header(r, k);
  // Must come before the marked10 test, because the first byte here is data and may hold any
  // value. It is consumed, so the payload starts at byte 7 and Write has to put the byte back
  // itself.
  if (k.streamId == kPrivateStream2) {
    // No header of its own: the first byte names the DVD sub-stream.
    if (r.Has(1)) k.subStreamId = r.U8();
    return true;
  }
  if (k.streamId == kPaddingStream || marked10) return true;  // payload from byte 6
  return ReadMpeg1Header(r, k);
}

}  // namespace

// ParseUpTo depends on this to reuse a packet: the readers store optional fields only when their
// flags are set, so older values would otherwise survive.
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
  cutLength = 0;
}

int PsPesPacket::Parse(const uint8_t* packet, const uint8_t* end) { return ParseUpTo(packet, end, false); }

int PsPesPacket::ParseCut(const uint8_t* packet, const uint8_t* end) { return ParseUpTo(packet, end, true); }

// One body for both, so that the steps are inlined into it.
int PsPesPacket::ParseUpTo(const uint8_t* packet, const uint8_t* end, bool cut) {
  Reset();
  if (!packet || !end || end < packet) return -1;
  const size_t present = size_t(end - packet);
  bytes::Reader start(packet, present);
  if (!ReadPacketStart(start, *this)) return -1;
  // At most 65535 + 6 = 65541, so the int results below cannot overflow. The cursor already stands
  // behind the six start bytes, hence the test for total - 6 more.
  const size_t total = size_t(packetLength) + 6;
  // A whole packet for Parse, one that end cuts for ParseCut.
  if (start.Has(total - 6) == cut) {
    Reset();
    return -1;
  }
  // From here every read lies inside the packet, or the bytes present of it.
  bytes::Reader r(packet, cut ? present : total);
  r.Seek(6);
  if (ReadHeader(r, *this)) {
    // Not null even when no payload bytes follow the header; Dump relies on this to tell a cut
    // packet whose header was read from one whose header was not.
    payload = packet + r.Pos();
    payloadSize = r.Remaining();
  } else if (!cut) {
    Reset();
    return -1;
  } else {
    // The header itself is cut: only what the start code says stays.
    const uint8_t id = streamId;
    const uint16_t length = packetLength;
    // ReadHeader may have stored flags or stamps before it ran out of bytes, so everything is
    // cleared and the two saved values are put back.
    Reset();
    streamId = id;
    packetLength = length;
  }
  if (!cut) return int(total);
  // Set last, since Reset clears it. It is at least 6 here, because ReadPacketStart needed six
  // bytes, so a cut packet never looks whole to Write or Dump.
  cutLength = uint32_t(present);
  return int(present);
}

int PsPesPacket::Write(uint8_t* out, size_t capacity) const {
  // A cut packet is refused because its payload is shorter than packetLength promises.
  if (!out || cutLength) return -1;
  // Header first, into a local buffer: it never exceeds 6 + 3 + 255 bytes.
  uint8_t h[6 + 3 + 255 + 16];
  size_t n = 0;
  h[n++] = 0;
  h[n++] = 0;
  h[n++] = 1;
  h[n++] = streamId;
  h[n++] = uint8_t(packetLength >> 8);
  h[n++] = uint8_t(packetLength);
  // WriteTimeStamp leaves the prefix nibble 0, so the prefix is ORed into the first byte before n
  // moves on.
  auto putStamp = [&](uint64_t value, uint8_t prefix) {
    WriteTimeStamp(h + n, value);
    h[n] |= prefix;
    n += 5;
  };
  const int tsFlags = PtsDtsFlags();
  if (mpeg2) {
    const uint8_t unkept =
        kPrivateDataFlag | kPackHeaderFieldFlag | kSequenceCounterFlag | kExtension2Flag;
    // ReadExtension skips the contents of these fields, so there is nothing to write them from;
    // refusing is better than laying out a header with bytes missing.
    if (tsFlags == 1 || ((flags7 & kExtensionFlag) && (extensionFlags & unkept))) return -1;
    h[n++] = flags6;
    h[n++] = flags7;
    h[n++] = headerLength;
    if (tsFlags >= 2) putStamp(pts, tsFlags == 3 ? kPtsWithDtsPrefix : kPtsOnlyPrefix);
    if (tsFlags == 3) putStamp(dts, kDtsPrefix);
    if (flags7 & kEscrFlag) {
      // Undoes ReadScrTicks: 27000001 ticks give base 90000 and extension 1.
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
        // Forces the top bits to '01' whatever the field holds: 0x60E8 is written as 60 E8, which
        // is scale 1 and size 232.
        h[n++] = uint8_t(0x40 | (pstdBuffer >> 8 & 0x3F));
        h[n++] = uint8_t(pstdBuffer);
      }
    }
    // The fields laid out and the stuffing must fill the header length exactly: a PTS alone gives
    // n = 14, and with 3 bytes of stuffing that matches 9 + 8. Testing before the loop also keeps
    // n within 264, inside the local buffer.
    if (n + stuffing != 9 + size_t(headerLength)) return -1;
    for (uint16_t i = 0; i < stuffing; ++i) h[n++] = 0xFF;
  } else if (streamId == kPrivateStream2) {
    // Returns the byte that ReadHeader took out of the payload; a packet of length 0 never had
    // one.
    if (packetLength >= 1) h[n++] = subStreamId;
  } else if (streamId == kPaddingStream) {
    // payload (or 0xFF bytes) only
  } else if (payload && payloadSize == packetLength) {
    // A packet without a PES header of its own (payload from byte 6).
  } else {
    // An MPEG-1 header takes at least one byte, so a parsed payload is shorter than packetLength
    // and lands here. The limit keeps the header inside the buffer: 6 + 255 + 2 + 10 = 273 of 280
    // bytes.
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
  // n > total has to be ruled out before the subtraction below, which is unsigned and would wrap
  // to a huge body size.
  if (capacity < total || n > total) return -1;
  std::memcpy(out, h, n);
  size_t body = total - n;
  // A parsed padding packet gets its own bytes back; the 0xFF fill serves one whose payload is
  // absent or of another size.
  if (payload && payloadSize == body) {
    std::memcpy(out + n, payload, body);
  } else if (streamId == kPaddingStream) {
    std::memset(out + n, 0xFF, body);
  } else if (payload) {
    return -1;  // the payload does not match the header laid out
  } else {
    // Answers fewer bytes than packetLength + 6, so the caller has to supply the body, although
    // capacity was tested for the whole packet.
    return int(n);  // a packet built without a payload: its header only
  }
  return int(total);
}

int PsPesPacket::Dump(PsDumpSink& sink) const {
  char name[32];
  FormatStreamName(streamId, subStreamId, name, sizeof name);
  if (cutLength)
    sink.Print("packet: %s len: %d  cut after %d bytes", name, packetLength, int(cutLength));
  else
    sink.Print("packet: %s len: %d", name, packetLength);
  sink.OpenLevel();
  sink.Print("stream_id:  0x%02x", streamId);
  if (streamId == kPrivateStream1 || streamId == kPrivateStream2)
    sink.Print("subid:  0x%02x", subStreamId);
  sink.Print("PES_packet_length: %d", packetLength);
  // A cut packet without a payload pointer kept its stream id and length alone, so its other
  // fields are just the Reset values.
  const bool headerRead = !cutLength || payload;
  if (headerRead && HasOptionalHeader(streamId)) {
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
      // The 22-bit rate sits between a marker bit at each end: bytes 80 27 11 give 39 * 128 + 8 =
      // 5000.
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
      // These values are the raw codes of the header, not decoded units: an lpcm[1] of 0x41 prints
      // word length 1, sampling frequency 0 and channels 1.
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
      // ReadMpeg1Header sets this bit itself, so it stands for the buffer field here. It does not
      // set headerLength, which therefore prints as 0 for a parsed packet.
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
