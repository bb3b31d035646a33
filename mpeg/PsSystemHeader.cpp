/*
 * Turns a system header into fixed fields and a list of P-STD entries, and writes or prints them
 * again. No entry count is stored: a set top bit in the next byte announces another entry. The
 * flag bytes are kept raw and taken apart only when printed, so they are written back unchanged.
 */
#include "mpeg/PsSystemHeader.h"

#include <algorithm>
#include <memory>
#include <new>

#include "mpeg/PsDumpSink.h"
#include "mpeg/PsPStdInfo.h"

namespace {
constexpr ptrdiff_t kFixedPart = 12;
}

int PsSystemHeader::Parse(const uint8_t* bytes, const uint8_t* end) {
  entries.Clear();
  if (!bytes || !end || end - bytes < kFixedPart) return -1;
  if (!(bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0xBB)) return -1;
  headerLength = uint16_t(bytes[4] << 8 | bytes[5]);
  // Marker bits at both ends are dropped: 80 4E 21 gives 78 * 128 + 16 = 10000. Write sets them
  // again.
  rateBound = uint32_t(bytes[6] & 0x7F) << 15 | uint32_t(bytes[7]) << 7 | bytes[8] >> 1;
  audioFlags = bytes[9];
  videoFlags = bytes[10];
  rateFlags = bytes[11];
  // The length field counts from byte 6; entries must end before both this point and the end of
  // the buffer.
  const uint8_t* limit = std::min(end, bytes + 6 + headerLength);
  const uint8_t* p = bytes + kFixedPart;
  if (p >= limit || !(*p & 0x80)) return int(kFixedPart);
  while (limit - p >= PsPStdInfo::kSize) {
    std::unique_ptr<PsPStdInfo> entry(new (std::nothrow) PsPStdInfo);
    if (!entry) return -1;
    p += entry->Parse(p);
    entries.Append(std::move(entry));
    if (p >= limit || !(*p & 0x80)) break;
  }
  return int(p - bytes);
}

size_t PsSystemHeader::WrittenSize() const {
  // Write tests this size once at the start, because the entries' own Write is given no capacity.
  return size_t(kFixedPart) + PsPStdInfo::kSize * size_t(entries.Count());
}

int PsSystemHeader::Write(uint8_t* out, size_t capacity) const {
  if (!out || capacity < WrittenSize()) return -1;
  out[0] = 0;
  out[1] = 0;
  out[2] = 1;
  out[3] = 0xBB;
  // Written as stored, not recomputed from the entries, so code that changes the list must also
  // adjust headerLength.
  out[4] = uint8_t(headerLength >> 8);
  out[5] = uint8_t(headerLength);
  out[6] = uint8_t(0x80 | (rateBound >> 15 & 0x7F));
  out[7] = uint8_t(rateBound >> 7);
  out[8] = uint8_t(rateBound << 1 | 1);
  out[9] = audioFlags;
  out[10] = videoFlags;
  out[11] = rateFlags;
  size_t n = size_t(kFixedPart);
  int failure = 0;
  entries.ForEach([&](PsObject* o) {
    // After one entry refuses, the remaining visits do nothing, so the first failure is the one
    // returned.
    if (failure) return;
    int w = static_cast<PsPStdInfo*>(o)->Write(out + n);
    if (w < 0)
      failure = w;
    else
      n += size_t(w);
  });
  return failure ? failure : int(n);
}

int PsSystemHeader::Dump(PsDumpSink& sink) const {
  sink.Print("system_header");
  sink.OpenLevel();
  sink.Print("audio_bound   %d", audioFlags >> 2);
  sink.Print("fixed_flag    %d", (audioFlags >> 1) & 1);
  sink.Print("CSPS_flag     %d", audioFlags & 1);
  sink.Print("system_audio_lock_flag  %d", videoFlags >> 7);
  sink.Print("system_video_lock_flag  %d", (videoFlags >> 6) & 1);
  sink.Print("marker_bit    %d", (videoFlags >> 5) & 1);
  sink.Print("video_bound   %d", videoFlags & 0x1F);
  sink.Print("packet_rate_restriction_flag  %d", rateFlags >> 7);
  sink.Print("reserved_byte %d", rateFlags & 0x7F);
  int index = 0;
  entries.ForEach([&](PsObject* o) { static_cast<PsPStdInfo*>(o)->Dump(sink, index++); });
  sink.CloseLevel();
  return 0;
}
