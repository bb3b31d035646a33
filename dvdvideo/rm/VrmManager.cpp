/*
 * Holds the recording index of a rewritable disc as one 32 KB image plus a small scratch record,
 * and answers questions about titles straight from those bytes. Parse and LoadScratch fill the two
 * buffers, Serialize and SaveScratch copy them out again. While a recording runs, AddChapterEntry
 * inserts its entries and marks them as new; AddTitle then rebuilds the record table around the
 * new title, and uses those marks to tell its entries from older ones, so the entries have to come
 * first. The map from records to title sets lives beside the image, and the lookups by title set
 * rest on it.
 */
#include "dvdvideo/rm/VrmManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dvdvideo/ifo/IfoLayout.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"

namespace {

constexpr char kTag[] = "DVDVRMANAGER";
constexpr size_t kTagSize = 12;
constexpr char kScratchTag[] = "QUILLOTREXSCRACH";
constexpr char kProvider[] = "QUILLOTREX";          // 10 bytes and a 0 byte at 256
constexpr char kEditing[] = "IN_PLACE_EDITING";     // 16 bytes at 288
constexpr char kVersion[] = "VERSION 1.0";          // 11 bytes and a 0 byte at 304
constexpr uint32_t kRecordingArea = 16384;          // first sector of the recording area
// Record 49 lands at 252 + 196 = 448, the last four bytes of the 452-byte scratch record.
constexpr size_t kScratchAudioAt = 252;             // + 4 t for record t

// The date as the records store it: year as four BCD digits, then the day
// of the week with the month, the day, 0, hour, minute, second.
void PutDate(uint8_t* p, const SYSTEMTIME& t) {
  // The year 2024 becomes the two bytes 0x20 0x24.
  p[0] = bytes::ToBcd(t.wYear / 100u);
  p[1] = bytes::ToBcd(t.wYear % 100u);
  // Three bits of weekday (0 is Sunday), one bit for the tens of the month, four for its units: a
  // Wednesday in November gives 0x60 | 0x10 | 0x01 = 0x71.
  p[2] = uint8_t((t.wDayOfWeek & 7u) << 5 | ((t.wMonth / 10u) & 1u) << 4 | (t.wMonth % 10u));
  p[3] = bytes::ToBcd(t.wDay);
  p[4] = 0;
  p[5] = bytes::ToBcd(t.wHour);
  p[6] = bytes::ToBcd(t.wMinute);
  p[7] = bytes::ToBcd(t.wSecond);
}

uint32_t RecordLast(const uint8_t* rec) { return bytes::GetBe32(rec + VrmManager::kLastSectorAt); }
uint32_t RecordFirst(const uint8_t* rec) { return bytes::GetBe32(rec + VrmManager::kFirstSectorAt); }
size_t NameLength(const uint8_t* rec, size_t at) {
  // The length byte comes from the disc, so it is cut to the 64-byte field before anyone copies by
  // it.
  return std::min<size_t>(rec[at], VrmManager::kNameSize);
}

}  // namespace

// A blank image is already a valid one: it holds a single all-zero record, whose last sector 0
// marks it as the free record.
VrmManager::VrmManager() {
  bytes::Writer w(image_.data(), image_.size());
  w.Bytes(kTag, kTagSize);
  w.Seek(28);
  w.Be32(16);
  w.Be16(0x0010);
  w.Seek(kStandardAt);
  // The standard sits in the top two bits; 3 stands for not yet known until SetVideoStandard is
  // called.
  w.U8(3 << 6);
  w.Seek(124);
  w.U8(0x11);
  w.Seek(126);
  w.U8(0x12);
  w.Seek(kRecordCountAt);
  w.U8(1);
  // The free record also needs a set, because the scans in FindTitleOfSet stop at the first 0 in
  // the map.
  titleSetMap_[0] = 1;
}

// Checks the caller's bytes in place and copies them only at the end, so a refused file leaves the
// model as it was. The title-set map is not part of the file and keeps its old contents.
bool VrmManager::Parse(const uint8_t* data, size_t length) {
  if (!data || length < kImageSize || !ifo::TagEquals(data, length, kTag, kTagSize)) return false;
  bytes::Reader r(data, kImageSize);
  const uint32_t records = r.U8At(kRecordCountAt);
  const uint32_t entries = r.U8At(kChapterCountAt);
  if (records < 1 || records > kMaxRecords || entries > kMaxChapterEntries) return false;
  // The titles lie in ascending sector order; the ranges, the free-sector
  // scan and the chapter sums all rest on it.
  // Records 1..N-1 are titles; record N is the free record, or the 49th
  // title of a full table.
  uint32_t previousLast = 0;
  for (uint32_t t = 1; t <= records; ++t) {
    const size_t at = kRecordsAt + kRecordSize * (t - 1);
    const uint32_t last = r.Be32At(at + kLastSectorAt);
    const uint32_t first = r.Be32At(at + kFirstSectorAt);
    // Only the final record may be free. A last sector of 0 in an earlier one fails the next test.
    if (t == records && last == 0) break;
    // The first title has no predecessor and is exempt from the comparison; for the others an
    // equal last sector is refused too.
    if (last == 0 || (t > 1 && last <= previousLast)) return false;
    // The first sector is checked for recorded titles (kind 1) only. Title 1 may begin at sector
    // 0, which would otherwise fail against the initial previousLast of 0.
    if (r.U8At(at + kKindAt) == 1 && (first > last || (t > 1 && first <= previousLast))) return false;
    previousLast = last;
  }
  if (!r.ok() || !r.Bytes(image_.data(), kImageSize)) return false;
  // Whatever came from the disc counts as old, so the next AddTitle may remove it where it is
  // overwritten.
  newEntry_.fill(0);
  return true;
}

bool VrmManager::LoadScratch(const uint8_t* data, size_t length) {
  if (!data || length < kScratchFileSize || !ifo::TagEquals(data, length, kScratchTag, kScratchTagSize))
    return false;
  bytes::Reader r(data, length);
  r.Skip(kScratchTagSize);
  if (!r.Bytes(scratch_.data(), kScratchSize)) return false;
  scratchLoaded_ = 1;
  return true;
}

size_t VrmManager::Serialize(uint8_t* buffer, size_t capacity) {
  // Tested before anything is stamped, so a refused call leaves the image untouched, save date
  // included.
  if (!buffer || capacity < kImageSize) return 0;
  bytes::Writer w(image_.data(), image_.size());
  w.Seek(256);
  w.Bytes(kProvider, sizeof kProvider);  // with its 0 byte
  w.Seek(288);
  w.Bytes(kEditing, sizeof kEditing - 1);
  w.Seek(304);
  w.Bytes(kVersion, sizeof kVersion);
  // The stamp goes into the model itself and not just the copy, which is why this method is not
  // const.
  PutDate(image_.data() + kSaveDateAt, Clock::Instance().LocalTime());
  bytes::Writer out(buffer, capacity);
  out.Bytes(image_.data(), kImageSize);
  return out.ok() ? kImageSize : 0;
}

size_t VrmManager::SaveScratch(uint8_t* buffer, size_t capacity) const {
  if (!buffer || capacity < kScratchFileSize) return 0;
  bytes::Writer w(buffer, capacity);
  w.Bytes(kScratchTag, kScratchTagSize);
  w.Bytes(scratch_.data(), kScratchSize);
  return w.ok() ? kScratchFileSize : 0;
}

bool VrmManager::SetVideoStandard(uint8_t code) {
  if (code != 0 && code != 1 && code != 3) return false;
  // The whole byte is replaced, so its lower six bits become 0.
  image_[kStandardAt] = uint8_t(code << 6);
  return true;
}

bool VrmManager::SetMenuValue(uint16_t value) {
  // Stored low byte first, unlike the sector numbers in the records, which are big-endian.
  bytes::PutLe16(image_.data() + kMenuValueAt, value);
  return true;
}

uint16_t VrmManager::GetMenuValue() const { return bytes::GetLe16(image_.data() + kMenuValueAt); }

// Fills all 512 bytes of a record. The default name is built from the record's position and the
// time: position 3 at 14:05 gives "R03 02:05PM".
void VrmManager::WriteNewRecord(uint8_t* rec, uint32_t position, uint32_t first, uint32_t last, uint8_t chapters,
                                const SYSTEMTIME& now) const {
  char name[kNameSize + 1] = {};
  const bool pm = now.wHour >= 12;
  // The remainders by 100 hold each number to two digits, so the name stays at 11 characters.
  const int n = std::snprintf(name, sizeof name, "R%02u %02u:%02u%s", unsigned(position % 100),
                              unsigned(pm ? now.wHour - 12 : now.wHour) % 100, unsigned(now.wMinute) % 100,
                              pm ? "PM" : "AM");
  const size_t nameLength = n < 0 ? 0 : std::min<size_t>(size_t(n), kNameSize);
  bytes::Writer w(rec, kRecordSize);
  // The fill covers the whole record and therefore has to precede PutDate, which writes its eight
  // bytes past the writer.
  w.Fill(0, kRecordSize);
  w.Seek(kKindAt);
  w.U8(1);
  w.U8(0x00);
  w.U8(0xD0);
  w.U8(0x60);
  PutDate(rec + kDateAt, now);
  w.Seek(kLastSectorAt);
  w.Be32(last);
  w.U8(chapters);
  w.Seek(kStartFlagAt);
  w.U8(1);
  w.Seek(kFirstSectorAt);
  w.Be32(first);
  // From here the bytes follow on from the first sector at 56..59: this one is 60, the name length
  // 61, then 62, the second name's length 63, and the name starts at 64.
  w.U8(0x11);
  w.U8(uint8_t(nameLength));
  w.U8(0x12);
  // With a second name of length 0, GetTitleName falls back to the name written here.
  w.U8(0);
  w.Bytes(name, nameLength);
  w.Seek(192);
  w.Be16(1);
  w.U8(0);
  w.Fill(0xFF, 98);
}

// Both ends are inclusive. AddTitle uses this for the new title as well as for cut ones, after the
// overwritten entries are gone.
uint32_t VrmManager::CountEntriesInRange(uint32_t first, uint32_t last) const {
  uint32_t count = 0;
  for (uint32_t i = 0; i < GetChapterEntryCount(); ++i) {
    const uint32_t s = GetChapterEntrySector(i);
    if (s >= first && s <= last) ++count;
  }
  return count;
}

// Closes the gap and clears the freed last slot. The new-entry flags are parallel to the table and
// must shift by the same step, or AddTitle would protect the wrong entries.
void VrmManager::RemoveChapterEntry(uint32_t index) {
  const uint32_t count = GetChapterEntryCount();
  if (index >= count) return;
  uint8_t* base = image_.data() + kChapterEntriesAt;
  std::memmove(base + kChapterEntrySize * index, base + kChapterEntrySize * (index + 1),
               kChapterEntrySize * (count - index - 1));
  std::memset(base + kChapterEntrySize * (count - 1), 0, kChapterEntrySize);
  std::copy(newEntry_.begin() + index + 1, newEntry_.begin() + count, newEntry_.begin() + index);
  newEntry_[count - 1] = 0;
  image_[kChapterCountAt] = uint8_t(count - 1);
}

// Rebuilds the record table from a copy in one pass over the old titles: those before the new one
// are kept, one reaching into it is cut to a head, one reaching past the claimed range to a tail.
// With titles 0..999 and 1000..1999, a new title 500..1499 claiming up to 1599 leaves 0..499,
// 500..1499 and 1600..1999.
bool VrmManager::AddTitle(uint32_t first, uint32_t last, uint32_t reservedLast, uint8_t chapters, uint8_t titleSet) {
  if (first > last) return false;
  // Older titles ending inside the new one go with it, whatever was claimed.
  reservedLast = std::max(reservedLast, last);
  const SYSTEMTIME now = Clock::Instance().LocalTime();
  titleSet = uint8_t(std::clamp<uint32_t>(titleSet, 1, kMaxTitleSets));
  // Chapters of older titles in the claimed range are overwritten with them;
  // the entries of this recording stay. A recording from sector 1 leaves no
  // head (below), so sector 0 goes with it.
  const uint32_t claimFirst = first == 1 ? 0 : first;
  // Runs backwards because a removal moves the later entries down; those have been looked at
  // already, so none is skipped.
  for (uint32_t i = GetChapterEntryCount(); i-- > 0;) {
    const uint32_t s = GetChapterEntrySector(i);
    if (!newEntry_[i] && s >= claimFirst && s <= reservedLast) RemoveChapterEntry(i);
  }
  // A title counts no more chapters than the table holds for it: past 253
  // entries its later chapters have none.
  chapters = uint8_t(std::min<uint32_t>(chapters, CountEntriesInRange(first, last)));

  std::array<uint8_t, kMaxRecords * kRecordSize> old;
  uint8_t* area = image_.data() + kRecordsAt;
  // The table is rewritten in place, and one old title may yield both a head and a tail, so the
  // old records must stay readable until the pass ends.
  std::memcpy(old.data(), area, old.size());
  std::memset(area, 0, old.size());
  const std::array<uint8_t, kMaxRecords> oldMap = titleSetMap_;
  std::array<uint8_t, kMaxRecords> map{};
  std::array<uint8_t, kMaxRecords> recount{};  // records cut at the head or the tail

  // next is the sector after the previous old title, where the current one's range starts; k
  // counts the records written so far. Until the new title is placed, next cannot exceed first.
  uint32_t next = 0, k = 0;
  bool placed = false;
  auto keep = [&](const uint8_t* rec, uint8_t set) {
    std::memcpy(Record(k + 1), rec, kRecordSize);
    map[k] = set;
    ++k;
  };
  auto place = [&]() {
    WriteNewRecord(Record(k + 1), k + 1, first, last, chapters, now);
    map[k] = titleSet;
    ++k;
    placed = true;
  };
  const uint32_t oldRecords = GetRecordCount();
  for (uint32_t i = 0; i < oldRecords; ++i) {
    const uint8_t* rec = old.data() + kRecordSize * i;
    const uint32_t e = RecordLast(rec);
    if (e == 0) break;
    // Ends before the new title, so it is kept whole with its set.
    if (e < first) {
      if (k < kMaxRecords) keep(rec, oldMap[i]);
      next = e + 1;
      continue;
    }
    if (!placed) {
      // An older title that begins at or after the new one (a tail left by
      // an earlier overwrite) has no head to keep. Nor has one cut at
      // sector 1: a head of sector 0 alone would end at 0, the mark of a
      // free record, and the file would no longer read back.
      if (next == first || (next < first && RecordFirst(rec) >= first) || first == 1) {
        if (k < kMaxRecords) place();
      } else if (next < first && k < kMaxRecords) {
        // The older title reaches into the new one: its head stays, renamed.
        keep(rec, oldMap[i]);
        // keep has already raised k, and records count from 1, so Record(k) is the one just
        // written.
        uint8_t* head = Record(k);
        bytes::PutBe32(head + kLastSectorAt, first - 1);
        char name[3 + kNameSize] = {'-', '-', '-'};
        // The name is taken from the old copy and prefixed: "R01 02:05PM" becomes "---R01
        // 02:05PM". A name already 64 bytes long loses its last three.
        const size_t oldLength = NameLength(rec, kNameLengthAt);
        std::memcpy(name + 3, rec + kNameAt, oldLength);
        const size_t length = std::min<size_t>(3 + oldLength, kNameSize);
        std::memset(head + kNameAt, 0, kNameSize);
        std::memcpy(head + kNameAt, name, length);
        head[kNameLengthAt] = uint8_t(length);
        recount[k - 1] = 1;
        // Tested again, since the head may have taken the 49th record.
        if (k < kMaxRecords) place();
      }
    }
    // Not an else branch: a title that encloses the new one gets here after its head was written
    // and is kept a second time as the tail, under its original name.
    if (e > reservedLast && k < kMaxRecords) {
      keep(rec, oldMap[i]);
      // What is left of it begins after the claimed range.
      uint8_t* tail = Record(k);
      const uint32_t oldFirst = RecordFirst(tail);
      // A title that begins after the claimed range is kept as it is, with no recount.
      if (oldFirst <= reservedLast) {
        bytes::PutBe32(tail + kFirstSectorAt, reservedLast + 1);
        recount[k - 1] = 1;
      }
    }
    next = e + 1;
  }
  // Reached when every old title ends before the new one, or when there was none.
  if (!placed && k < kMaxRecords) place();

  // The counts are taken once both ends of each cut title are final. In the example above, the
  // head counts only entries in 0..499.
  for (uint32_t t = 1; t <= k; ++t) {
    if (!recount[t - 1]) continue;
    uint8_t* rec = Record(t);
    rec[kChaptersAt] = uint8_t(CountEntriesInRange(RecordFirst(rec), RecordLast(rec)));
  }
  // The recording is complete; its entries are now as old as the rest for the next AddTitle.
  newEntry_.fill(0);

  uint32_t records = k + 1;  // with the trailing free-space record
  // With 49 titles there is no room for a free record, and the count stays at 49.
  if (records > kMaxRecords) {
    image_[kRecordCountAt] = uint8_t(kMaxRecords);
    titleSetMap_ = map;
    return placed;
  }
  image_[kRecordCountAt] = uint8_t(records);
  // Record k + 1 is still zero from the clearing above and so reads as free; it is listed under
  // set 1, as in a blank image.
  map[k] = 1;
  titleSetMap_ = map;
  // The count only grows here, so overwriting the last title of a set does not lower it.
  if (titleSet > titleSetCount_) titleSetCount_ = titleSet;
  return placed;
}

// The new entry is flagged, which keeps AddTitle from removing it together with the old entries in
// the same range.
bool VrmManager::AddChapterEntry(uint8_t cellId, uint8_t kind, uint32_t sector, uint32_t vobuSectors) {
  const uint32_t count = GetChapterEntryCount();
  if (count >= kMaxChapterEntries) return false;
  // Entries at the same sector stay in front, so equal sectors keep the order in which they were
  // added.
  uint32_t at = 0;
  while (at < count && GetChapterEntrySector(at) <= sector) ++at;
  uint8_t* base = image_.data() + kChapterEntriesAt;
  std::memmove(base + kChapterEntrySize * (at + 1), base + kChapterEntrySize * at,
               kChapterEntrySize * (count - at));
  // The flags move up along with the entries; copying from the back keeps the overlapping ranges
  // from overwriting each other.
  std::copy_backward(newEntry_.begin() + at, newEntry_.begin() + count, newEntry_.begin() + count + 1);
  newEntry_[at] = 1;
  bytes::Writer w(base + kChapterEntrySize * at, kChapterEntrySize);
  w.U8(cellId);
  w.U8(1);
  // The kind takes the top three bits, and a 13-bit sector count fills the other five and the next
  // byte. Kind 2 with 300 sectors (0x12C) gives 0x41 0x2C.
  w.U8(uint8_t((kind & 7u) << 5 | ((vobuSectors >> 8) & 0x1Fu)));
  w.U8(uint8_t(vobuSectors));
  w.Be32(sector);
  w.Fill(0, 8);
  image_[kChapterCountAt] = uint8_t(count + 1);
  return true;
}

uint8_t VrmManager::GetChapterEntryCellId(uint32_t index) const {
  return index < GetChapterEntryCount() ? image_[kChapterEntriesAt + kChapterEntrySize * index] : 0;
}

uint32_t VrmManager::GetChapterEntrySector(uint32_t index) const {
  return index < GetChapterEntryCount() ? bytes::GetBe32(image_.data() + kChapterEntriesAt +
                                                         kChapterEntrySize * index + 4)
                                        : 0;
}

// Since the titles ascend, the last record before the free one holds the highest sector. The
// answer is relative to the recording area, and 0 when nothing is recorded.
uint32_t VrmManager::GetNextFreeSector() const {
  uint32_t last = 0;
  bool any = false;
  for (uint32_t t = 1; t <= GetRecordCount(); ++t) {
    const uint32_t e = RecordLast(Record(t));
    if (e == 0) break;
    last = e;
    any = true;
  }
  return any ? last + 1 : 0;
}

// The set number plays no part, so the answer is the same for each set. It is never below 79: an
// empty disc gives 79, a last title ending at 5000 gives 5000.
void VrmManager::GetLastRecordedSector(uint32_t, uint32_t* first, uint32_t* last) const {
  if (first) *first = 0;
  if (!last) return;
  const uint32_t next = GetNextFreeSector();
  *last = std::max<uint32_t>(next ? next - 1 : 0, 79);
}

// Subtracts the record count once only. With five records, title 7 is record 2, but title 11 gives
// 6, so callers still have to check the range.
uint32_t VrmManager::MapTitle(uint32_t title) const {
  const uint32_t n = GetRecordCount();
  return title > n ? title - n : title;
}

bool VrmManager::IsTitleEmpty(uint32_t title) const {
  const uint32_t r = MapTitle(title);
  // The range tests come first because Record(0) would point in front of the table.
  return r == 0 || r > GetRecordCount() || Record(r)[kKindAt] != 1;
}

uint8_t VrmManager::GetTitleKind(uint32_t title) const {
  // Unlike its neighbours this takes no second-listing number: a title above the record count
  // gives 0.
  if (title < 1 || title > GetRecordCount()) return 0;
  const uint8_t* rec = Record(title);
  // Bit 0 of the record's second byte overrides the stored kind.
  return (rec[1] & 1) ? 3 : rec[kKindAt];
}

bool VrmManager::GetTitleName(uint32_t title, char* buffer, size_t capacity) const {
  const uint32_t r = MapTitle(title);
  if (!buffer || r < 1 || r > GetRecordCount()) return false;
  const uint8_t* rec = Record(r);
  if (rec[kKindAt] != 1) {
    const size_t n = std::min(sizeof kEmptyTitleName, capacity);
    std::memcpy(buffer, kEmptyTitleName, n);
    return true;
  }
  // The second name wins when it has a length; otherwise the first one is used.
  size_t at = kSecondNameAt, length = NameLength(rec, kSecondNameLengthAt);
  if (length == 0) {
    at = kNameAt;
    length = NameLength(rec, kNameLengthAt);
  }
  std::memcpy(buffer, rec + at, std::min(length, capacity));
  return true;
}

// The result is the start flag. It is also 0 for a bad title or pointer, and then the sector is
// not written.
uint8_t VrmManager::GetTitleStart(uint32_t title, uint32_t* first) const {
  const uint32_t r = MapTitle(title);
  if (!first || r < 1 || r > GetRecordCount()) return 0;
  *first = RecordFirst(Record(r));
  return Record(r)[kStartFlagAt];
}

// The range starts right after the previous title's end, not at the record's own first sector, so
// a gap belongs to the title behind it. After 500..1499, a title recorded at 1600..1999 answers
// 1500..1999. The free record runs to 0xFFFFFFFF.
bool VrmManager::GetTitleSectorRange(uint32_t title, uint32_t* first, uint32_t* last) const {
  const uint32_t r = MapTitle(title);
  const uint32_t n = GetRecordCount();
  if (!first || !last || r < 1 || r > n) return false;
  *first = r == 1 ? 0 : RecordLast(Record(r - 1)) + 1;
  *last = (r == n && Record(r)[kKindAt] != 1) ? 0xFFFFFFFFu : RecordLast(Record(r));
  return true;
}

bool VrmManager::GetTitlePlaybackTime(uint32_t title, uint8_t* out4) const {
  const uint32_t r = MapTitle(title);
  if (!out4 || r < 1 || r >= GetRecordCount() || Record(r)[kKindAt] != 1) return false;
  std::memcpy(out4, Record(r) + kPlaybackTimeAt, 4);
  return true;
}

bool VrmManager::GetTitleDate(uint32_t title, uint8_t* out5) const {
  const uint32_t r = MapTitle(title);
  if (!out5 || r < 1 || r >= GetRecordCount() || Record(r)[kKindAt] != 1) return false;
  // Five of the eight date bytes: year, weekday with month, day and the 0 byte. The time of day is
  // left out.
  std::memcpy(out5, Record(r) + kDateAt, 5);
  return true;
}

// Packs 90 kHz ticks as BCD hours, minutes, seconds and frames. On NTSC, 335,286,036 ticks are
// 1:02:05 and 12 frames, stored as 01 02 05 D2.
bool VrmManager::SetTitlePlaybackTime(uint32_t title, uint64_t ticks) {
  const uint32_t r = MapTitle(title);
  if (r < 1 || r >= GetRecordCount()) return false;
  const bool pal = GetVideoStandard() != 0;
  const uint64_t s = (ticks / 90000) % 3600;
  // A frame lasts 3003 ticks on NTSC and 3600 otherwise, so the result is at most 29 or 24 and its
  // tens fit in two bits.
  const uint32_t frames = uint32_t((ticks % 90000) / (pal ? 3600 : 3003));
  uint8_t* p = Record(r) + kPlaybackTimeAt;
  // 3,240,000,000 ticks are ten hours and 324,000,000 one; the hours wrap at 100.
  p[0] = uint8_t((ticks / 3240000000ull) % 10 << 4 | (ticks / 324000000ull) % 10);
  p[1] = uint8_t(s / 600 << 4 | (s / 60) % 10);
  p[2] = uint8_t((s % 60) / 10 << 4 | s % 10);
  p[3] = uint8_t((pal ? 0x40 : 0xC0) | ((frames / 10) & 3u) << 4 | frames % 10);
  return true;
}

bool VrmManager::SetTitleAudioType(uint32_t title, uint8_t type) {
  const uint32_t r = MapTitle(title);
  if (r < 1 || r >= GetRecordCount()) return false;
  // The type is widened to four bytes, low byte first, as GetTitleAudioStream reads it.
  bytes::PutLe32(scratch_.data() + kScratchAudioAt + 4 * r, type);
  return true;
}

uint32_t VrmManager::GetTitleAudioStream(uint32_t title) const {
  const uint32_t r = MapTitle(title);
  if (r < 1 || r > GetRecordCount()) return 0;
  switch (bytes::GetLe32(scratch_.data() + kScratchAudioAt + 4 * r)) {
    case 2: return 1;
    case 4: return 2;
    default: return 0;
  }
}

// The map is walked twice, first to count the set's records and then to find the j-th. If the set
// owns records 1 and 3, j = 3 exceeds the count of 2, becomes 1 in the second listing, and gives
// record 1 with flag 0.
uint32_t VrmManager::FindTitleOfSet(uint32_t titleSet, uint32_t j, uint8_t* flag) const {
  uint32_t count = 0;
  for (uint32_t i = 0; i < kMaxRecords && titleSetMap_[i] != 0; ++i)
    if (titleSetMap_[i] == titleSet) ++count;
  if (flag) *flag = 1;
  if (j > count) {
    j -= count;
    if (flag) *flag = 0;
  }
  for (uint32_t i = 0, seen = 0; i < kMaxRecords && titleSetMap_[i] != 0; ++i)
    if (titleSetMap_[i] == titleSet && ++seen == j) return i + 1;
  // No record number reaches 255, so it can stand for none; j = 0 ends here too.
  return 255;
}

void VrmManager::SetTitleSetCount(uint32_t count) {
  titleSetCount_ = uint8_t(std::clamp<uint32_t>(count, 1, kMaxTitleSets));
}

bool VrmManager::SetTitleSetOfTitle(uint32_t record, uint8_t titleSet) {
  if (record < 1 || record > kMaxRecords || titleSet < 1 || titleSet > kMaxTitleSets) return false;
  // The map is neither parsed nor serialized, so the sets of titles read from a disc have to be
  // entered here.
  titleSetMap_[record - 1] = titleSet;
  return true;
}

uint8_t VrmManager::PictureSizeBits(uint32_t code) { return uint8_t((code & 3u) << 2); }

uint32_t VrmManager::PictureSizeOf(uint8_t videoByte1) {
  // Discs of earlier versions of this writer carry the code in bits 5-3,
  // which set bit 4 (the bit-rate flag, which this writer leaves clear
  // otherwise); players read bits 3-2.
  if (videoByte1 & 0x10u) return (videoByte1 >> 3) & 7u;
  return (videoByte1 >> 2) & 3u;
}

uint8_t VrmManager::GetPictureSizeCode(uint32_t titleSet) const {
  return titleSet >= 1 && titleSet <= kMaxTitleSets ? pictureSizeCodes_[titleSet - 1] : 0;
}

void VrmManager::SetPictureSizeCode(uint32_t titleSet, uint8_t code) {
  if (titleSet >= 1 && titleSet <= kMaxTitleSets) pictureSizeCodes_[titleSet - 1] = code;
}

const uint8_t* VrmManager::GetTitleRecord(uint32_t record) const {
  // Bounded by the table's 49 places rather than the record count, so unused records can be read
  // as well.
  return record >= 1 && record <= kMaxRecords ? Record(record) : nullptr;
}

// The free record counts as a title too: two recordings make three records, or six titles when
// doubled.
uint32_t VrmManager::GetTitleCount() { return GetRecordCount() * (doubleTitles_ ? 2 : 1); }

uint32_t VrmManager::GetTitleOfTitleSet(uint32_t titleSet, uint32_t n) {
  uint8_t first = 1;
  const uint32_t r = FindTitleOfSet(titleSet, n, &first);
  if (r == 255) return 0;
  // A hit in the second listing is returned as a title above the record count, the form MapTitle
  // folds back.
  return first ? r : r + GetRecordCount();
}

// The inverse of GetTitleOfTitleSet. With sets 1, 2, 1 for three records, title 6 is record 3,
// second in set 1; the two of the first listing come before it, so the answer is 4, and title 4 of
// set 1 leads back to 6.
uint32_t VrmManager::GetTitleNumberInSet(uint32_t title) {
  const uint32_t r = MapTitle(title);
  if (r < 1 || r > kMaxRecords) return 0;
  const uint8_t set = titleSetMap_[r - 1];
  uint32_t position = 0;
  for (uint32_t i = 0; i < r; ++i)
    if (titleSetMap_[i] == set) ++position;
  if (title > GetRecordCount()) {
    for (uint32_t i = 0; i < GetRecordCount(); ++i)
      if (titleSetMap_[i] == set) ++position;
  }
  return position;
}

uint32_t VrmManager::GetTitleSetOfTitle(uint32_t title) {
  const uint32_t r = MapTitle(title);
  return r >= 1 && r <= kMaxRecords ? titleSetMap_[r - 1] : 0;
}

uint32_t VrmManager::GetTitleCountOfSet(uint32_t titleSet) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < GetRecordCount(); ++i)
    if (titleSetMap_[i] == titleSet) ++count;
  return count * (doubleTitles_ ? 2 : 1);
}

uint32_t VrmManager::GetPartCount(uint32_t title) {
  // A tail whose chapters were all overwritten still plays as one part.
  return IsTitleEmpty(title) ? 1 : std::max<uint32_t>(1, Record(MapTitle(title))[kChaptersAt]);
}

uint8_t VrmManager::GetTitleType(uint32_t title) { return IsTitleEmpty(title) ? 0x17 : 0x15; }

uint32_t VrmManager::FixedIfoSector(uint32_t titleSet) {
  return titleSet >= 1 && titleSet <= kMaxTitleSets ? 0x3C00 + 0x100 * (titleSet - 1) : 0;
}

uint32_t VrmManager::GetTitleSetStartSector(uint32_t titleSet) {
  const uint32_t s = FixedIfoSector(titleSet);
  // Sets 1 to 3 start at 0x2000, 0x2100 and 0x2200; an invalid set gives 0 instead of wrapping
  // below zero.
  return s ? s - 0x1C00 : 0;
}

uint32_t VrmManager::GetTitleSetLastSector(uint32_t titleSet) {
  uint32_t last = 0;
  GetLastRecordedSector(titleSet, nullptr, &last);
  return last + 2048;
}

uint32_t VrmManager::GetTitleVobsStart(uint32_t titleSet) {
  const uint32_t s = FixedIfoSector(titleSet);
  // Relative to the set's fixed IFO sector: 1024, 768 and 512 for sets 1 to 3, which all lead to
  // sector 16,384, the shared recording area.
  return s ? kRecordingArea - s : 0;
}

void VrmManager::GetTitleSetAttributes(uint32_t titleSet, uint8_t* area) {
  if (!area) return;
  // The caller's area must hold 768 bytes; what is not set below stays 0.
  std::memset(area, 0, 768);
  const uint8_t standard = GetVideoStandard();
  // The standard goes into bits 5-4: 0x43 for NTSC, 0x53 for PAL.
  area[0x100] = uint8_t(0x40 | (standard & 3u) << 4 | 0x03);
  // The top two bits are set for NTSC only. The picture-size code goes into bits 3-2, leaving bit
  // 4 clear, as PictureSizeOf needs to tell the two layouts apart.
  area[0x101] = uint8_t((standard == 0 ? 0xC0 : 0x00) | PictureSizeBits(GetPictureSizeCode(titleSet)));
  bytes::PutBe16(area + 0x102, 3);
  area[0x104] = 0x02;
  area[0x105] = 0xC1;
  area[0x10C] = 0x42;
  area[0x10D] = 0x01;
  area[0x114] = 0x82;
  area[0x115] = 0x01;
  bytes::PutBe16(area + 0x154, 1);
}
