/*
 * Models the disc in a virtual drive without touching a file: its geometry, the sectors written
 * and the tracks they form. NoteWrite merges a write into the recorded extents and advances
 * nextWritable; on a sequential medium SetWriteParameters, CloseTrack and FinishSession turn the
 * run that begins at openTrackStart into tracks. For a sector write PrepareWrite has to come
 * first, because it may settle the sector size of a CD. Status and FillTrackTable report the
 * state, and ToText and FromText carry it between runs as lines of text.
 */
#include "components/DriveMedium.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "components/CdTrackLayout.h"
#include "components/IDiscDevice.h"
#include "components/IDriveInfo.h"
#include "platform/ByteOrder.h"

namespace {

constexpr uint32_t kCdSectors = 360000;       // 80 minutes of 75 sectors a second
constexpr uint32_t kDvdMinusSectors = 2298496;
constexpr uint32_t kDvdPlusSectors = 2295104;
constexpr uint32_t kDvdRamSectors = 2236704;
constexpr uint32_t kBdSectors = 12219392;     // single-layer BD-RE
// Sectors between two tracks: one ECC block on DVD.
constexpr uint32_t kDvdLinkSectors = 16;
constexpr uint32_t kMode2SectorSize = 2332;  // sub-header and Form 2 payload
constexpr uint32_t kDataSectorSize = 2048;
constexpr uint32_t kBlockTypeMode2 = 13;
constexpr uint32_t kBlockTypeData = 8;

// First line of the side text. FromText refuses text that starts with another line, so changing
// this tag makes side files already on disk unreadable.
const char kTextTag[] = "qtx-medium 1";
constexpr uint32_t kMaxCompleteBusyCalls = 10000;

bool ParseU32(const std::string& text, uint32_t* out) {
  if (text.empty() || text.size() > 10) return false;
  // strtoull would accept blanks and a sign, so the digits are checked first. Ten digits cannot
  // overflow 64 bits, which leaves the range test below to refuse 4294967296 and above.
  for (char c : text)
    if (c < '0' || c > '9') return false;
  unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (v > 0xFFFFFFFFull) return false;
  *out = uint32_t(v);
  return true;
}

bool ParseFlag(const std::string& text, bool* out) {
  if (text == "0" || text == "1") {
    *out = text == "1";
    return true;
  }
  return false;
}

}  // namespace

bool ParseGuidText(const std::string& text, GUID* out) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text[0] != '{' || text[37] != '}') return false;
  // Position 0 and 37 hold the braces; the dashes stand at 9, 14, 19 and 24 and the rest must be
  // hex digits. MakeGuid thus gets text whose shape is already known to be right.
  for (size_t i = 1; i < 37; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    const char c = text[i];
    // The cast matters: isxdigit is undefined for a negative char.
    if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  char buf[39];
  // 39 bytes take in the terminating zero that c_str() supplies.
  std::memcpy(buf, text.c_str(), 39);
  *out = MakeGuid(buf);
  return true;
}

bool DriveMedium::IsRewritableCode(uint32_t code) {
  return code == kMediaCdRw || code == kMediaDvdRw || code == kMediaDvdRam ||
         code == kMediaDvdPlusRw || code == kMediaBd;
}

// The switch sets just what differs from a random-access disc with 2048-byte sectors. An unknown
// code is accepted and gets the DVD minus size.
DriveMedium DriveMedium::ForCode(uint32_t code, uint32_t capacity) {
  DriveMedium m;
  m.mediaCode = code;
  m.sectorSize = kDataSectorSize;
  m.blockingFactor = 16;
  switch (code) {
    case kMediaCdR:
    case kMediaCdRw:
      m.capacity = kCdSectors;
      m.sequential = true;
      m.linkSectors = kCdTrackLinkSectors;
      break;
    case kMediaDvdR:
      m.capacity = kDvdMinusSectors;
      m.sequential = true;
      m.linkSectors = kDvdLinkSectors;
      m.targetKind = kTargetKindDvdVideoLayout;
      break;
    case kMediaDvdRw:
      m.capacity = kDvdMinusSectors;
      m.targetKind = kTargetKindSpaceBitmapA;
      break;
    case kMediaDvdRam:
      m.capacity = kDvdRamSectors;
      m.targetKind = kTargetKindRecordingManager;
      break;
    case kMediaDvdPlusRw:
      m.capacity = kDvdPlusSectors;
      m.targetKind = kTargetKindSpaceBitmapB;
      break;
    case kMediaDvdPlusR:
      m.capacity = kDvdPlusSectors;
      m.sequential = true;
      m.linkSectors = kDvdLinkSectors;
      m.targetKind = kTargetKindRecordingManager;
      break;
    case kMediaBd:
      m.capacity = kBdSectors;
      m.blockingFactor = 32;  // one 64 KiB cluster
      break;
    default:
      m.capacity = kDvdMinusSectors;
      break;
  }
  // Zero keeps the nominal size; another value replaces it unchecked against the kind of disc.
  if (capacity) m.capacity = capacity;
  return m;
}

// Completion outranks the data flag, so a sequential disc completed without data answers complete,
// not blank.
uint32_t DriveMedium::Status() const {
  if (complete) return kMediumStatusComplete;
  return holdsData ? kMediumStatusAppendable : kMediumStatusBlank;
}

HRESULT DriveMedium::PrepareWrite(uint32_t byteCount) {
  if (!IsCdCode(mediaCode) || byteCount == 0) return S_OK;
  // Only a blank CD still at 2048 may switch. A size that divides both ways stays with data
  // sectors: 1193984 bytes are 512 sectors of 2332 but also 583 of 2048, so the sector size is
  // left alone.
  if (recorded.empty() && sectorSize == kDataSectorSize && byteCount % kMode2SectorSize == 0 &&
      byteCount % kDataSectorSize != 0)
    sectorSize = kMode2SectorSize;
  return byteCount % sectorSize == 0 ? S_OK : E_INVALIDARG;
}

void DriveMedium::NoteWrite(uint32_t sector, uint32_t sectors) {
  if (sectors == 0) return;
  holdsData = true;
  AddExtent(sector, sector + sectors);
  // Both kinds follow the device: a write that ends past the next writable
  // sector moves it to one past the write (a random-access medium may be
  // written below it again; a caller may still set it lower).
  if (sector + sectors > nextWritable) nextWritable = sector + sectors;
}

// With 0-16 and 32-48 recorded, adding 16-32 steps back to 0-16 because it touches, then absorbs
// 32-48 as well and leaves the single extent 0-48. The map therefore holds disjoint extents with a
// gap between neighbours, which IsRecorded and RecordedEnd depend on.
void DriveMedium::AddExtent(uint32_t start, uint32_t end) {
  // Merge with every extent that overlaps or touches [start, end).
  auto it = recorded.upper_bound(start);
  if (it != recorded.begin()) {
    auto prev = std::prev(it);
    if (prev->second >= start) it = prev;
  }
  while (it != recorded.end() && it->first <= end) {
    start = std::min(start, it->first);
    end = std::max(end, it->second);
    it = recorded.erase(it);
  }
  recorded.emplace(start, end);
}

// Touching extents are merged on insertion, so a fully written range lies inside one extent and a
// single lookup decides. The 64-bit sum keeps a range near the top of uint32_t from wrapping.
bool DriveMedium::IsRecorded(uint32_t sector, uint32_t sectors) const {
  if (sectors == 0) return true;
  auto it = recorded.upper_bound(sector);
  if (it == recorded.begin()) return false;
  --it;
  return it->first <= sector && uint64_t(sector) + sectors <= it->second;
}

// Looks for the extent that covers the track's first sector. For a track at 100 of length 50, an
// extent 100-120 gives 120, an extent 100-200 is capped at 150, and data that begins at 110 gives
// 100 because the start itself is unwritten.
uint32_t DriveMedium::ReservedTrackNext(const Track& t) const {
  auto it = recorded.upper_bound(t.start);
  if (it == recorded.begin()) return t.start;
  --it;
  if (it->second <= t.start) return t.start;
  return uint32_t(std::min<uint64_t>(it->second, uint64_t(t.start) + t.length));
}

uint32_t DriveMedium::RecordedEnd() const {
  return recorded.empty() ? 0 : std::prev(recorded.end())->second;
}

// The write type is ignored. Block types other than the two known ones leave the sector size as it
// is.
HRESULT DriveMedium::SetWriteParameters(uint32_t, uint32_t blockType, uint32_t count) {
  if (complete) return QTX_E_NOTPOSSIBLE;
  if (IsCdCode(mediaCode) && (blockType == kBlockTypeMode2 || blockType == kBlockTypeData)) {
    const uint32_t size = blockType == kBlockTypeMode2 ? kMode2SectorSize : kDataSectorSize;
    // The sector size of the image cannot change under sectors already written.
    if (size != sectorSize) {
      if (!recorded.empty()) return QTX_E_NOTPOSSIBLE;
      sectorSize = size;
    }
  }
  if (!sequential || count == 0) return S_OK;
  // A reservation begins at nextWritable, so the open track must be empty; otherwise its sectors
  // would belong to no track.
  if (OpenTrackHasData()) return QTX_E_NOTPOSSIBLE;
  if (uint64_t(nextWritable) + count > capacity) return QTX_E_NOSPACE;
  // On a DVD with 16 link sectors, reserving 1000 at sector 0 gives track 0-1000 and moves both
  // nextWritable and openTrackStart to 1016. Keeping the two equal marks the new open track as
  // empty. The link is cut short at the end of the disc.
  tracks.push_back(Track{nextWritable, count, true});
  nextWritable = uint32_t(std::min<uint64_t>(capacity, uint64_t(nextWritable) + count + linkSectors));
  openTrackStart = nextWritable;
  // A reservation alone turns the status from blank to appendable, before a sector is written.
  holdsData = true;
  return S_OK;
}

// Closing a reserved track clears its flag and keeps its full reserved length, however much was
// written. Closing an empty open track succeeds and adds nothing.
HRESULT DriveMedium::CloseTrack(uint32_t number) {
  if (!sequential) return S_OK;
  const uint32_t count = uint32_t(tracks.size());
  if (number >= 1 && number <= count) {
    tracks[number - 1].reserved = false;
    return S_OK;
  }
  if (number != count + 1) return E_INVALIDARG;
  FinishSession();
  return S_OK;
}

void DriveMedium::FinishSession() {
  if (!sequential || !OpenTrackHasData()) return;
  const uint32_t start = openTrackStart;
  // Taken before nextWritable moves past the link. With 16 link sectors, a DVD track from 1016 to
  // 1516 has 500 data sectors, and the next one opens at 1532.
  const uint32_t data = nextWritable - start;
  nextWritable = uint32_t(std::min<uint64_t>(capacity, uint64_t(nextWritable) + linkSectors));
  openTrackStart = nextWritable;
  // A track-at-once CD track reports its run-out and the next track's
  // pre-gap as its own sectors: the Video CD worker sizes each MPEG file as
  // the track length less those 152 sectors. A DVD track is its data alone.
  tracks.push_back(Track{start, IsCdCode(mediaCode) ? nextWritable - start : data, false});
}

// The capacity, target kind, sequential flag and link sectors stay, so a disc of custom size keeps
// it. A CD that had turned to 2332-byte sectors goes back to 2048 and can choose again.
void DriveMedium::Erase() {
  const DriveMedium blank = ForCode(mediaCode, capacity);
  holdsData = false;
  sectorSize = blank.sectorSize;
  blockingFactor = blank.blockingFactor;
  nextWritable = 0;
  openTrackStart = 0;
  complete = false;
  property = 0;
  tracks.clear();
  recorded.clear();
}

uint32_t DriveMedium::FillTrackTable(uint8_t* table, uint32_t maxRecords) const {
  // The caller's buffer must hold maxRecords whole records, as all of it is cleared even when few
  // are filled.
  std::memset(table, 0, size_t(maxRecords) * kTrackRecordSize);
  uint32_t n = 0;
  auto put = [&](uint32_t start, uint32_t word16, uint32_t length) {
    // Surplus records are dropped silently, so a short table may lack the open track, which comes
    // last.
    if (n >= maxRecords) return;
    uint8_t* r = table + size_t(n) * kTrackRecordSize;
    bytes::PutLe32(r + kTrackNumberOffset, n + 1);
    bytes::PutLe32(r + kTrackStartOffset, start);
    bytes::PutLe32(r + kTrackWord16Offset, word16);
    bytes::PutLe32(r + kTrackLengthOffset, length);
    ++n;
  };
  if (!sequential) {
    // A random-access medium is one track over the whole disc.
    put(0, 0, capacity);
    // The empty open track, placed just past the last sector, so that both kinds of medium end
    // their table the same way.
    put(capacity, 0, 0);
    return n;
  }
  // Word 16: where the track can be written next. A reserved track answers
  // its start plus the sectors written from there (a fresh first track 0),
  // a closed track 0, the open track the medium's next writable sector.
  for (const Track& t : tracks) put(t.start, t.reserved ? ReservedTrackNext(t) : 0, t.length);
  put(openTrackStart, nextWritable, capacity > openTrackStart ? capacity - openTrackStart : 0);
  return n;
}

// Flags are written as 0 or 1, the two spellings ParseFlag accepts. A key added here needs a
// branch in FromText too, which refuses unknown keys.
std::string DriveMedium::ToText() const {
  std::ostringstream o;
  o << kTextTag << "\n"
    << "media-code " << mediaCode << "\n"
    << "holds-data " << (holdsData ? 1 : 0) << "\n"
    << "capacity " << capacity << "\n"
    << "sector-size " << sectorSize << "\n"
    << "blocking-factor " << blockingFactor << "\n"
    << "target-kind " << GuidToString(targetKind) << "\n"
    << "sequential " << (sequential ? 1 : 0) << "\n"
    << "link-sectors " << linkSectors << "\n"
    << "next-writable " << nextWritable << "\n"
    << "open-track-start " << openTrackStart << "\n"
    << "complete " << (complete ? 1 : 0) << "\n"
    << "complete-busy " << completeBusyCalls << "\n"
    << "property " << property << "\n";
  for (const Track& t : tracks)
    o << "track " << t.start << " " << t.length << " " << (t.reserved ? 1 : 0) << "\n";
  for (const auto& e : recorded) o << "recorded " << e.first << " " << e.second << "\n";
  return o.str();
}

bool DriveMedium::FromText(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kTextTag) return false;
  // Parsing fills a separate object, so a failure at any point leaves this medium unchanged. Keys
  // other than the two required ones may be absent and then keep their defaults.
  DriveMedium m;
  bool seenCode = false, seenCapacity = false;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string key, a, b, c, extra;
    // The fifth word exists to catch excess: "track 0 300 1 9" is refused, as the longest line has
    // a key and three values.
    fields >> key >> a >> b >> c >> extra;
    if (!extra.empty()) return false;
    const bool one = !a.empty() && b.empty();
    bool ok = false;
    if (key == "media-code") {
      ok = one && ParseU32(a, &m.mediaCode);
      seenCode = ok;
    }
    else if (key == "holds-data") ok = one && ParseFlag(a, &m.holdsData);
    else if (key == "capacity") {
      ok = one && ParseU32(a, &m.capacity);
      seenCapacity = ok;
    }
    else if (key == "sector-size") ok = one && ParseU32(a, &m.sectorSize);
    else if (key == "blocking-factor") ok = one && ParseU32(a, &m.blockingFactor);
    else if (key == "target-kind") ok = one && ParseGuidText(a, &m.targetKind);
    else if (key == "sequential") ok = one && ParseFlag(a, &m.sequential);
    else if (key == "link-sectors") ok = one && ParseU32(a, &m.linkSectors);
    else if (key == "next-writable") ok = one && ParseU32(a, &m.nextWritable);
    else if (key == "open-track-start") ok = one && ParseU32(a, &m.openTrackStart);
    else if (key == "complete") ok = one && ParseFlag(a, &m.complete);
    else if (key == "complete-busy") ok = one && ParseU32(a, &m.completeBusyCalls);
    else if (key == "property") ok = one && ParseU32(a, &m.property);
    else if (key == "track") {
      Track t;
      ok = ParseU32(a, &t.start) && ParseU32(b, &t.length) && ParseFlag(c, &t.reserved);
      if (ok) m.tracks.push_back(t);
    } else if (key == "recorded") {
      uint32_t s = 0, e = 0;
      ok = c.empty() && ParseU32(a, &s) && ParseU32(b, &e) && s < e;
      // Going through AddExtent restores the merged form even if the lines overlap or are out of
      // order.
      if (ok) m.AddExtent(s, e);
    }
    if (!ok) return false;
  }
  if (!seenCode || !seenCapacity || m.capacity == 0) return false;
  // Sector counts are found by dividing by sectorSize, so zero must not get in.
  if (m.sectorSize == 0 || m.sectorSize > 65536 || m.blockingFactor == 0) return false;
  // A drive that stays busy for ever would hang the callers' wait loops.
  if (m.completeBusyCalls > kMaxCompleteBusyCalls) return false;
  if (m.nextWritable > m.capacity || m.openTrackStart > m.nextWritable) return false;
  uint64_t prevEnd = 0;
  // Tracks must be in disc order without overlap. Gaps are fine, since link sectors lie between
  // them, and the last track must end no later than the open track starts.
  for (const Track& t : m.tracks) {
    if (t.start < prevEnd || uint64_t(t.start) + t.length > m.capacity) return false;
    prevEnd = uint64_t(t.start) + t.length;
  }
  if (prevEnd > m.openTrackStart) return false;
  if (m.RecordedEnd() > m.capacity) return false;
  *this = std::move(m);
  return true;
}
