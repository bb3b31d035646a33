/*
 * Holds one pack as fields, an optional system header and a queue of PES packets, and converts it
 * from bytes, back to bytes and to text. Parsing runs in a fixed order: ParseHeader sets mpeg2,
 * the stuffing length and the first packet's offset, which the system header and packet steps then
 * rely on. Write and Dump go through the same parts in stream order.
 */
#include "mpeg/PsPack.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "mpeg/PacketProbe.h"
#include "mpeg/PsDump.h"
#include "mpeg/PsDumpSink.h"
#include "mpeg/PsPesPacket.h"
#include "mpeg/PsPrimitives.h"

namespace {
constexpr size_t kMpeg2PackHeader = 14, kMpeg1PackHeader = 12;
}

// SkipPackHeaders does the bounds checks for the fixed-offset reads below. The answer is the first
// packet's offset, behind any system header.
int PsPack::ParseHeader(const uint8_t* bytes, const uint8_t* end) {
  const uint8_t* first = SkipPackHeaders(bytes, end);
  if (!first) return -1;
  firstPacketOffset = uint32_t(first - bytes);
  if ((bytes[4] & 0xC0) == 0x40) {
    mpeg2 = 1;
    DecodeScr(bytes + 4, &scrBase, &scrExtension);
    // The 90 kHz base times 300 plus the extension counts 27 MHz ticks: base 90000 gives 27000000,
    // one second. The MPEG-1 branch stores the plain base, so the unit of scr depends on mpeg2.
    scr = scrBase * 300 + scrExtension;
    // 22 bits spread over 8, 8 and 6: bytes 01 89 C3 give 16384 + 8768 + 48 = 25200. The two
    // lowest bits of byte 12 are markers.
    muxRate = uint32_t(bytes[10]) << 14 | uint32_t(bytes[11]) << 6 | bytes[12] >> 2;
    stuffingLength = bytes[13] & 7;
  } else {
    mpeg2 = 0;
    ReadTimeStamp(bytes + 4, &scrBase);
    scr = scrBase;
    scrExtension = 0;
    muxRate = uint32_t(bytes[9] & 0x7F) << 15 | uint32_t(bytes[10]) << 7 | bytes[11] >> 1;
    stuffingLength = 0;
  }
  return int(firstPacketOffset);
}

int PsPack::Parse(const uint8_t* bytes, const uint8_t* end) { return ParseWithCut(bytes, end, false); }

int PsPack::ParseCut(const uint8_t* bytes, const uint8_t* end) { return ParseWithCut(bytes, end, true); }

int PsPack::ParseWithCut(const uint8_t* bytes, const uint8_t* end, bool takeCut) {
  // Done before any check, so a failed parse does not leave packets of an earlier pack behind.
  packets.Clear();
  if (ParseHeader(bytes, end) < 0) return -1;
  int r = ParseSystemHeader(bytes + (mpeg2 ? kMpeg2PackHeader + stuffingLength : kMpeg1PackHeader), end);
  if (r < 0) return r;
  return ParsePackets(bytes, end, takeCut);
}

// A system header right after the pack header; answers its parse, or 0
// when there is none.
int PsPack::ParseSystemHeader(const uint8_t* sys, const uint8_t* end) {
  // ParseHeader has checked that 4 bytes follow the pack header.
  if (!(sys[0] == 0 && sys[1] == 0 && sys[2] == 1 && sys[3] == 0xBB)) {
    // Drops the header of an earlier parse, which Write and Dump would otherwise still put out.
    systemHeader.reset();
    return 0;
  }
  if (!systemHeader) systemHeader.reset(new (std::nothrow) PsSystemHeader);
  if (!systemHeader) return -1;
  return systemHeader->Parse(sys, end);
}

// Every PES packet from the first one on; answers the offset reached.
int PsPack::ParsePackets(const uint8_t* bytes, const uint8_t* end, bool takeCut) {
  const uint8_t* p = bytes + firstPacketOffset;
  // Another pack, a system header or an end code stops the loop without an error, and so do fewer
  // than 6 remaining bytes. The answer then tells the caller where to continue.
  while (end - p >= 6 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] >= 0xBC) {
    std::unique_ptr<PsPesPacket> packet(new (std::nothrow) PsPesPacket);
    if (!packet) return -1;
    int r = packet->Parse(p, end);
    // Tried only after the normal parse has failed, so whole packets are not treated as cut.
    if (r < 0 && takeCut) r = packet->ParseCut(p, end);
    // Packets appended before the failure stay in the queue.
    if (r < 0) return r;
    packets.Append(std::move(packet));
    p += r;
  }
  return int(p - bytes);
}

int PsPack::Write(uint8_t* out, size_t capacity) const {
  if (!out) return -1;
  size_t n = 0;
  if (mpeg2) {
    // Stuffing is part of the check, so the header is written whole or not at all.
    if (capacity < kMpeg2PackHeader + stuffingLength) return -1;
    out[0] = 0;
    out[1] = 0;
    out[2] = 1;
    out[3] = 0xBA;
    WriteScr(out + 4, scrBase, scrExtension);
    out[10] = uint8_t(muxRate >> 14);
    out[11] = uint8_t(muxRate >> 6);
    out[12] = uint8_t(muxRate << 2 | 3);
    // The upper five bits are reserved ones: a stuffing length of 3 gives 0xFB.
    out[13] = uint8_t(0xF8 | stuffingLength);
    std::memset(out + kMpeg2PackHeader, 0xFF, stuffingLength);
    n = kMpeg2PackHeader + stuffingLength;
  } else {
    if (capacity < kMpeg1PackHeader) return -1;
    out[0] = 0;
    out[1] = 0;
    out[2] = 1;
    out[3] = 0xBA;
    // MPEG-1 writes from scr rather than scrBase; ParseHeader sets both alike, so code that
    // changes the clock by hand must update scr.
    WriteMpeg1Scr(out + 4, scr);
    out[9] = uint8_t(0x80 | (muxRate >> 15 & 0x7F));
    out[10] = uint8_t(muxRate >> 7);
    out[11] = uint8_t(muxRate << 1 | 1);
    n = kMpeg1PackHeader;
  }
  if (systemHeader) {
    // Each part gets only the capacity that is left, and its answer moves n on.
    int w = systemHeader->Write(out + n, capacity - n);
    if (w < 0) return w;
    n += size_t(w);
  }
  int failure = 0;
  packets.ForEach([&](PsObject* o) {
    // ForEach cannot be stopped early, so after a failure the remaining packets are skipped. The
    // bytes written so far stay in out.
    if (failure) return;
    int w = static_cast<PsPesPacket*>(o)->Write(out + n, capacity - n);
    if (w < 0)
      failure = w;
    else
      n += size_t(w);
  });
  return failure ? failure : int(n);
}

// Walks with ForEach to leave the queue's cursor alone. The packet still belongs to the pack and
// is deleted when the next parse clears the queue.
const PsPesPacket* PsPack::FirstPacket() const {
  const PsPesPacket* first = nullptr;
  packets.ForEach([&](PsObject* o) {
    if (!first) first = static_cast<PsPesPacket*>(o);
  });
  return first;
}

void PsPack::DumpHeaderFields(PsDumpSink& sink) const {
  sink.Print("is_mpeg2: %d", mpeg2);
  // Shows the low 32 bits; the title line of Dump prints the whole scr.
  sink.Print("scr_base: %d", int(uint32_t(scrBase)));
  sink.Print("scr_ext: %d", int(uint32_t(scrExtension)));
  sink.Print("mux_rate: %d", int(muxRate));
  if (mpeg2) sink.Print("stuffing_length: %d", stuffingLength);
}

int PsPack::Dump(PsDumpSink& sink, int index) const {
  char name[32] = "";
  char times[64] = "";
  // Without packets the name and times stay empty and the title line shows the clock alone.
  if (const PsPesPacket* first = FirstPacket()) {
    FormatStreamName(first->streamId, first->subStreamId, name, sizeof name);
    if (first->PtsDtsFlags() == 2)
      std::snprintf(times, sizeof times, "pts:%" PRId64, int64_t(first->pts));
    else if (first->PtsDtsFlags() == 3)
      std::snprintf(times, sizeof times, "pts:%" PRId64 "  dts:%" PRId64, int64_t(first->pts),
                    int64_t(first->dts));
  }
  if (index < 0)
    sink.Print("pack: scr:%" PRId64 "  %s  %s", int64_t(scr), name, times);
  else
    sink.Print("pack[%d]:  scr:%" PRId64 "  %s  %s", index, int64_t(scr), name, times);
  sink.OpenLevel();
  DumpHeaderFields(sink);
  if (systemHeader) systemHeader->Dump(sink);
  packets.ForEach([&](PsObject* o) { static_cast<PsPesPacket*>(o)->Dump(sink); });
  sink.CloseLevel();
  return 0;
}
