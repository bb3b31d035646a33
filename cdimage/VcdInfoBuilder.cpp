/*
 * Builds the descriptor files of a Video CD or Super Video CD in buffers of the caller. SetKind
 * and AddTrack come first; the Build methods then derive their bytes from the stored tracks and
 * change nothing, so they can run in any order. Entry points are numbered through the tracks in
 * the order added, and entry i has its own play list and item number; the entry table, list
 * offsets and play lists agree because they share that numbering and ListSize. A Build method
 * returns the size it filled, or 0 for a null or too small buffer.
 */
#include "cdimage/VcdInfoBuilder.h"

#include <cstring>

#include "platform/ByteOrder.h"

namespace {

constexpr size_t kAlbumSize = 256;
constexpr size_t kAlbumFieldSize = 16;
constexpr uint32_t kLastAddress = 100 * 60 * 75 - 1;  // 99:59:74
// Offsets to play lists count units of 8 bytes, which is why ListSize rounds up to a multiple of
// 8.
constexpr uint8_t kOffsetMultiplier = 8;
constexpr uint8_t kSelectionList = 0x18;
constexpr uint8_t kEndList = 0x1F;
constexpr uint16_t kNoOffset = 0xFFFF;
constexpr uint16_t kFirstEntryItem = 100;  // play item numbers of the entry points
constexpr size_t kEndListSize = 8;
// TRACKS content byte, packed from bit 0 up: audio streams (bits 0-1),
// video (bits 2-4: 3 NTSC, 7 PAL), a reserved bit, the subtitle streams.
constexpr uint8_t kContentOneAudio = 1;
// Joined with one audio stream, NTSC gives 1 | 12 = 13 and PAL 1 | 28 = 29.
constexpr uint8_t kContentNtsc = 3 << 2;
constexpr uint8_t kContentPal = 7 << 2;
constexpr uint32_t kKindPal = 1;
constexpr uint32_t kKindPalAlt = 4;

}  // namespace

VcdInfoBuilder::VcdInfoBuilder(bool superVcd)
    : superVcd_(superVcd), tracks_(new VcdTrackRecord[kMaxTracks]), albumId_(new uint8_t[kAlbumSize]()) {}

VcdInfoBuilder::~VcdInfoBuilder() = default;

void VcdInfoBuilder::SetKind(bool superVcd, uint32_t version, uint32_t profile) {
  superVcd_ = superVcd;
  version_ = version;
  profile_ = profile;
}

// Valid for 0 to 99: 74 becomes 7 * 16 + 4 = 0x74.
uint8_t VcdInfoBuilder::Bcd(uint32_t n) { return uint8_t((n / 10) * 16 + n % 10); }

// There are 75 frames to a second and 4500 to a minute: 11260 becomes 02:30:10.
void VcdInfoBuilder::Msf(uint32_t n, uint8_t out[3]) {
  out[0] = Bcd(n / 4500);
  out[1] = Bcd((n / 75) % 60);
  out[2] = Bcd(n % 75);
}

uint32_t VcdInfoBuilder::EntryCount() const {
  uint32_t e = 0;
  for (uint32_t t = 0; t < trackCount_; ++t) e += tracks_[t].entryCount;
  return e;
}

// A list has 20 fixed bytes and 2 for each entry point, rounded up to a multiple of 8: 2 entries
// take 24 bytes, 3 entries take 32. BuildPsd must write no more than this.
uint32_t VcdInfoBuilder::ListSize() const { return (2 * EntryCount() + 19) / 8 * 8 + 8; }

uint32_t VcdInfoBuilder::PsdSize() const { return EntryCount() * ListSize() + kEndListSize; }

// The checks come before any change, so a refused track leaves the builder as it was. The address
// limit leaves room for kAddressOffset, so that the minutes stay within two BCD digits when
// BuildEntries adds it.
bool VcdInfoBuilder::AddTrack(const VcdTrackRecord& track) {
  if (trackCount_ >= kMaxTracks) return false;
  if (track.entryCount == 0 || track.entryCount > VcdTrackRecord::kMaxEntries) return false;
  if (EntryCount() + track.entryCount > kMaxEntries) return false;
  for (uint32_t j = 0; j < track.entryCount; ++j)
    if (track.entries[j] > kLastAddress - kAddressOffset) return false;
  VcdTrackRecord& r = tracks_[trackCount_];
  std::memcpy(r.entries, track.entries, sizeof(uint32_t) * track.entryCount);
  r.length = track.length;
  r.entryCount = track.entryCount;
  r.playingTime = 0;  // the caller's time is not taken over
  r.videoKind = track.videoKind;
  ++trackCount_;
  return true;
}

size_t VcdInfoBuilder::BuildInfo(uint8_t* buffer, size_t size) const {
  if (!buffer || size < kInfoSize) return 0;
  std::memset(buffer, 0, kInfoSize);
  bytes::Writer w(buffer, kInfoSize);
  w.Bytes(superVcd_ ? "SUPERVCD" : "VIDEO_CD", 8);
  // A Super Video CD's INFO is version 1, as players and readers expect.
  w.U8(superVcd_ ? 1 : uint8_t(version_ == 1 ? 1 : 2));
  w.U8(!superVcd_ && version_ == 1 && profile_ == 1 ? 1 : 0);
  for (size_t i = 0; i < kAlbumFieldSize; ++i) {
    const uint8_t c = albumId_[i];
    w.U8(c ? c : ' ');
    // The first zero byte ends the album name; with the space just written for it, the fill makes
    // up 16 bytes.
    if (!c) {
      w.Fill(' ', kAlbumFieldSize - i - 1);
      break;
    }
  }
  w.Be16(uint16_t(volumeCount_));
  w.Be16(uint16_t(volumeNumber_));
  // A version 1 Video CD ends here, with the rest left zero. The fields so far take 30 bytes,
  // where the bitmap starts.
  if (!superVcd_ && version_ < 2) return kInfoSize;
  // Offset 30: the bitmap of PAL tracks, track k at bit k - 1.
  for (uint32_t t = 0; t < trackCount_; ++t)
    if (tracks_[t].videoKind == kKindPal || tracks_[t].videoKind == kKindPalAlt)
      buffer[30 + t / 8] |= uint8_t(1u << (t % 8));
  buffer[43] = uint8_t((flagB_ & 1) << 2 | (flagA_ & 1) << 1);
  bytes::PutBe32(buffer + 44, PsdSize());
  buffer[51] = kOffsetMultiplier;
  // The highest list ID: every play list and the end list.
  bytes::PutBe16(buffer + 52, uint16_t(EntryCount() + 1));
  return kInfoSize;
}

size_t VcdInfoBuilder::BuildEntries(uint8_t* buffer, size_t size) const {
  if (!buffer || size < kEntriesSize) return 0;
  std::memset(buffer, 0, kEntriesSize);
  bytes::Writer w(buffer, kEntriesSize);
  w.Bytes(!superVcd_ && version_ == 3 ? "ENTRYSVD" : "ENTRYVCD", 8);
  w.U8(!superVcd_ && version_ == 2 ? 2 : 1);
  w.U8(0);
  w.Be16(uint16_t(EntryCount()));
  for (uint32_t t = 0; t < trackCount_; ++t) {
    for (uint32_t j = 0; j < tracks_[t].entryCount; ++j) {
      uint8_t msf[3];
      Msf(tracks_[t].entries[j] + kAddressOffset, msf);
      // Track 1 is the file system, so the first stored track, index 0, is track 2.
      w.U8(Bcd(t + 2));
      w.Bytes(msf, 3);
    }
  }
  return w.ok() ? kEntriesSize : 0;
}

size_t VcdInfoBuilder::BuildTracks(uint8_t* buffer, size_t size) const {
  if (!buffer || size < kTracksSize) return 0;
  std::memset(buffer, 0, kTracksSize);
  bytes::Writer w(buffer, kTracksSize);
  w.Bytes("TRACKSVD", 8);
  w.U8(1);
  w.U8(0);
  w.U8(uint8_t(trackCount_));
  for (uint32_t t = 0; t < trackCount_; ++t) {
    const double s = tracks_[t].playingTime;
    // Stays in place for a time outside 0 to 6000 seconds, NaN included, since two BCD digits
    // cannot hold 100 minutes. A time of 125.5 would give 02:05:37, the fraction of a frame being
    // cut off.
    uint8_t msf[3] = {0x99, 0x59, 0x74};
    if (s >= 0 && s < 6000) {
      const uint32_t whole = uint32_t(s);
      msf[0] = Bcd(whole / 60);
      msf[1] = Bcd(whole % 60);
      msf[2] = Bcd(uint32_t((s - whole) * 75));
    }
    w.Bytes(msf, 3);
  }
  for (uint32_t t = 0; t < trackCount_; ++t)
    w.U8(uint8_t(kContentOneAudio | (tracks_[t].videoKind == kKindPal ? kContentPal : kContentNtsc)));
  return w.ok() ? kTracksSize : 0;
}

size_t VcdInfoBuilder::BuildLot(uint8_t* buffer, size_t size) const {
  if (!buffer || size < kLotSize) return 0;
  // List numbers not in use read as 0xFFFF, the same value as kNoOffset.
  std::memset(buffer, 0xFF, kLotSize);
  const uint32_t e = EntryCount();
  const uint32_t l = ListSize();
  bytes::PutBe16(buffer, 0);
  // List n has its slot at byte 2 * n, and i <= e takes in the end list. With 10 entries a list is
  // 40 bytes, so list 3 (i = 2) is at 80 / 8 = 10.
  for (uint32_t i = 0; i <= e; ++i) bytes::PutBe16(buffer + 2 + 2 * i, uint16_t(i * l / kOffsetMultiplier));
  return kLotSize;
}

size_t VcdInfoBuilder::BuildPsd(uint8_t* buffer, size_t size) const {
  const uint32_t total = PsdSize();
  if (!buffer || size < total) return 0;
  std::memset(buffer, 0, total);
  const uint32_t e = EntryCount();
  const uint32_t l = ListSize();
  auto offset = [l](uint32_t list) { return uint16_t(list * l / kOffsetMultiplier); };
  for (uint32_t i = 0; i < e; ++i) {
    bytes::Writer w(buffer + size_t(i) * l, l);
    w.U8(kSelectionList);
    w.U8(0);
    w.U8(uint8_t(e));
    w.U8(1);  // the first selection number
    w.Be16(uint16_t(i + 1));
    // The first list has no previous one; for the last list, offset(i + 1) is the end list.
    w.Be16(i == 0 ? kNoOffset : offset(i - 1));
    w.Be16(offset(i + 1));
    w.Be16(0);           // return: the first list
    w.Be16(kNoOffset);   // no default selection
    w.Be16(offset(i + 1));  // on time-out: the next list
    w.U8(0);
    w.U8(1);
    // Item 100 + i means entry i of the table BuildEntries writes, so both must go through the
    // entries in the same order.
    w.Be16(uint16_t(i + kFirstEntryItem));
    // Selection j + 1 leads to list j, so a viewer can reach any entry point from any list.
    for (uint32_t j = 0; j < e; ++j) w.Be16(offset(j));
  }
  // The other 7 bytes of the end list stay zero from the memset.
  buffer[size_t(e) * l] = kEndList;
  return total;
}
