#include "mpeg/NavPackBuilder.h"

#include <cstring>

#include "mpeg/PsPrimitives.h"
#include "platform/ByteOrder.h"

namespace {

constexpr uint8_t kPrivateStream2 = 0xBF;

bool IsStartCode(const uint8_t* p, uint8_t code) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == code; }

// The cell elapsed time as a DVD time: hours, minutes, seconds in BCD and a
// frame byte with the frame-rate code in its top two bits.
void PutElapsedTime(bytes::Writer& w, int64_t elapsed, uint8_t frameRateCode) {
  if (elapsed < 0) elapsed = 0;
  const uint64_t ms = uint64_t(double(elapsed) * (1.0 / 90.0));
  w.U8(bytes::ToBcd(unsigned((ms / 3600000) % 100)));
  w.U8(bytes::ToBcd(unsigned((ms / 60000) % 60)));
  w.U8(bytes::ToBcd(unsigned((ms / 1000) % 60)));
  unsigned frames = 0;
  const uint64_t within = uint64_t(elapsed) % 90000;
  if (frameRateCode == kNavFrameRate30) frames = unsigned(within / 3003);
  if (frameRateCode == kNavFrameRate25) frames = unsigned(within / 3600);
  w.U8(uint8_t((frameRateCode & 3) << 6 | ((frames / 10) & 3) << 4 | (frames % 10)));
}

}  // namespace

int BuildNavPci(uint8_t* out, const NavPackInfo* info) {
  if (!out || !info) return 0;
  bytes::Writer w(out, kNavPciBodySize);
  w.Fill(0, kNavPciBodySize);
  w.Seek(kPciLogicalBlock);
  w.Be32(info->logicalBlockNumber);
  w.Seek(kPciVobuStartTime);
  w.Be32(uint32_t(info->vobuStartTime));
  w.Seek(kPciVobuEndTime);
  w.Be32(uint32_t(info->vobuEndTime));
  w.Seek(kPciSequenceEndTime);
  w.Be32(uint32_t(info->sequenceEndTime));
  w.Seek(kPciCellElapsed);
  PutElapsedTime(w, info->cellElapsedTime, info->frameRateCode);
  w.Seek(960);
  w.U8(1);
  return w.ok() ? kNavPciBodySize : 0;
}

int BuildNavDsi(uint8_t* out, const NavPackInfo* info) {
  if (!out || !info) return 0;
  bytes::Writer w(out, kNavDsiBodySize);
  w.Fill(0, kNavDsiBodySize);
  w.Seek(kDsiScr);
  w.Be32(uint32_t(info->scr));
  w.Seek(kDsiLogicalBlock);
  w.Be32(info->logicalBlockNumber);
  w.Seek(kDsiVobuEndAddress);
  w.Be32(info->vobuEndAddress);
  w.Seek(kDsiReferenceEnd);
  for (uint32_t i = 0; i < 3 && i < info->referenceCount; ++i) w.Be32(info->referenceEndAddress[i]);
  w.Seek(kDsiVobNumber);
  w.Be16(info->vobNumber);
  w.Seek(kDsiCellNumber);
  w.U8(info->cellNumber);
  w.Seek(kDsiCellElapsed);
  PutElapsedTime(w, info->cellElapsedTime, info->frameRateCode);
  w.Seek(kDsiVobVideoStart);
  w.Be32(uint32_t(info->vobVideoStartTime));
  w.Seek(kDsiVobVideoEnd);
  w.Be32(uint32_t(info->vobVideoEndTime));
  w.Seek(kDsiVobuSearchBodyOffset);
  for (int i = 0; i < kVobuSearchEntryCount; ++i)
    w.Be32((info->vobuSearch && uint32_t(i) < info->vobuSearchCount) ? info->vobuSearch[i] : kVobuSearchNone);
  w.Seek(kDsiAudioSync);
  for (uint32_t i = 0; i < 8 && i < info->audioSyncCount; ++i) w.Be16(uint16_t(info->audioSyncOffset[i]));
  return w.ok() ? kNavDsiBodySize : 0;
}

const uint8_t* FindNavPacket(const uint8_t* pack, const uint8_t* end, int wantPci) {
  if (!pack || !end || end <= pack) return nullptr;
  const size_t size = size_t(end - pack);
  if (size < 12 || !IsStartCode(pack, 0xBA)) return nullptr;
  size_t pos;
  if ((pack[4] & 0xC0) == 0x40) {
    if (size < 14) return nullptr;
    pos = 14 + (pack[13] & 7);
  } else {
    pos = 12;
  }
  if (pos + 6 <= size && IsStartCode(pack + pos, 0xBB)) pos += PesPacketLength(pack + pos);
  if (pos + 7 > size || !IsStartCode(pack + pos, kPrivateStream2)) return nullptr;
  const uint8_t want = wantPci ? kNavPciSubStream : kNavDsiSubStream;
  // Every packet needs its start code, length and sub-stream byte in range.
  while (pos + 7 <= size) {
    const uint8_t* p = pack + pos;
    if (p[0] != 0 || p[1] != 0 || p[2] != 1) return nullptr;
    if (p[3] == kPrivateStream2 && p[6] == want) return p;
    pos += PesPacketLength(p);
  }
  return nullptr;
}

uint8_t* FindNavPacket(uint8_t* pack, uint8_t* end, int wantPci) {
  return const_cast<uint8_t*>(FindNavPacket(static_cast<const uint8_t*>(pack), static_cast<const uint8_t*>(end), wantPci));
}

int WriteNavPackScr(uint8_t* pack, uint64_t value) {
  uint8_t* end = pack ? pack + kNavPackSize : nullptr;
  uint8_t* dsi = FindNavPacket(pack, end, 0);
  if (!dsi || end - dsi < 11) return 0;
  bytes::PutBe32(dsi + 7, uint32_t(value));
  return 1;
}

void ReadVobuSearchInfo(const uint8_t* entries, uint32_t* out, int count) {
  if (!entries || !out) return;
  if (count > kVobuSearchEntryCount) count = kVobuSearchEntryCount;
  for (int i = 0; i < count; ++i) out[i] = bytes::GetBe32(entries + 4 * i);
}

int ReadVobuSearchInfo(const uint8_t* entries, const uint8_t* end, uint32_t* out, int count) {
  if (!entries || !end || !out || end < entries) return 0;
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
  if (!dsi || size_t(end - dsi) < size_t(kDsiVobuSearchPacketOffset + kVobuSearchSize)) return nullptr;
  return dsi + kDsiVobuSearchPacketOffset;
}

uint8_t* FindVobuSearchInfo(uint8_t* pack, size_t length) {
  return const_cast<uint8_t*>(FindVobuSearchInfo(static_cast<const uint8_t*>(pack), length));
}
