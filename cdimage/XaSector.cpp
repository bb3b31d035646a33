/*
 * Packs MPEG payloads and file-system data into 2332-byte units and expands such a unit into a
 * full raw sector. A track payload is scanned for a start code, and the result picks the
 * sub-header written in front of it. File-system data goes through a temporary raw sector instead,
 * because its parity has to be computed there. The submode byte stored in the unit is what later
 * tells ToRawSector which of the two layouts it holds. Nothing is kept between calls.
 */
#include "cdimage/XaSector.h"

#include <cstring>

#include "cdimage/CdSectorCoder.h"
#include "platform/ByteOrder.h"

namespace {

// Sub-header values of the Video CD tracks: channel 1 carries the MPEG
// stream, coding 0x0F and 0x7F describe video and audio payloads.
constexpr uint8_t kStreamChannel = 1;
constexpr uint8_t kVideoCoding = 0x0F;
constexpr uint8_t kAudioCoding = 0x7F;
// The volume descriptors at 150 and 151 (INFO, ENTRIES) end their files.
constexpr uint32_t kFirstDescriptorSector = 150;
constexpr uint32_t kLastDescriptorSector = 151;

constexpr size_t kFirstCodeStart = 5;
// A four-byte start code at 2320 ends exactly at the payload's 2324 bytes.
constexpr size_t kLastCodeStart = 2320;
constexpr uint8_t kVideoStreamId = 0xE0;
constexpr uint8_t kAudioStreamId = 0xC0;

constexpr uint32_t kAddressOffset = 150;  // two seconds of lead-in before sector 0
constexpr uint32_t kSectorsPerMinute = 60 * 75;
// 450000 is 100:00:00, the first address whose minutes no longer fit two BCD digits.
constexpr uint32_t kMaxAddress = 100 * kSectorsPerMinute;
constexpr uint8_t kMode2 = 2;

// Track 2, the first MPEG track, gets file number 1.
uint8_t FileNumber(uint32_t trackNumber) { return uint8_t(trackNumber - 1); }

// Holds for 0 to 99: 59 gives 5 << 4 | 9, which is 0x59.
uint8_t Bcd(uint32_t v) { return uint8_t((v / 10) << 4 | v % 10); }

void PutSubHeader(bytes::Writer& w, const XaSubHeader& h) {
  for (int copy = 0; copy < 2; ++copy) {
    w.U8(h.fileNumber);
    w.U8(h.channel);
    w.U8(h.submode);
    w.U8(h.coding);
  }
}

}  // namespace

XaSubHeader XaSector::VideoSubHeader(uint32_t trackNumber) {
  return {FileNumber(trackNumber), kStreamChannel,
          uint8_t(kSubmodeRealTime | kSubmodeForm2 | kSubmodeVideo), kVideoCoding};
}

XaSubHeader XaSector::AudioSubHeader(uint32_t trackNumber) {
  return {FileNumber(trackNumber), kStreamChannel,
          uint8_t(kSubmodeRealTime | kSubmodeForm2 | kSubmodeAudio), kAudioCoding};
}

XaSubHeader XaSector::EmptySubHeader(uint32_t trackNumber) {
  return {FileNumber(trackNumber), 0, uint8_t(kSubmodeRealTime | kSubmodeForm2), 0};
}

// Sector 150 gets submode 0x88 and sector 149 gets 0x08. The Form 2 bit stays clear in both, so
// ToRawSector takes its Form 1 path.
XaSubHeader XaSector::FileSystemSubHeader(uint32_t sector) {
  const bool descriptor = sector >= kFirstDescriptorSector && sector <= kLastDescriptorSector;
  return {0, 0, uint8_t(descriptor ? kSubmodeEndOfFile | kSubmodeData : kSubmodeData), 0};
}

XaSector::PayloadKind XaSector::ClassifyPayload(const uint8_t* payload, size_t size) {
  if (!payload) return PayloadKind::Video;
  // The second condition keeps the four-byte look-ahead inside a payload shorter than 2324 bytes.
  // Start codes with other stream ids are passed over, and the first video or audio one decides.
  for (size_t i = kFirstCodeStart; i <= kLastCodeStart && i + 4 <= size; ++i) {
    if (payload[i] != 0 || payload[i + 1] != 0 || payload[i + 2] != 1) continue;
    if (payload[i + 3] == kVideoStreamId) return PayloadKind::Video;
    if (payload[i + 3] == kAudioStreamId) return PayloadKind::Audio;
  }
  return PayloadKind::Video;
}

bool XaSector::BuildForm2(uint8_t* unit, size_t size, const XaSubHeader& header, const uint8_t* payload,
                          size_t payloadSize) {
  if (!unit || size < kUnitSize || !payload || payloadSize < kForm2PayloadSize) return false;
  bytes::Writer w(unit, kUnitSize);
  PutSubHeader(w, header);
  w.Bytes(payload, kForm2PayloadSize);
  return w.ok();
}

bool XaSector::BuildTrackSector(uint8_t* unit, size_t size, uint32_t trackNumber, const uint8_t* payload,
                                size_t payloadSize) {
  // Runs before any argument check; a null or short payload is harmless here and is refused by
  // BuildForm2.
  const bool audio = ClassifyPayload(payload, payloadSize) == PayloadKind::Audio;
  return BuildForm2(unit, size, audio ? AudioSubHeader(trackNumber) : VideoSubHeader(trackNumber), payload,
                    payloadSize);
}

bool XaSector::BuildEmpty(uint8_t* unit, size_t size, uint32_t trackNumber) {
  if (!unit || size < kUnitSize) return false;
  bytes::Writer w(unit, kUnitSize);
  PutSubHeader(w, EmptySubHeader(trackNumber));
  w.Fill(0, kForm2PayloadSize);
  return w.ok();
}

bool XaSector::BuildForm1(uint8_t* unit, size_t size, const XaSubHeader& header, const uint8_t* data,
                          size_t dataSize) {
  if (!unit || size < kUnitSize || !data || dataSize < kForm1DataSize) return false;
  // The parity of the real sector: header as zeros, the sub-header, the
  // data and their EDC. The unit keeps all but the header and the EDC.
  uint8_t raw[CdSectorCoder::kRawSectorSize] = {};
  bytes::Writer r(raw, sizeof raw);
  r.Seek(CdSectorCoder::kSubHeaderOffset);
  PutSubHeader(r, header);
  r.Bytes(data, kForm1DataSize);
  if (!r.ok() || !CdSectorCoder::EncodeForm1(raw, sizeof raw)) return false;
  bytes::Writer w(unit, kUnitSize);
  // The first copy ends at unit offset 2056, where P begins. The second resumes at P in the raw
  // sector, which skips the EDC: 2056 + 172 + 104 = 2332.
  w.Bytes(raw + CdSectorCoder::kSubHeaderOffset, kPayloadOffset + kForm1DataSize);
  w.Bytes(raw + CdSectorCoder::kPOffset, CdSectorCoder::kPSize + CdSectorCoder::kQSize);
  return w.ok();
}

bool XaSector::ReadSubHeader(const uint8_t* unit, size_t size, XaSubHeader* out) {
  bytes::Reader r(unit, size);
  XaSubHeader h;
  h.fileNumber = r.U8();
  h.channel = r.U8();
  h.submode = r.U8();
  h.coding = r.U8();
  if (!r.ok() || !out) return false;
  *out = h;
  return true;
}

bool XaSector::ToRawSector(const uint8_t* unit, size_t unitSize, uint32_t lba, uint8_t* raw, size_t rawSize) {
  XaSubHeader h;
  // Bounding lba by 450000 - 150 = 449850 before the addition means the sum below cannot wrap. The
  // last accepted lba, 449849, becomes 99:59:74.
  if (!ReadSubHeader(unit, unitSize, &h) || unitSize < kUnitSize || !raw ||
      rawSize < CdSectorCoder::kRawSectorSize || lba >= kMaxAddress - kAddressOffset)
    return false;
  const uint32_t address = lba + kAddressOffset;
  const bool form2 = (h.submode & kSubmodeForm2) != 0;
  bytes::Writer w(raw, CdSectorCoder::kRawSectorSize);
  w.U8(0);
  w.Fill(0xFF, CdSectorCoder::kSyncSize - 2);
  w.U8(0);
  // For lba 10000 the address is 10150, so the three bytes are 02 15 25.
  w.U8(Bcd(address / kSectorsPerMinute));
  w.U8(Bcd(address / 75 % 60));
  w.U8(Bcd(address % 75));
  w.U8(kMode2);
  if (form2) {
    w.Bytes(unit, kPayloadOffset + kForm2PayloadSize);
    return w.ok() && CdSectorCoder::EncodeForm2(raw, rawSize);
  }
  // The unit's own parity is left behind. Zeros fill the remaining 280 bytes, the room of EDC, P
  // and Q, before the encoder runs.
  w.Bytes(unit, kPayloadOffset + kForm1DataSize);
  w.Fill(0, CdSectorCoder::kRawSectorSize - w.Pos());
  return w.ok() && CdSectorCoder::EncodeForm1(raw, rawSize);
}
