/*
 * Builds the PCI and DSI bodies of a DVD navigation pack and finds and edits those packets inside
 * a finished pack. The builders clear the body and then place big-endian fields at fixed offsets.
 * The pack functions rely on FindNavPacket, which walks from the pack header to the wanted private
 * stream 2 packet; the SCR and VOBU search helpers then work at offsets from that packet.
 */
#include "mpeg/NavPackBuilder.h"

#include <cstring>

#include "mpeg/PsPrimitives.h"
#include "platform/ByteOrder.h"

namespace {

constexpr uint8_t kPrivateStream2 = 0xBF;

bool IsStartCode(const uint8_t* p, uint8_t code) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == code; }

// The cell elapsed time as a DVD time: hours, minutes, seconds in BCD and a
// frame byte with the frame-rate code in its top two bits.
void PutElapsedTime(uint8_t* out, int64_t elapsed, uint8_t frameRateCode) {
  if (elapsed < 0) elapsed = 0;
  // Times count 90 kHz ticks, so 90 make a millisecond: 5445000 ticks are 60.5 seconds, written as
  // 00:01:00 plus the frames of the remaining half second.
  const uint64_t ms = uint64_t(double(elapsed) * (1.0 / 90.0));
  out[0] = bytes::ToBcd(unsigned((ms / 3600000) % 100));
  out[1] = bytes::ToBcd(unsigned((ms / 60000) % 60));
  out[2] = bytes::ToBcd(unsigned((ms / 1000) % 60));
  unsigned frames = 0;
  const uint64_t within = uint64_t(elapsed) % 90000;
  // A frame lasts 3003 ticks at 29.97 Hz and 3600 at 25 Hz, so 45000 leftover ticks give frame 14
  // or 12. With another rate code the frame number stays 0.
  if (frameRateCode == kNavFrameRate30) frames = unsigned(within / 3003);
  if (frameRateCode == kNavFrameRate25) frames = unsigned(within / 3600);
  out[3] = uint8_t((frameRateCode & 3) << 6 | ((frames / 10) & 3) << 4 | (frames % 10));
}

}  // namespace

int BuildNavPci(uint8_t* out, const NavPackInfo* info) {
  if (!out || !info) return 0;
  // The caller's buffer must hold the whole body; whatever is not set below stays zero.
  std::memset(out, 0, kNavPciBodySize);
  bytes::PutBe32(out + kPciLogicalBlock, info->logicalBlockNumber);
  bytes::PutBe32(out + kPciVobuStartTime, uint32_t(info->vobuStartTime));
  bytes::PutBe32(out + kPciVobuEndTime, uint32_t(info->vobuEndTime));
  bytes::PutBe32(out + kPciSequenceEndTime, uint32_t(info->sequenceEndTime));
  PutElapsedTime(out + kPciCellElapsed, info->cellElapsedTime, info->frameRateCode);
  out[960] = 1;
  return kNavPciBodySize;
}

int BuildNavDsi(uint8_t* out, const NavPackInfo* info) {
  if (!out || !info) return 0;
  std::memset(out, 0, kNavDsiBodySize);
  bytes::PutBe32(out + kDsiScr, uint32_t(info->scr));
  bytes::PutBe32(out + kDsiLogicalBlock, info->logicalBlockNumber);
  bytes::PutBe32(out + kDsiVobuEndAddress, info->vobuEndAddress);
  // The body has room for three reference addresses; those not supplied stay zero.
  for (uint32_t i = 0; i < 3 && i < info->referenceCount; ++i)
    bytes::PutBe32(out + kDsiReferenceEnd + 4 * i, info->referenceEndAddress[i]);
  bytes::PutBe16(out + kDsiVobNumber, info->vobNumber);
  out[kDsiCellNumber] = info->cellNumber;
  PutElapsedTime(out + kDsiCellElapsed, info->cellElapsedTime, info->frameRateCode);
  bytes::PutBe32(out + kDsiVobVideoStart, uint32_t(info->vobVideoStartTime));
  bytes::PutBe32(out + kDsiVobVideoEnd, uint32_t(info->vobVideoEndTime));
  // The table is written in full: an entry the caller does not supply gets the explicit none
  // marker, not the zero left by the clearing.
  for (int i = 0; i < kVobuSearchEntryCount; ++i) {
    const uint32_t v =
        (info->vobuSearch && uint32_t(i) < info->vobuSearchCount) ? info->vobuSearch[i] : kVobuSearchNone;
    bytes::PutBe32(out + kDsiVobuSearchBodyOffset + 4 * i, v);
  }
  for (uint32_t i = 0; i < 8 && i < info->audioSyncCount; ++i)
    bytes::PutBe16(out + kDsiAudioSync + 2 * i, uint16_t(info->audioSyncOffset[i]));
  return kNavDsiBodySize;
}

const uint8_t* FindNavPacket(const uint8_t* pack, const uint8_t* end, int wantPci) {
  if (!pack || !end || end <= pack) return nullptr;
  const size_t size = size_t(end - pack);
  if (size < 12 || !IsStartCode(pack, 0xBA)) return nullptr;
  size_t pos;
  // Leading bits 01 mark an MPEG-2 pack header: 14 bytes plus the stuffing count in the low three
  // bits of the last one, so 0xFB there puts the next packet at 17. An MPEG-1 header has a fixed
  // 12 bytes.
  if ((pack[4] & 0xC0) == 0x40) {
    if (size < 14) return nullptr;
    pos = 14 + (pack[13] & 7);
  } else {
    pos = 12;
  }
  // A system header may stand between the pack header and the packets; its own length field
  // carries the walk past it.
  if (pos + 6 <= size && IsStartCode(pack + pos, 0xBB)) pos += PesPacketLength(pack + pos);
  // The first packet must be private stream 2, otherwise the pack is not taken for a navigation
  // pack.
  if (pos + 7 > size || !IsStartCode(pack + pos, kPrivateStream2)) return nullptr;
  const uint8_t want = wantPci ? kNavPciSubStream : kNavDsiSubStream;
  // Every packet needs its start code, length and sub-stream byte in range.
  while (pos + 7 <= size) {
    const uint8_t* p = pack + pos;
    if (p[0] != 0 || p[1] != 0 || p[2] != 1) return nullptr;
    // PCI and DSI share the stream id, and only the sub-stream byte after the six-byte packet
    // header tells them apart.
    if (p[3] == kPrivateStream2 && p[6] == want) return p;
    pos += PesPacketLength(p);
  }
  return nullptr;
}

uint8_t* FindNavPacket(uint8_t* pack, uint8_t* end, int wantPci) {
  // Dropping const is sound because the result points into the caller's own writable pack.
  return const_cast<uint8_t*>(FindNavPacket(static_cast<const uint8_t*>(pack), static_cast<const uint8_t*>(end), wantPci));
}

// The pack must span kNavPackSize bytes, as no length is passed. A null pack gives a null end,
// which the search answers with null.
int WriteNavPackScr(uint8_t* pack, uint64_t value) {
  uint8_t* end = pack ? pack + kNavPackSize : nullptr;
  uint8_t* dsi = FindNavPacket(pack, end, 0);
  // The value goes right after the six header bytes and the sub-stream byte, so 7 + 4 = 11 bytes
  // are needed; only its low 32 bits are stored.
  if (!dsi || end - dsi < 11) return 0;
  bytes::PutBe32(dsi + 7, uint32_t(value));
  return 1;
}

// Only the entry count is capped here, so the caller must ensure that both arrays hold that many
// entries. A negative count copies nothing.
void ReadVobuSearchInfo(const uint8_t* entries, uint32_t* out, int count) {
  if (!entries || !out) return;
  if (count > kVobuSearchEntryCount) count = kVobuSearchEntryCount;
  for (int i = 0; i < count; ++i) out[i] = bytes::GetBe32(entries + 4 * i);
}

int ReadVobuSearchInfo(const uint8_t* entries, const uint8_t* end, uint32_t* out, int count) {
  if (!entries || !end || !out || end < entries) return 0;
  // Only whole entries count: 10 bytes hold two. The answer is the number copied, which may be
  // less than asked for.
  const long fit = long(end - entries) / 4;
  if (count > kVobuSearchEntryCount) count = kVobuSearchEntryCount;
  if (count > fit) count = int(fit);
  if (count < 0) count = 0;
  ReadVobuSearchInfo(entries, out, count);
  return count;
}

void WriteVobuSearchInfo(uint8_t* entries, const uint32_t* in, int count) {
  if (!entries || !in) return;
  if (count > kVobuSearchEntryCount) count = kVobuSearchEntryCount;
  for (int i = 0; i < count; ++i) bytes::PutBe32(entries + 4 * i, in[i]);
}

// Writing counterpart of the bounded read: the range limits the destination table, while the input
// array must hold the entries asked for.
int WriteVobuSearchInfo(uint8_t* entries, const uint8_t* end, const uint32_t* in, int count) {
  if (!entries || !end || !in || end < entries) return 0;
  const long fit = long(end - entries) / 4;
  if (count > kVobuSearchEntryCount) count = kVobuSearchEntryCount;
  if (count > fit) count = int(fit);
  if (count < 0) count = 0;
  WriteVobuSearchInfo(entries, in, count);
  return count;
}

const uint8_t* FindVobuSearchInfo(const uint8_t* pack, size_t length) {
  if (!pack) return nullptr;
  const uint8_t* end = pack + length;
  const uint8_t* dsi = FindNavPacket(pack, end, 0);
  // The whole table must lie inside the pack, so a caller may use every entry from the returned
  // pointer without a further bounds test.
  if (!dsi || size_t(end - dsi) < size_t(kDsiVobuSearchPacketOffset + kVobuSearchSize)) return nullptr;
  return dsi + kDsiVobuSearchPacketOffset;
}

uint8_t* FindVobuSearchInfo(uint8_t* pack, size_t length) {
  return const_cast<uint8_t*>(FindVobuSearchInfo(static_cast<const uint8_t*>(pack), length));
}
