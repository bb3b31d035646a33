// One pack of an MPEG-1 or MPEG-2 program stream: its header fields, its
// system header when it has one, and its PES packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "mpeg/PsObjectQueue.h"
#include "mpeg/PsSystemHeader.h"

class PsDumpSink;
class PsPesPacket;

class PsPack {
 public:
  // Parses the pack at bytes: header, system header, then every PES packet
  // (stream id 0xBC or above) up to end or the next pack. Answers the bytes
  // covered, or a negative value when the header or a packet is refused.
  int Parse(const uint8_t* bytes, const uint8_t* end);
  // Parse that also takes a pack which end cuts inside a packet: every whole
  // packet, then the cut one (PsPesPacket::ParseCut) last; answers the bytes
  // up to end for such a pack. A pack refused for another reason is refused.
  int ParseCut(const uint8_t* bytes, const uint8_t* end);
  // Writes the pack header, the system header and every packet with its
  // payload: the bytes that Parse covered. -1 when capacity is too small or a
  // part refuses.
  int Write(uint8_t* out, size_t capacity) const;
  int Dump(PsDumpSink& sink, int index) const;
  // The header lines of the dump (also printed for a bare pack header).
  void DumpHeaderFields(PsDumpSink& sink) const;
  // Step 1 of Parse: the pack header's fields; answers the offset of the
  // first packet, or -1.
  int ParseHeader(const uint8_t* bytes, const uint8_t* end);
  // The first PES packet, or null.
  const PsPesPacket* FirstPacket() const;

  uint64_t scr = 0;  // MPEG-2: base x 300 + extension; MPEG-1: the 33-bit SCR
  uint64_t scrBase = 0;
  uint64_t scrExtension = 0;
  uint32_t muxRate = 0;
  uint8_t stuffingLength = 0;
  uint8_t mpeg2 = 0;
  uint32_t firstPacketOffset = 0;
  std::unique_ptr<PsSystemHeader> systemHeader;
  PsObjectQueue packets;  // PsPesPacket

 private:
  int ParseWithCut(const uint8_t* bytes, const uint8_t* end, bool takeCut);
  int ParseSystemHeader(const uint8_t* at, const uint8_t* end);
  int ParsePackets(const uint8_t* bytes, const uint8_t* end, bool takeCut);
};
