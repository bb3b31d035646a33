/*
 * Derives a playlist from a clip record and converts it to and from its file form. Build replaces
 * the play items and marks, and Size and Write then lay them out at the stored block offsets. Item
 * and mark times are held in 45 kHz units, half the 90 kHz clock of the clip's entry points. Read
 * restores the same fields from a file, except the playlist number, which the file does not hold.
 */
#include "bdav/BdavPlayListFile.h"

#include <algorithm>
#include <cstring>

#include "bdav/BdavName.h"
#include "platform/Clock.h"

namespace {
constexpr char kType[] = "PLST";
constexpr char kVersion[] = "0100";
constexpr uint64_t kFrameTicks525 = 3003;  // 90 kHz ticks of a 29.97 Hz frame
// 90000 / 25 ticks a frame.
constexpr uint64_t kFrameTicks625 = 3600;
}  // namespace

BdavPlayListFile::BdavPlayListFile(uint16_t playListNumber) : playListNumber_(playListNumber) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  // The year is split into two BCD bytes: 2024 becomes 0x20, 0x24.
  recordTime_ = {bytes::ToBcd(t.wYear / 100), bytes::ToBcd(t.wYear % 100), bytes::ToBcd(t.wMonth),
                 bytes::ToBcd(t.wDay),        bytes::ToBcd(t.wHour),       bytes::ToBcd(t.wMinute),
                 bytes::ToBcd(t.wSecond)};
}

bool BdavPlayListFile::Build(uint32_t clipNumber, const BdavClipRecord& clip, uint32_t dvSystem,
                             uint16_t thumbnailNumber) {
  // Starting from empty lists lets Build run again on the same object as its clip grows, without
  // doubling items.
  items_.clear();
  marks_.clear();
  PlayItem item;
  item.clipNumber = clipNumber;
  Mark mark;
  if (clip.kind == BdavClipRecord::kDv) {
    std::memcpy(item.codecId, "DVSD", 4);
    // 300 frames in system 1 make 900900 ticks, stored as an OUT time of 450450; the IN time stays
    // 0.
    uint64_t out = uint64_t(clip.dvFrames) * (dvSystem == 1 ? kFrameTicks525 : kFrameTicks625);
    item.outTime = uint32_t(out / 2);
  } else if (!clip.entryPoints.empty()) {
    // One play item per STC sequence of the clip, from its first entry point
    // to the end of its last entry point's pictures.
    const std::vector<BdavEntryPoint>& eps = clip.entryPoints;
    for (size_t i = 0; i < eps.size(); ++i) {
      // items_ holds the finished items and item the open one, hence the + 1. No twelfth item is
      // opened: 11 items take 10 + 11 * 22 = 252 bytes of the 256 before the mark block.
      bool opens = i == 0 || (eps[i].sequence != eps[i - 1].sequence && items_.size() + 1 < kMaxPlayItems);
      if (opens) {
        // A new sequence first stores the item before it; the last open item is stored after the
        // loop. Sequences 0, 0, 1 thus give two items, the first pushed at the third entry point.
        if (i > 0) items_.push_back(item);
        item.stcId = uint8_t(eps[i].sequence);
        item.inTime = uint32_t(eps[i].pts / 2);
      }
      bool closes = i + 1 == eps.size() || eps[i + 1].sequence != eps[i].sequence;
      // Within a sequence OUT follows the latest entry point; at its last one it moves on to the
      // end that EndAfter gives. Halving also brings a 33-bit time stamp into 32 bits.
      item.outTime = uint32_t((closes ? clip.EndAfter(eps[i].sequence, eps[i].pts) : eps[i].pts) / 2);
    }
    mark.playItemRef = 0;
    mark.time = uint32_t(eps.front().pts / 2);
  }
  items_.push_back(item);
  // The first mark shows the menu thumbnail when the clip has one.
  if (thumbnailNumber != kNoThumbnail) {
    // This replaces the entry point's time set above with 0 and turns the default mark type 5 into
    // 2.
    mark.type = 2;
    mark.playItemRef = 0;
    mark.time = 0;
    mark.reference = 0;
    mark.thumbnail = thumbnailNumber;
  }
  marks_.push_back(mark);
  // Nonzero starts switch the two blocks on in Size and Write; a default object has neither and
  // writes a bare header.
  playListStart_ = kPlayListStart;
  markStart_ = kMarkStart;
  return true;
}

uint64_t BdavPlayListFile::Duration() const {
  // the items' lengths added up: each STC sequence has its own time base
  uint64_t d = 0;
  // An item whose OUT is not after its IN adds nothing, which keeps the unsigned difference from
  // wrapping. Doubling returns to 90 kHz.
  for (const PlayItem& i : items_)
    if (i.outTime > i.inTime) d += uint64_t(i.outTime - i.inTime) * 2;
  return d;
}

size_t BdavPlayListFile::Size() const {
  size_t end = kHeaderSize;
  if (playListStart_) {
    size_t items = 0;
    for (const PlayItem& i : items_) items += i.Size();
    // The 10 bytes are the block's length field and the 6 fixed bytes after it. With one item and
    // one mark the mark block ends last, at 4352 + 6 + 46 = 4404.
    end = std::max(end, size_t(playListStart_) + 10 + items);
  }
  if (markStart_) end = std::max(end, size_t(markStart_) + 6 + kMarkSize * marks_.size());
  end = std::max(end, makers_.End());
  return end;
}

bool BdavPlayListFile::Write(bytes::Writer& w) const {
  size_t base = w.Pos();
  size_t size = Size();
  w.Fill(0, size);
  w.Seek(base);
  w.Bytes(kType, 4);
  w.Bytes(kVersion, 4);
  w.Be32(playListStart_);
  w.Be32(markStart_);
  w.Be32(makers_.Start());
  w.Skip(20);
  w.Be32(kUiBlockLength);
  w.Skip(2);
  w.U8(codeByte_);
  w.U8(0);
  w.U8(secondCode_);
  w.U8(0);
  w.Bytes(recordTime_.data(), recordTime_.size());
  // Whole seconds plus one: 900900 ticks are 10 full seconds and are stored as 00 00 11.
  uint64_t seconds = Duration() / 90000 + 1;
  w.U8(bytes::ToBcd(unsigned(seconds / 3600 % 100)));
  w.U8(bytes::ToBcd(unsigned(seconds / 60 % 60)));
  w.U8(bytes::ToBcd(unsigned(seconds % 60)));
  if (playListStart_) {
    w.Seek(base + playListStart_);
    size_t items = 0;
    for (const PlayItem& i : items_) items += i.Size();
    w.Be32(uint32_t(6 + items));
    w.U8(0);
    w.U8(playListCode_ & 0x0F);
    w.Be16(uint16_t(items_.size()));
    w.Be16(0);
    for (const PlayItem& i : items_) {
      // The item's length leaves out its own two bytes: 20 for a plain item, 30 for connection
      // condition 3.
      w.Be16(uint16_t(i.Size() - 2));
      w.Bytes(bdavname::Make(i.clipNumber, "").data(), 5);
      w.Bytes(i.codecId, 4);
      w.U8(0);
      w.U8(i.connectionCondition & 0x0F);
      w.U8(i.stcId);
      w.Be32(i.inTime);
      w.Be32(i.outTime);
      if (i.connectionCondition == 3) {
        w.Bytes(bdavname::Make(i.clipNumber, "").data(), 5);
        w.Bytes(i.codecId, 4);
        w.U8(0);
      }
    }
    // Items that reach into a following mark block fail the write before the marks can overwrite
    // them. Eight 32-byte items need 266 bytes, more than the 256 between the standard offsets.
    if (playListStart_ < markStart_ && w.Pos() > base + markStart_) return false;
  }
  if (markStart_) {
    w.Seek(base + markStart_);
    w.Be32(uint32_t(2 + kMarkSize * marks_.size()));
    w.Be16(uint16_t(marks_.size()));
    for (const Mark& m : marks_) {
      w.U8(m.type & 0x7F);
      w.Skip(3);
      w.Be16(m.playItemRef);
      w.Be32(m.time);
      w.Be16(m.reference);
      w.Be16(m.thumbnail);
      w.Skip(32);
    }
  }
  makers_.Write(w, base);
  w.Seek(base + size);
  return w.ok();
}

bool BdavPlayListFile::Read(bytes::Reader& r) {
  if (r.Size() < kHeaderSize) return false;
  char type[4];
  r.Seek(0);
  r.Bytes(type, 4);
  if (std::memcmp(type, kType, 4) != 0) return false;
  r.Skip(4);
  uint32_t playListStart = r.Be32();
  uint32_t markStart = r.Be32();
  uint32_t makersStart = r.Be32();
  // Offset 46 is where Write puts the code byte, after the 44 header bytes and two zeros.
  r.Seek(46);
  uint8_t code = r.U8();
  r.Skip(1);
  uint8_t second = r.U8();
  r.Skip(1);
  std::array<uint8_t, 7> time{};
  r.Bytes(time.data(), time.size());

  std::vector<PlayItem> items;
  uint8_t playListCode = 0;
  if (playListStart) {
    if (!r.HasAt(playListStart, 10)) return false;
    uint32_t length = r.Be32At(playListStart);
    if (length < 6 || !r.HasAt(playListStart, size_t(4) + length)) return false;
    // Items must stay inside the block's own length, not just inside the file.
    size_t end = size_t(playListStart) + 4 + length;
    r.Seek(playListStart + 5);
    playListCode = r.U8() & 0x0F;
    uint16_t count = r.Be16();
    r.Skip(2);
    for (uint16_t n = 0; n < count; ++n) {
      size_t at = r.Pos();
      if (at + 22 > end) return false;
      PlayItem i;
      r.Skip(2);
      char name[5];
      r.Bytes(name, 5);
      if (!bdavname::Parse(name, 5, nullptr, &i.clipNumber)) return false;
      r.Bytes(i.codecId, 4);
      r.Skip(1);
      i.connectionCondition = r.U8() & 0x0F;
      i.stcId = r.U8();
      i.inTime = r.Be32();
      i.outTime = r.Be32();
      // The item's size is known only once its connection condition is read, so the 32-byte form
      // needs this second check.
      if (at + i.Size() > end) return false;
      r.Seek(at + i.Size());
      items.push_back(i);
    }
  }
  std::vector<Mark> marks;
  if (markStart) {
    if (!r.HasAt(markStart, 6)) return false;
    r.Seek(markStart + 4);
    uint16_t count = r.Be16();
    if (!r.Has(kMarkSize * size_t(count))) return false;
    for (uint16_t n = 0; n < count; ++n) {
      Mark m;
      m.type = r.U8() & 0x7F;
      r.Skip(3);
      m.playItemRef = r.Be16();
      m.time = r.Be32();
      m.reference = r.Be16();
      m.thumbnail = r.Be16();
      r.Skip(32);
      marks.push_back(m);
    }
  }
  BdavMakersData makers;
  if (!makers.Read(r, makersStart)) return false;
  if (!r.ok()) return false;
  // Nothing is stored until all blocks have parsed, so a failed Read keeps the old contents.
  playListStart_ = playListStart;
  markStart_ = markStart;
  codeByte_ = code;
  secondCode_ = second;
  recordTime_ = time;
  playListCode_ = playListCode;
  items_ = std::move(items);
  marks_ = std::move(marks);
  makers_ = std::move(makers);
  return true;
}
