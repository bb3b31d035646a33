/*
 * Turns program-stream bytes into text. DumpPack parses a whole pack into a temporary object and
 * lets that object print itself, while DumpPackUnit searches for one start code and picks the
 * parser by its fourth byte. GetStreamName finds the sub-stream byte in a packet and leaves the
 * wording to FormatStreamName, which the pack dump also uses.
 */
#include "mpeg/PsDump.h"

#include <cstdio>

#include "mpeg/PsDumpSink.h"
#include "mpeg/PsPack.h"
#include "mpeg/PsPesPacket.h"
#include "mpeg/PsPrimitives.h"
#include "mpeg/PsSystemHeader.h"

int FormatStreamName(uint8_t id, uint8_t sub, char* text, size_t size) {
  if (!text || size == 0) return 0;
  int n;
  // Only the low four bits are shown, so 0xFD prints as video<13>, just as 0xED does.
  if ((id >= 0xE0 && id <= 0xEF) || id == 0xFD)
    n = std::snprintf(text, size, "video<%d>", id & 15);
  else if (id >= 0xC0 && id <= 0xDF)
    n = std::snprintf(text, size, "mpega<%d>", id & 31);
  else if (id == 0xBD) {
    // The number is an index within the codec, not the full id: 0x88 and 0x98 both become dts<0>.
    if (sub >= 0x80 && sub <= 0x87)
      n = std::snprintf(text, size, "ac3<%d>", sub & 7);
    else if (sub >= 0xA0 && sub <= 0xA7)
      n = std::snprintf(text, size, "pcm<%d>", sub & 7);
    else if ((sub >= 0x88 && sub <= 0x8F) || (sub >= 0x98 && sub <= 0x9F))
      n = std::snprintf(text, size, "dts<%d>", sub & 7);
    else if (sub >= 0x20 && sub <= 0x3F)
      n = std::snprintf(text, size, "spic<%d>", sub & 31);
    else
      n = std::snprintf(text, size, "private_1<%d>", sub);
  } else if (id == 0xBE)
    n = std::snprintf(text, size, "padding");
  else if (id == 0xBF) {
    if (sub == 0)
      n = std::snprintf(text, size, "dvd_pci");
    else if (sub == 1)
      n = std::snprintf(text, size, "dvd_dsi");
    else
      n = std::snprintf(text, size, "private_2<%d>", sub);
  } else
    n = std::snprintf(text, size, "unknown<0x%x>", id);
  if (n < 0) return 0;
  // snprintf reports the length it wanted, so a cut name is brought back to what was stored:
  // video<0> in 4 bytes answers 3.
  return size_t(n) < size ? n : int(size - 1);
}

int GetStreamName(const uint8_t* packet, const uint8_t* end, char* text, size_t size) {
  // Emptied first, so that a packet too short to name still leaves a terminated string.
  if (text && size) text[0] = 0;
  if (!packet || !end || end - packet < 4) return 0;
  uint8_t id = packet[3];
  // Stays 0 when the sub-stream byte is out of reach; a 0xBF packet cut before it is thus named
  // dvd_pci.
  uint8_t sub = 0;
  ptrdiff_t n = end - packet;
  if (id == 0xBF && n >= 7) {
    sub = packet[6];
  } else if (id == 0xBD && n >= 9 && (packet[6] & 0xC0) == 0x80) {
    ptrdiff_t at = 9 + packet[8];
    if (at < n) sub = packet[at];
  }
  return FormatStreamName(id, sub, text, size);
}

int DumpPack(const uint8_t* bytes, const uint8_t* end, PsDumpSink& sink, int index) {
  PsPack pack;
  // A pack cut by the end of the data (a damaged or unfinished file) still
  // shows its header and packets, the cut one marked.
  int r = pack.ParseCut(bytes, end);
  if (r < 0) {
    if (index < 0)
      sink.Print("pack: invalid");
    else
      sink.Print("pack[%d]: invalid", index);
    return -1;
  }
  pack.Dump(sink, index);
  return r;
}

int DumpPackUnit(const uint8_t* bytes, const uint8_t* end, PsDumpSink& sink, int index) {
  if (!bytes || !end || end - bytes < 6) return 0;
  for (const uint8_t* p = bytes; end - p >= 6; ++p) {
    // A start code whose parse fails below is passed over one byte at a time like other data, and
    // counts as skipped.
    if (!(p[0] == 0 && p[1] == 0 && p[2] == 1)) continue;
    const int skipped = int(p - bytes);
    const uint8_t code = p[3];
    if (code == 0xBA) {
      PsPack pack;
      if (pack.ParseHeader(p, end) < 0) continue;
      if (skipped) sink.Print("invalid size:%d", skipped);
      if (index < 0)
        sink.Print("packheader");
      else
        sink.Print("packheader[%d]", index);
      sink.OpenLevel();
      pack.DumpHeaderFields(sink);
      sink.CloseLevel();
      // Covers the pack header alone, 17 bytes with 3 of stuffing; a system header or packet
      // behind it is left for the next call.
      return skipped + int(pack.mpeg2 ? 14 + pack.stuffingLength : 12);
    }
    if (code == 0xBB) {
      PsSystemHeader header;
      if (header.Parse(p, end) < 0) continue;
      if (skipped) sink.Print("invalid size:%d", skipped);
      header.Dump(sink);
      uint32_t length = PesPacketLength(p);
      // Keeps the answer inside the buffer, so a caller adding it to bytes does not pass end.
      if (length > uint32_t(end - p)) length = uint32_t(end - p);
      return skipped + int(length);
    }
    // Codes below 0xBA, such as those inside video data, match no branch and the search goes on.
    if (code >= 0xBC) {
      PsPesPacket packet;
      int r = packet.Parse(p, end);
      if (r < 0) continue;
      if (skipped) sink.Print("invalid size:%d", skipped);
      packet.Dump(sink);
      return skipped + r;
    }
  }
  // No unit: everything up to the last 5 bytes was passed over.
  return int(end - bytes) - 5;
}
