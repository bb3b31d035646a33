/*
 * Builds, writes and reads back the clip information of a DV clip, and converts between times,
 * frames and byte offsets. The time map lays its entries end to end over the stream file, so a
 * look-up adds up the sizes of the entries before the one it wants. FrameGeometry supplies the
 * frame size and duration, and without a system flag the look-ups fail. Size, Write and Read share
 * one layout and must change together.
 */
#include "bdav/BdavClipInfoDvsd.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr char kType[] = "DVSD";
constexpr char kVersion[] = "0100";
constexpr size_t kEntrySize = 16;

// The bytes a time-map entry covers in the stream file.
uint64_t EntryBytes(const BdavClipInfoDvsd::TimeMapEntry& e, uint64_t frameBytes) {
  return uint64_t(e.bytesBeforeHeader) + uint64_t(e.frames) * frameBytes + e.incompleteFrameBytes;
}
}  // namespace

BdavClipInfoDvsd::BdavClipInfoDvsd(uint32_t clipNumber, const BdavClipRecord& clip, uint32_t dvSystem)
    : BdavClipInfo(clipNumber) {
  // Another dvSystem leaves no flag set, and FrameGeometry then refuses the clip.
  systemFlags_ = dvSystem == 1 ? kSystem525 : dvSystem == 2 ? kSystem625 : 0;
  timeMap_.push_back(TimeMapEntry{0, clip.dvFrames, clip.dvBytesBeforeHeader, clip.dvIncompleteFrameBytes});
}

// The 6 are the map's length, a zero byte and the entry count, the 4 the ClipMark length: one
// entry, stream type 1 and no mark give 40 + 8 + 6 + 16 + 4 = 74.
size_t BdavClipInfoDvsd::Size() const { return kHeaderSize + InfoSize() + 6 + kEntrySize * timeMap_.size() + 4 + clipMark_.size(); }

bool BdavClipInfoDvsd::Write(bytes::Writer& w) const {
  uint32_t map = uint32_t(kHeaderSize + InfoSize());
  uint32_t mark = uint32_t(map + 6 + kEntrySize * timeMap_.size());
  w.Bytes(kType, 4);
  w.Bytes(kVersion, 4);
  w.Be32(map);
  w.Be32(mark);
  w.Be32(0);
  w.Skip(20);
  w.Be32(uint32_t(InfoSize() - 4));
  w.Skip(2);
  w.U8(streamType_);
  w.U8(systemFlags_);
  if (streamType_ != 1) w.Bytes(extra_.data(), extra_.size());
  w.Be32(uint32_t(2 + kEntrySize * timeMap_.size()));
  w.U8(0);
  w.U8(uint8_t(timeMap_.size()));
  for (const TimeMapEntry& e : timeMap_) {
    w.Be32(e.startFrame);
    w.Be32(e.frames);
    w.Be32(e.bytesBeforeHeader);
    w.Be32(e.incompleteFrameBytes);
  }
  w.Be32(uint32_t(clipMark_.size()));
  if (!clipMark_.empty()) w.Bytes(clipMark_.data(), clipMark_.size());
  return w.ok();
}

bool BdavClipInfoDvsd::Read(bytes::Reader& r) {
  if (r.Size() < kHeaderSize + 8) return false;
  char type[4];
  r.Seek(0);
  r.Bytes(type, 4);
  if (std::memcmp(type, kType, 4) != 0) return false;
  r.Skip(4);
  uint32_t map = r.Be32(), mark = r.Be32();
  // Parsing into a separate object leaves this one unchanged when the read fails.
  BdavClipInfoDvsd parsed(ClipNumber());
  r.Seek(kHeaderSize + 6);
  parsed.streamType_ = r.U8();
  parsed.systemFlags_ = r.U8();
  if (parsed.streamType_ != 1 && !r.Bytes(parsed.extra_.data(), parsed.extra_.size())) return false;
  if (map < r.Pos() || mark < map || !r.HasAt(map, 6) || !r.HasAt(mark, 4)) return false;
  r.Seek(map + 5);
  size_t count = r.U8();
  if (map + 6 + kEntrySize * count > mark) return false;
  for (size_t i = 0; i < count; ++i) {
    TimeMapEntry e;
    e.startFrame = r.Be32();
    e.frames = r.Be32();
    e.bytesBeforeHeader = r.Be32();
    e.incompleteFrameBytes = r.Be32();
    parsed.timeMap_.push_back(e);
  }
  uint32_t markLength = r.Be32At(mark);
  if (!r.HasAt(mark + size_t(4), markLength)) return false;
  parsed.clipMark_.assign(r.Data() + mark + 4, r.Data() + mark + 4 + markLength);
  if (!r.ok()) return false;
  *this = std::move(parsed);
  return true;
}

bool BdavClipInfoDvsd::FrameGeometry(uint64_t* ticks, uint64_t* bytes) const {
  // With both bits set, the 525-line system wins.
  if (systemFlags_ & kSystem525) {
    *ticks = 3003;
    *bytes = 120000;
  } else if (systemFlags_ & kSystem625) {
    *ticks = 3600;
    *bytes = 144000;
  } else {
    return false;
  }
  return true;
}

// With 525 lines, PTS 9009 is frame 3; in an entry from frame 0 without leading bytes that is byte
// 360000, answered as 5625.
int64_t BdavClipInfoDvsd::TimeToPosition(uint64_t pts) const {
  uint64_t ticks, frameBytes;
  if (!FrameGeometry(&ticks, &frameBytes) || (pts >> 33) != 0) return kNotFound;  // a PTS has 33 bits
  uint64_t frame = pts / ticks;
  // the last entry whose start frame is not beyond the frame, behind the bytes of the earlier entries
  const TimeMapEntry* entry = nullptr;
  uint64_t before = 0, earlier = 0;
  for (const TimeMapEntry& e : timeMap_) {
    // Stopping here relies on start frames that rise through the map.
    if (e.startFrame > frame) break;
    // An entry's bytes are added once a later one replaces it, so before leaves out the chosen
    // entry.
    if (entry) earlier += EntryBytes(*entry, frameBytes);
    entry = &e;
    before = earlier;
  }
  if (!entry) return kNotFound;
  return int64_t(((frame - entry->startFrame) * frameBytes + entry->bytesBeforeHeader + before) / 64);
}

bool BdavClipInfoDvsd::EntryAt(uint64_t position, const TimeMapEntry** entry, uint64_t* firstFrame) const {
  uint64_t ticks, frameBytes, base = 0;
  if (!FrameGeometry(&ticks, &frameBytes)) return false;
  for (const TimeMapEntry& e : timeMap_) {
    uint64_t size = EntryBytes(e, frameBytes);
    if (position < base + size) {
      *entry = &e;
      *firstFrame = base + e.bytesBeforeHeader;
      return true;
    }
    base += size;
  }
  return false;
}

// With 525 lines and one entry from frame 0 without leading bytes, position 250000 gives frame 2
// and PTS 6006.
bool BdavClipInfoDvsd::PositionToTime(uint32_t, uint64_t position, uint64_t* pts, uint32_t* frame) const {
  uint64_t ticks, frameBytes, first;
  const TimeMapEntry* e;
  if (!pts || !frame || !FrameGeometry(&ticks, &frameBytes) || !EntryAt(position, &e, &first)) return false;
  // bytes before the first header belong to the entry's first frame, those
  // of an incomplete last frame to the frame after the complete ones
  uint64_t f = e->startFrame + (position > first ? (position - first) / frameBytes : 0);
  *frame = uint32_t(f);
  *pts = f * ticks;
  return true;
}

// Frames start behind each entry's bytes before its first header, one frame
// size apart; the incomplete last frame is no boundary to snap to.
bool BdavClipInfoDvsd::SnapToEntryPoint(uint32_t, uint64_t* position, uint32_t mode) const {
  uint64_t ticks, frameBytes, base = 0;
  if (!position || mode > 1 || !FrameGeometry(&ticks, &frameBytes)) return false;
  bool found = false;
  uint64_t answer = 0, pos = *position;
  for (const TimeMapEntry& e : timeMap_) {
    uint64_t first = base + e.bytesBeforeHeader;
    base += EntryBytes(e, frameBytes);
    // base has already moved past this entry's bytes; skipping it also keeps frames - 1 from
    // wrapping.
    if (e.frames == 0) continue;
    uint64_t last = first + (uint64_t(e.frames) - 1) * frameBytes;
    // No break in mode 0: a later entry that also starts at or before the position replaces the
    // answer.
    if (mode == 0 && first <= pos) {
      // The minimum sends a position in the incomplete tail back to the last complete frame.
      answer = first + std::min<uint64_t>((pos - first) / frameBytes, e.frames - 1) * frameBytes;
      found = true;
    } else if (mode == 1 && pos <= last) {
      // Rounds up to a frame start: with first 0 and 120000-byte frames, 130000 becomes 240000.
      answer = pos <= first ? first : first + (pos - first + frameBytes - 1) / frameBytes * frameBytes;
      found = true;
      break;
    }
  }
  if (found) *position = answer;
  return found;
}
