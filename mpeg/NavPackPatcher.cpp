/*
 * Edits fixed fields of a DVD navigation pack and trims its VOBU search pointers to the cell. The
 * Limit functions trim by VOBU counts at half a second each, the Bound and Align functions by
 * sector distances; each Align function bounds first, then moves what is left onto real VOBU
 * starts. Forward pointers are changed in a ForwardLinks copy that has to be written back,
 * backward ones directly in the pack. IsNavPack checks the layout; the other functions here use
 * the fixed offsets unchecked.
 */
#include "mpeg/NavPackPatcher.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/ByteOrder.h"

namespace {

constexpr uint8_t kPackStart = 0xBA;
constexpr uint8_t kSystemHeader = 0xBB;
constexpr uint8_t kPrivateStream2 = 0xBF;
constexpr uint32_t kBackwardCellVobus = 16;
constexpr uint32_t kForwardMargin = 10;

bool IsStartCode(const uint8_t* p, uint8_t id) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == id; }

// Hours stop at 99, the most two BCD digits hold; 3725 seconds give 01 02 05. The fourth byte,
// frames and rate code, is left to the caller.
void PutBcdTime(uint8_t* p, uint32_t seconds) {
  p[0] = bytes::ToBcd(std::min<uint32_t>(seconds / 3600, 99));
  p[1] = bytes::ToBcd(seconds / 60 % 60);
  p[2] = bytes::ToBcd(seconds % 60);
}

uint8_t* Entry(uint8_t* pack, int index) { return pack + NavPackPatcher::SearchEntryAt(index); }

void SetNone(uint8_t* pack, int index) { bytes::PutBe32(Entry(pack, index), kVobuSearchNone); }

void CopyEntry(uint8_t* pack, int to, int from) { std::memcpy(Entry(pack, to), Entry(pack, from), 4); }

// A cleared entry answers false, since the top byte of kVobuSearchNone is 0x3F, so the searches
// for video need no separate test for it.
bool HoldsVideo(uint8_t* pack, int index) { return (Entry(pack, index)[0] & 0x80) != 0; }

bool Points(uint32_t entry) { return (entry & kVobuSearchDistance) != kVobuSearchDistance; }

uint32_t Distance(uint32_t entry) { return entry & kVobuSearchDistance; }

// A next_video that was cut names the nearest VOBU ahead left that holds
// video, a prev_video the nearest one back.
void FallBackNextVideo(uint32_t* entries) {
  if (Points(entries[kSearchNextVideo])) return;
  // Entry 19 is half a second ahead and entry 1 is 120 s, so counting down meets the nearest
  // first. Without a match next_video keeps pointing nowhere.
  for (int i = kSearchForwardFirst + kSearchForwardCount - 1; i >= kSearchForwardFirst; --i) {
    if (Points(entries[i]) && (entries[i] & kVobuSearchVideo)) {
      entries[kSearchNextVideo] = entries[i];
      return;
    }
  }
}

void FallBackPrevVideo(uint8_t* pack) {
  if (Points(bytes::GetBe32(Entry(pack, kSearchPrevVideo)))) return;
  for (int i = kSearchBackwardFirst; i < kSearchBackwardFirst + kSearchBackwardCount; ++i) {
    const uint32_t e = bytes::GetBe32(Entry(pack, i));
    if (Points(e) && (e & kVobuSearchVideo)) {
      bytes::PutBe32(Entry(pack, kSearchPrevVideo), e);
      return;
    }
  }
}

}  // namespace

bool NavPackPatcher::IsNavPack(const uint8_t* p, size_t length) {
  if (!p || length < size_t(kNavPackSize)) return false;
  const uint8_t* pci = p + kNavPciPacketOffset;
  const uint8_t* dsi = p + kNavDsiPacketOffset;
  // The stuffing bits must be zero because stuffing would push the system header off byte 14. Its
  // length field leaves out the first 6 bytes, hence 24 - 6 = 18.
  return IsStartCode(p, kPackStart) && (p[4] & 0xC0) == 0x40 && (p[13] & 7) == 0 &&
         IsStartCode(p + kNavSystemHeaderOffset, kSystemHeader) &&
         bytes::GetBe16(p + kNavSystemHeaderOffset + 4) == kNavSystemHeaderSize - 6 && IsStartCode(pci, kPrivateStream2) &&
         bytes::GetBe16(pci + 4) == kNavPciPacketLength && pci[6] == kNavPciSubStream &&
         IsStartCode(dsi, kPrivateStream2) && bytes::GetBe16(dsi + 4) == kNavDsiPacketLength &&
         dsi[6] == kNavDsiSubStream;
}

uint32_t NavPackPatcher::VobuStartTime(const uint8_t* pack) { return bytes::GetBe32(pack + kVobuStartTimeAt); }

uint32_t NavPackPatcher::VobuEndTime(const uint8_t* pack) { return bytes::GetBe32(pack + kVobuEndTimeAt); }

uint32_t NavPackPatcher::LogicalBlock(const uint8_t* pack) { return bytes::GetBe32(pack + kDsiLogicalBlockAt); }

void NavPackPatcher::SetLogicalBlock(uint8_t* pack, uint32_t sector) {
  bytes::PutBe32(pack + kPciLogicalBlockAt, sector);
  bytes::PutBe32(pack + kDsiLogicalBlockAt, sector);
}

void NavPackPatcher::AllowUserOperation(uint8_t* pack, int bit) {
  pack[kUserOpsAt + 3] &= uint8_t(~(1u << bit));
}

void NavPackPatcher::SetCellTime(uint8_t* pack, uint8_t cellNumber, uint32_t seconds) {
  pack[kCellNumberAt] = cellNumber;
  PutBcdTime(pack + kPciCellElapsedAt, seconds);
  PutBcdTime(pack + kDsiCellElapsedAt, seconds);
  pack[kPciCellElapsedAt + 3] &= 0xC0;
  pack[kDsiCellElapsedAt + 3] &= 0xC0;
}

void NavPackPatcher::LimitBackwardToCellStart(uint8_t* pack, uint32_t c) {
  if (c >= kBackwardCellVobus) return;
  // bwda entry i - 1 lies i half-seconds back: the VOBU c - 1 before this one
  // is the farthest that can still be in the cell.
  for (int i = kSearchPrevVobu + int(c); i < kSearchPrevVideo; ++i) SetNone(pack, i);
  // Has to follow the clearing: for the cell's first VOBU (c = 1) entries 22-40 are gone, so
  // prev_vobu points nowhere too. With c = 3 entries 22 and 23 survive and are the candidates for
  // prev_video.
  CopyEntry(pack, kSearchPrevVobu, kSearchBackwardFirst);
  SetNone(pack, kSearchPrevVideo);
  for (uint32_t i = 1; i + 1 <= c; ++i) {
    const int at = kSearchPrevVobu + int(i);
    if (HoldsVideo(pack, at)) {
      CopyEntry(pack, kSearchPrevVideo, at);
      Entry(pack, kSearchPrevVideo)[0] |= 0x80;
      break;
    }
  }
}

void NavPackPatcher::LimitForwardToBudget(uint8_t* pack, uint32_t c, uint32_t budget) {
  // Past this line c + 10 >= budget holds, so the unsigned k below cannot wrap and is at least 9.
  if (c + kForwardMargin < budget) return;
  // fwda entry i lies 20 - i half-seconds ahead (i = 1 is 120 s): the first
  // k of them would lead past the budget.
  const uint32_t k = c + kSearchForwardCount - budget;
  // A budget of 100 and c = 95 give k = 14: entries 1-14 are cleared, and entry 15, five VOBUs
  // ahead, is the farthest kept.
  for (uint32_t i = 1; i <= std::min<uint32_t>(k, kSearchForwardCount); ++i) SetNone(pack, int(i));
  SetNone(pack, kSearchNextVideo);
  // Copied after the clearing: once k reaches 19 the source points nowhere, and so must next_vobu.
  CopyEntry(pack, kSearchNextVobu, kSearchForwardFirst + kSearchForwardCount - 1);
  if (k >= uint32_t(kSearchForwardCount)) return;
  for (uint32_t i = kSearchForwardCount; i >= k + 1; --i) {
    if (HoldsVideo(pack, int(i))) {
      CopyEntry(pack, kSearchNextVideo, int(i));
      Entry(pack, kSearchNextVideo)[0] |= 0x80;
      break;
    }
  }
}

NavPackPatcher::ForwardLinks NavPackPatcher::ReadForwardLinks(const uint8_t* pack) {
  ForwardLinks links;
  links.vobuEndAddress = bytes::GetBe32(pack + kVobuEndAddressAt);
  for (int i = 0; i < kForwardEntries; ++i) links.entries[i] = bytes::GetBe32(pack + SearchEntryAt(i));
  return links;
}

void NavPackPatcher::WriteForwardLinks(const ForwardLinks& links, uint8_t* pack) {
  bytes::PutBe32(pack + kVobuEndAddressAt, links.vobuEndAddress);
  for (int i = 0; i < kForwardEntries; ++i) bytes::PutBe32(pack + SearchEntryAt(i), links.entries[i]);
}

bool NavPackPatcher::BoundForwardLinks(ForwardLinks& links, uint32_t sectorsLeft) {
  bool changed = false;
  if (links.vobuEndAddress > sectorsLeft) {
    links.vobuEndAddress = sectorsLeft;
    changed = true;
  }
  for (uint32_t& e : links.entries) {
    // An entry exactly sectorsLeft away is still inside the cell and stays.
    if (Points(e) && Distance(e) > sectorsLeft) {
      e = kVobuSearchNone;
      changed = true;
    }
  }
  if (changed) FallBackNextVideo(links.entries);
  return changed;
}

bool NavPackPatcher::BoundBackwardLinks(uint8_t* pack, uint32_t sectorsBack) {
  bool changed = false;
  for (int i = kSearchPrevVobu; i <= kSearchPrevVideo; ++i) {
    uint8_t* at = pack + SearchEntryAt(i);
    if (Points(bytes::GetBe32(at)) && Distance(bytes::GetBe32(at)) > sectorsBack) {
      bytes::PutBe32(at, kVobuSearchNone);
      changed = true;
    }
  }
  if (changed) FallBackPrevVideo(pack);
  return changed;
}

namespace {

// The pointer flags (bits 31-30) of entry with a new distance.
uint32_t Repoint(uint32_t entry, uint32_t distance) { return (entry & ~kVobuSearchDistance) | distance; }

bool IsStart(const uint32_t* starts, size_t count, uint32_t sector) {
  return std::binary_search(starts, starts + count, sector);
}

}  // namespace

bool NavPackPatcher::AlignForwardLinks(ForwardLinks& links, const uint32_t* starts, size_t count, size_t self,
                                       uint32_t lastSector) {
  // Without a usable place in the list nothing is touched, not even by bounding; the last test
  // also keeps lastSector - s from wrapping.
  if (!starts || self >= count || starts[self] > lastSector) return false;
  const uint32_t s = starts[self];
  bool changed = BoundForwardLinks(links, lastSector - s);
  const bool last = self + 1 >= count || starts[self + 1] > lastSector;
  // With starts 0, 200, 450, lastSector 699 and self = 1, next is 450: the end address becomes 249
  // and next_vobu 250.
  const uint32_t next = last ? lastSector + 1 : starts[self + 1];
  // A VOBU runs up to the next one.
  if (links.vobuEndAddress != next - 1 - s) {
    links.vobuEndAddress = next - 1 - s;
    changed = true;
  }
  for (int i = 0; i < kForwardEntries; ++i) {
    uint32_t& e = links.entries[i];
    // Players follow next_vobu VOBU by VOBU: it names the very next one.
    if (i == kSearchNextVobu && !last && (!Points(e) || Distance(e) != next - s)) {
      // An entry that pointed nowhere has no flags worth keeping and gets the video flag;
      // otherwise its own flags stay.
      e = (Points(e) ? e & ~kVobuSearchDistance : kVobuSearchVideo) | (next - s);
      changed = true;
      continue;
    }
    if (!Points(e) || (Distance(e) > 0 && IsStart(starts, count, s + Distance(e)))) continue;
    // The last VOBU of the cell at or before the sector named, after this one.
    const uint32_t* at = std::upper_bound(starts + self + 1, starts + count, s + Distance(e));
    // In the same example a distance of 300 names sector 500 and is pulled back to 450, distance
    // 250; a distance of 100 names 300, before the next start, and is cleared. For the cell's last
    // VOBU every entry ends up cleared this way.
    const bool found = at != starts + self + 1 && *(at - 1) <= lastSector;
    e = found ? Repoint(e, *(at - 1) - s) : kVobuSearchNone;
    changed = true;
  }
  if (changed) FallBackNextVideo(links.entries);
  return changed;
}

bool NavPackPatcher::AlignBackwardLinks(uint8_t* pack, uint32_t sector, uint32_t cellFirst, const uint32_t* starts,
                                        size_t count) {
  bool changed = BoundBackwardLinks(pack, sector >= cellFirst ? sector - cellFirst : 0);
  for (int i = kSearchPrevVobu; i <= kSearchPrevVideo; ++i) {
    const uint32_t e = bytes::GetBe32(pack + SearchEntryAt(i));
    // The clamp keeps the subtraction from wrapping, as it could for an entry that points nowhere;
    // the Points tests drop those before target matters.
    const uint32_t target = sector - std::min(Distance(e), sector);
    if (i == kSearchPrevVobu && count > 0 &&
        (!Points(e) || Distance(e) == 0 || !IsStart(starts, count, target))) {
      const uint32_t flags = Points(e) ? e & ~kVobuSearchDistance : kVobuSearchVideo;
      // starts holds just the VOBUs before this one, so its last element is the direct neighbour.
      // Unlike next_vobu, a prev_vobu that names an earlier start is kept.
      bytes::PutBe32(pack + SearchEntryAt(i), flags | (sector - starts[count - 1]));
      changed = true;
      continue;
    }
    if (!Points(e) || (Distance(e) > 0 && Distance(e) <= sector && IsStart(starts, count, target))) continue;
    // The first VOBU of the cell at or after the sector named.
    const uint32_t* at = std::lower_bound(starts, starts + count, target);
    // Rounding goes towards this VOBU. With sector 700 and starts 0, 200, 450, a distance of 600
    // names 100 and becomes 500 (sector 200); a distance of 100 names 600, finds no start and is
    // cleared. An empty list clears every entry.
    const bool found = Distance(e) > 0 && at != starts + count && *at >= cellFirst;
    bytes::PutBe32(pack + SearchEntryAt(i), found ? Repoint(e, sector - *at) : kVobuSearchNone);
    changed = true;
  }
  if (changed) FallBackPrevVideo(pack);
  return changed;
}
