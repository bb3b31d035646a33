// One PES packet of a program stream (MPEG-1 or MPEG-2 syntax), padding and
// private stream packets included, parsed from a caller's buffer. The
// payload is not copied: `payload` points into the parsed buffer, which must
// outlive any Write of this packet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mpeg/PsObject.h"

class PsDumpSink;

class PsPesPacket : public PsObject {
 public:
  static constexpr uint16_t kNoPStdBuffer = 16384;

  // Parses the packet at `packet`; answers PES_packet_length + 6, or -1 for
  // a short or inconsistent packet (one that runs past end, or whose header
  // fields run past its header length).
  virtual int Parse(const uint8_t* packet, const uint8_t* end);
  // For a packet that end cuts (its PES_packet_length runs past end): reads
  // the header as far as the bytes present hold it and answers their count,
  // which `cutLength` keeps. When the header itself is cut only the stream
  // id and the length are kept and `payload` stays null. -1 for a packet
  // that is whole (Parse takes it) or no packet at all.
  int ParseCut(const uint8_t* packet, const uint8_t* end);
  // Writes the header and the payload back: the bytes that Parse read. -1
  // for a null out, a capacity below the packet's size, or header fields
  // that this packet does not keep (PES private data, pack-header field,
  // sequence counter, second extension, PTS_DTS_flags 1), or a cut packet.
  virtual int Write(uint8_t* out, size_t capacity) const;
  virtual int Dump(PsDumpSink& sink) const;

  void Reset();
  // Whether the stream carries the MPEG-2 optional PES header.
  static bool HasOptionalHeader(uint8_t streamId);
  int PtsDtsFlags() const { return flags7 >> 6; }

  uint64_t pts = 0;
  uint64_t dts = 0;
  int64_t escr = 0;  // 27 MHz ticks
  uint8_t mpeg2 = 0;
  uint8_t streamId = 0;
  uint16_t packetLength = 0;  // PES_packet_length
  uint8_t flags6 = 0;         // '10', scrambling, priority, alignment, copyright, original
  uint8_t flags7 = 0;         // PTS_DTS_flags and the optional-field flags
  uint8_t headerLength = 0;   // PES_header_data_length
  uint8_t esRate[3] = {};
  uint8_t trickMode = 0;
  uint8_t copyInfo = 0;
  uint16_t previousCrc = 0;
  uint8_t extensionFlags = 0;
  uint16_t pstdBuffer = kNoPStdBuffer;  // '01', scale, 13-bit size, as read
  uint8_t numberOfFrameHeaders = 0;
  uint16_t firstAccessUnitPointer = 0;
  uint8_t lpcm[3] = {};  // emphasis/mute/frame number; quantization/rate/channels; DRC
  uint8_t subStreamId = 0;
  const uint8_t* payload = nullptr;
  size_t payloadSize = 0;
  uint16_t stuffing = 0;  // header bytes after the optional fields (0xFF)
  uint32_t cutLength = 0;  // bytes present of a packet cut by the end of its buffer; 0 when whole

 private:
  int ParseUpTo(const uint8_t* packet, const uint8_t* end, bool cut);
};
