#include "bdav/BdavClipInfoDvsd.h"

#include <cstring>

namespace {
constexpr char kType[] = "DVSD";
constexpr char kVersion[] = "0100";
constexpr size_t kEntrySize = 16;
}  // namespace

BdavClipInfoDvsd::BdavClipInfoDvsd(uint32_t clipNumber, const BdavClipRecord& clip, uint32_t dvSystem)
    : BdavClipInfo(clipNumber) {
  systemFlags_ = dvSystem == 1 ? kSystem525 : dvSystem == 2 ? kSystem625 : 0;
  timeMap_.push_back(TimeMapEntry{0, clip.dvFrames, clip.dvBytesBeforeHeader, clip.dvIncompleteFrameBytes});
}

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
