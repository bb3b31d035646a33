/*
 * Reads, extends and rebuilds the IFO of one title set. Parse loads the stored cells, chains and
 * VOBU map, SetCell and AddVobu add what a recording brings, and Write lays the whole image out
 * again. The chain tables are written by asking this object about each chain. For a title, Resolve
 * turns the chain number into a record of the manager, the manager gives that record's sector
 * range, and the cells inside the range become the chain's cells. The VOBU map belongs to the
 * caller and has to be attached before Parse or Write.
 */
#include "dvdvideo/rm/VrmVts.h"

#include <algorithm>
#include <cstring>

#include "dvdvideo/ifo/IfoLayout.h"
#include "dvdvideo/ifo/PartOfTitleTable.h"
#include "dvdvideo/ifo/PgcUnitTable.h"
#include "dvdvideo/rm/VrmManager.h"
#include "dvdvideo/rm/VrmTimeMapTable.h"
#include "platform/ByteOrder.h"

namespace {

constexpr char kTag[] = "DVDVIDEO-VTS";
constexpr size_t kTagSize = 12;
constexpr size_t kLastSetSectorAt = 0x0C;
constexpr size_t kLastVtsiSectorAt = 0x1C;
constexpr size_t kVersionAt = 0x20;
constexpr size_t kEndAddressAt = 0x80;
constexpr size_t kTitleVobsAt = 0xC4;
constexpr size_t kPartOfTitleAt = 0xC8;
constexpr size_t kTitlePgcsAt = 0xCC;
constexpr size_t kMenuPgcUnitsAt = 0xD0;
constexpr size_t kTimeMapsAt = 0xD4;
constexpr size_t kTitleCellsAt = 0xE0;
constexpr size_t kTitleVobusAt = 0xE4;
constexpr size_t kAttributesAt = 0x100;
constexpr size_t kTitleVideoAt = 0x200;
constexpr size_t kTitleAudioAt = 0x204;
constexpr uint32_t kProhibitedEmpty = 0xE7FFFF01u;
constexpr uint32_t kProhibitedTitle = 0x01000000u;

void PutCommand(uint8_t* buffer, uint32_t index, const uint8_t (&c)[8]) {
  std::memcpy(buffer + 8 * size_t(index), c, 8);
}

// The table at a sector pointer of the VTSI_MAT: its bytes up to the end of
// the file. False when the pointer lies outside the file.
bool TableAt(const uint8_t* data, size_t length, uint32_t sector, const uint8_t** table, size_t* size) {
  const uint64_t off = uint64_t(sector) * ifo::kSectorSize;
  if (off >= length) return false;
  *table = data + off;
  *size = length - size_t(off);
  return true;
}

}  // namespace

// A set number outside 1 to 3 gets no room, which makes Write refuse it.
size_t VrmVts::MaxImageSize(uint32_t titleSet) {
  if (titleSet == 1 || titleSet == 2) return 256 * size_t(kSectorSize);
  if (titleSet == 3) return 512 * size_t(kSectorSize);
  return 0;
}

VrmVts::VrmVts() = default;

bool VrmVts::Parse(const uint8_t* data, size_t length, VrmManager* manager, uint32_t titleSet) {
  if (!data || !manager || !vobus_ || length < kMatSize || !ifo::TagEquals(data, length, kTag, kTagSize))
    return false;
  bytes::Reader r(data, length);
  const uint32_t pgcSector = r.Be32At(kTitlePgcsAt);
  const uint32_t cellSector = r.Be32At(kTitleCellsAt);
  const uint32_t vobuSector = r.Be32At(kTitleVobusAt);
  const uint8_t* table = nullptr;
  size_t size = 0;

  EditableCellTable cells;
  if (cellSector != 0 &&
      (!TableAt(data, length, cellSector, &table, &size) || !cells.Read(table, size, nullptr)))
    return false;
  // The chains' read reports each cell's time and audio stream to this
  // object: it reads into the new cell table, kept only when all is read.
  EditableCellTable before = cells_;
  std::array<uint8_t, kMatSize> matBefore = mat_;
  // The new VTSI_MAT has to be in place before the chains are read, because SetCellAudioStream
  // looks up the audio attributes in it. It and the cell table are put back if a later table
  // fails.
  r.Bytes(mat_.data(), kMatSize);
  cells_ = cells;
  PgcTable pgcs;
  bool ok = true;
  if (pgcSector != 0)
    ok = TableAt(data, length, pgcSector, &table, &size) && pgcs.Read(table, size, this);
  // Read into a copy, as the map is the caller's and must stay untouched on failure.
  VobuAddressMap vobus = *vobus_;
  if (ok && vobuSector != 0)
    ok = TableAt(data, length, vobuSector, &table, &size) && vobus.Read(table, size);
  if (!ok) {
    cells_ = before;
    mat_ = matBefore;
    return false;
  }
  *vobus_ = vobus;
  titlePgcs_ = pgcs;
  manager_ = manager;
  titleSet_ = uint8_t(titleSet);
  pictureSizeCode_ = VrmManager::PictureSizeOf(mat_[kTitleVideoAt + 1]);
  manager->SetPictureSizeCode(titleSet, uint8_t(pictureSizeCode_));
  // Reported only after success, so a refused file marks no cell ids as used.
  for (uint32_t id = 1; id <= EditableCellTable::kSlots; ++id)
    if (cells_.IsUsed(id)) counter_->NoteUsed(id);
  return true;
}

size_t VrmVts::Write(uint8_t* buffer, size_t capacity, VrmManager* manager) {
  const size_t room = std::min(capacity, MaxImageSize(titleSet_));
  if (!buffer || !manager || !vobus_ || room < kMatSize) return 0;
  manager_ = manager;
  manager->SetPictureSizeCode(titleSet_, uint8_t(pictureSizeCode_));
  // EmptyTime and the chain answers depend on this and on manager_, so both are set before any
  // table is written.
  videoStandard_ = manager->GetVideoStandard();
  mat_.fill(0);
  bytes::Writer m(mat_.data(), mat_.size());
  m.Bytes(kTag, kTagSize);
  m.Seek(kVersionAt);
  m.Be16(0x0010);
  m.Seek(kEndAddressAt);
  m.Be32(uint32_t(kMatSize - 1));
  m.Seek(kTitleVobsAt);
  m.Be32(manager->GetTitleVobsStart(titleSet_));
  std::memset(buffer, 0, room);

  const uint32_t titles = manager->GetTitleCountOfSet(titleSet_);
  uint32_t s = 1;
  // Each table from a sector boundary; false when it is refused or does
  // not fit. A table that may come out empty takes no sector.
  auto place = [&](size_t pointerAt, bool mayBeEmpty, auto write) {
    const size_t at = size_t(s) * kSectorSize;
    if (at >= room) return false;
    const size_t n = write(buffer + at, room - at);
    // 0 stands for an empty and for a refused table alike, and mayBeEmpty tells them apart. A set
    // without titles gets 0 pointers for its part-of-title table and time maps; one with 99 titles
    // fails, since the time map table takes 98 at most.
    if (n == 0) {
      if (!mayBeEmpty) return false;
      m.Seek(pointerAt);
      m.Be32(0);
      return true;
    }
    m.Seek(pointerAt);
    m.Be32(s);
    s += ifo::SectorsFor(n);
    return true;
  };
  // Evaluated left to right, which fixes the order of the tables in the image; the first failure
  // stops the rest.
  const bool ok =
      place(kPartOfTitleAt, titles == 0,
            [&](uint8_t* b, size_t c) { return PartOfTitleTable().Write(b, c, manager, titleSet_); }) &&
      place(kTitlePgcsAt, false, [&](uint8_t* b, size_t c) { return titlePgcs_.Write(b, c, this, 0); }) &&
      place(kMenuPgcUnitsAt, false, [&](uint8_t* b, size_t c) { return PgcUnitTable().Write(b, c, this); }) &&
      place(kTimeMapsAt, titles == 0, [&](uint8_t* b, size_t c) { return VrmTimeMapTable::Write(b, c, titles); }) &&
      place(kTitleCellsAt, false, [&](uint8_t* b, size_t c) { return cells_.Write(b, c); }) &&
      place(kTitleVobusAt, false, [&](uint8_t* b, size_t c) { return vobus_->Write(b, c); }) &&
      size_t(s) * kSectorSize <= room;
  if (!ok) {
    std::memset(buffer, 0, room);
    return 0;
  }
  m.Seek(kLastVtsiSectorAt);
  m.Be32(s - 1);
  m.Seek(kLastSetSectorAt);
  m.Be32(manager->GetTitleSetLastSector(titleSet_));
  manager->GetTitleSetAttributes(titleSet_, mat_.data() + kAttributesAt);
  // Done after the manager has filled in the attributes, so that bits 2 to 5 give way to this
  // set's picture size while the other bits stay.
  mat_[kTitleVideoAt + 1] = uint8_t((mat_[kTitleVideoAt + 1] & ~0x3Cu) | VrmManager::PictureSizeBits(pictureSizeCode_));
  std::memcpy(buffer, mat_.data(), kMatSize);
  return size_t(s) * kSectorSize;
}

uint32_t VrmVts::SetCell(uint32_t cellId, uint32_t first, uint32_t last, uint32_t clearTo, uint32_t time,
                         uint8_t audio) {
  if (cellId >= 1 && cellId <= EditableCellTable::kSlots) counter_->NoteUsed(cellId);
  return cells_.SetCell(cellId, first, last, clearTo, time, audio);
}

void VrmVts::AddVobu(uint32_t sector) {
  if (vobus_) vobus_->AddVobu(sector);
}

bool VrmVts::Resolve(uint32_t pgc, uint32_t* record, bool* second) const {
  if (pgc == 0 || !manager_) return false;
  // A 0 from FindTitleOfSet means the second listing. The outputs are written only on success, so
  // callers that ignore the result have to preset them.
  uint8_t flag = 1;
  const uint32_t r = manager_->FindTitleOfSet(titleSet_, pgc, &flag);
  if (r < 1 || r > manager_->GetRecordCount()) return false;
  *record = r;
  *second = flag == 0;
  return true;
}

void VrmVts::GetTitleCellRange(uint32_t pgc, uint32_t* first, uint32_t* last, VrmManager* manager) {
  if (!first || !last) return;
  *first = 0;
  *last = 0;
  // Resolve reads manager_, so a passed manager is swapped in for the lookup and taken out again
  // before the early return.
  VrmManager* saved = manager_;
  if (manager) manager_ = manager;
  uint32_t record = 0, a = 0, b = 0;
  bool second = false;
  const bool found = Resolve(pgc, &record, &second) && manager_->GetTitleSectorRange(record, &a, &b);
  manager_ = saved;
  if (!found) return;
  // Cells of earlier titles start below a, and those of later titles end above b. With a = 1000, b
  // = 5000 and cells 1000 to 2999 and 3000 to 5000, the answer is 1000 and 5000; once the first
  // cell is overwritten, it is 3000 and 5000.
  uint32_t lo = 0xFFFFFFFFu, hi = 0;
  for (uint32_t id = 1; id <= EditableCellTable::kSlots; ++id) {
    if (!cells_.IsUsed(id)) continue;
    const uint32_t f = cells_.GetFirstSector(id), l = cells_.GetLastSector(id);
    if (f >= a) lo = std::min(lo, f);
    if (l <= b) hi = std::max(hi, l);
  }
  *first = lo;
  *last = hi;
}

// Also true for chain 0, without a manager and for a chain past the set's titles. Callers rely on
// this: after a false answer they use manager_ and the record from Resolve without checking again.
bool VrmVts::IsEmpty(uint32_t pgc) const {
  uint32_t record = 0, a = 0, b = 0;
  bool second = false;
  if (!Resolve(pgc, &record, &second) || manager_->IsTitleEmpty(record)) return true;
  // A title whose every cell a later recording took plays as an empty one.
  return !manager_->GetTitleSectorRange(record, &a, &b) || cells_.CountCellsInRange(a, b) == 0;
}

uint32_t VrmVts::CellIdOf(uint32_t pgc, uint32_t cell) {
  uint32_t first = 0, last = 0;
  GetTitleCellRange(pgc, &first, &last);
  return cells_.FindNthCellInRange(first, last, cell);
}

uint32_t VrmVts::GetPgcCount(uint8_t menu) {
  if (menu) return 1;
  return manager_ ? manager_->GetTitleCountOfSet(titleSet_) : 0;
}

uint32_t VrmVts::GetPgcPlaybackTime(uint32_t pgc) {
  if (pgc == 0) return 0;
  if (IsEmpty(pgc)) return EmptyTime();
  uint64_t sum = 0;
  const uint32_t cells = GetCellCount(pgc);
  for (uint32_t c = 1; c <= cells; ++c) sum += cells_.GetCellTime(CellIdOf(pgc, c));
  uint32_t record = 0;
  bool second = false;
  Resolve(pgc, &record, &second);
  // The manager gets the full 64-bit sum. The returned value stops one short of all-ones, which
  // VrmVmg gives as the time of its menu chain.
  manager_->SetTitlePlaybackTime(record, sum);
  return uint32_t(std::min<uint64_t>(sum, 0xFFFFFFFEu));
}

uint32_t VrmVts::GetProgramCount(uint32_t pgc) {
  if (pgc == 0) return 0;
  // An empty title still has one program with one cell, whose fixed values come from the cell
  // methods below.
  if (IsEmpty(pgc)) return 1;
  uint32_t record = 0;
  bool second = false;
  Resolve(pgc, &record, &second);
  return manager_->GetPartCount(record);
}

uint32_t VrmVts::GetCellCount(uint32_t pgc) {
  if (pgc == 0) return 0;
  if (IsEmpty(pgc)) return 1;
  uint32_t record = 0, a = 0, b = 0;
  bool second = false;
  Resolve(pgc, &record, &second);
  manager_->GetTitleSectorRange(record, &a, &b);
  return std::min<uint32_t>(cells_.CountCellsInRange(a, b), ifo::kMaxCells);
}

uint32_t VrmVts::GetProhibitedOps(uint32_t pgc) {
  return pgc == 0 || IsEmpty(pgc) ? kProhibitedEmpty : kProhibitedTitle;
}

void VrmVts::FillAudioStreamControl(uint32_t pgc, uint8_t* area) {
  if (!area) return;
  if (IsEmpty(pgc)) {
    area[0] |= 0x80;
    return;
  }
  uint32_t record = 0;
  bool second = false;
  Resolve(pgc, &record, &second);
  // The type of the chain's last cell is stored before the manager is asked for the stream. Each
  // stream has 2 bytes in the area, so stream 3 is at byte 6; its bit 7 is set and its low three
  // bits are cleared.
  manager_->SetTitleAudioType(record, cells_.GetCellAudioType(CellIdOf(pgc, GetCellCount(pgc))));
  const uint32_t stream = manager_->GetTitleAudioStream(record);
  area[2 * stream] = uint8_t((area[2 * stream] | 0x80) & ~0x07u);
}

void VrmVts::FillSubpictureStreamControl(uint32_t pgc, uint8_t* area) {
  if (pgc != 0 && area) area[0] = uint8_t((area[0] & 0xE0) | 0x80);
}

void VrmVts::FillColourTable(uint32_t pgc, uint8_t* area) {
  if (pgc == 0 || !area) return;
  for (uint32_t i = 0; i < 16; ++i) {
    area[4 * i] = 0x00;
    area[4 * i + 1] = 0x7F;
    area[4 * i + 2] = 0x7F;
    area[4 * i + 3] = 0x7F;
  }
}

uint32_t VrmVts::GetProgramEntryCell(uint32_t pgc, uint32_t program) {
  if (pgc == 0) return 0;
  if (IsEmpty(pgc)) return 1;
  uint32_t record = 0;
  bool second = false;
  Resolve(pgc, &record, &second);
  const uint32_t cells = GetCellCount(pgc);
  // The chapter entries lie in sector order, those of earlier titles first.
  uint32_t before = 0;
  for (uint32_t t = 1; t < record; ++t) before += manager_->GetTitleRecord(t)[VrmManager::kChaptersAt];
  const uint32_t own = manager_->GetTitleRecord(record)[VrmManager::kChaptersAt];
  const uint32_t entries = manager_->GetChapterEntryCount();
  // The cells of a title carry consecutive ids: a chapter's entry cell is
  // its entry's id counted from the chain's first cell. Playback begins at
  // the first cell, also where an overwrite took the title's first chapter.
  uint32_t entry = program;
  // The entry index counts from 0 over all titles. If title 1 has 4 chapters, program 2 of title 2
  // is entry 4 + 2 - 1 = 5. If that entry holds cell id 12 and the chain starts at id 10, the
  // program enters at cell 3.
  if (program > 1 && program <= own && before + program - 1 < entries) {
    const uint32_t firstId = CellIdOf(pgc, 1);
    const uint32_t id = manager_->GetChapterEntryCellId(before + program - 1);
    // For a chapter whose cell id lies below the first one left, the subtraction would wrap, so
    // the program number is used instead.
    entry = id >= firstId ? id - firstId + 1 : program;
  }
  // The inner maximum keeps the upper bound at 1 or more, as std::clamp needs its bounds in order.
  return std::clamp<uint32_t>(entry, 1, std::max<uint32_t>(cells, 1));
}

uint32_t VrmVts::GetPreCommands(uint32_t pgc, uint8_t* buffer, uint32_t maxCommands) {
  if (!buffer) return 0;
  uint8_t list[2][8] = {};
  uint32_t count = 0;
  if (pgc == 0) {
    const uint8_t c[8] = {0x30, 0x06, 0x00, 0x01, 0x00, 0xC0, 0x00, 0x00};
    std::memcpy(list[count++], c, 8);
  } else {
    uint32_t record = 0;
    bool second = false;
    Resolve(pgc, &record, &second);
    // Record 5 gives 5 in the first listing and 0x85 in the second, the numbering that VrmVmg's
    // chains 2 and 3 use. An unresolved chain keeps record 0.
    const uint8_t n = uint8_t(record + (second ? 0x80 : 0));
    const uint8_t setTitle[8] = {0x71, 0x00, 0x00, 0x04, 0x00, n, 0x00, 0x00};
    if (IsEmpty(pgc)) {
      const uint8_t back[8] = {0x30, 0x08, 0x00, 0x02, 0x01, 0xC0, 0x00, 0x00};
      std::memcpy(list[count++], setTitle, 8);
      std::memcpy(list[count++], back, 8);
    } else {
      const uint8_t c[8] = {0x30, 0x58, 0x00, 0x01, 0x01, 0xC0, 0x05, 0x04};
      std::memcpy(list[count++], c, 8);
      std::memcpy(list[count++], setTitle, 8);
    }
  }
  count = std::min(count, maxCommands);
  std::memset(buffer, 0, 8 * size_t(count));
  for (uint32_t i = 0; i < count; ++i) std::memcpy(buffer + 8 * size_t(i), list[i], 8);
  return count;
}

uint32_t VrmVts::GetPostCommands(uint32_t pgc, uint8_t* buffer, uint32_t maxCommands) {
  if (pgc == 0 || !manager_ || !buffer || maxCommands == 0) return 0;
  const uint8_t c[8] = {0x30, 0x08, 0x00, 0x02, 0x01, 0xC0, 0x00, 0x00};
  PutCommand(buffer, 0, c);
  return 1;
}

uint32_t VrmVts::HasStcDiscontinuity(uint32_t pgc, uint32_t cell) {
  return pgc != 0 && cell < 2 && !IsEmpty(pgc);
}

uint32_t VrmVts::GetCellFirstSector(uint32_t pgc, uint32_t cell) {
  return IsEmpty(pgc) ? 0 : cells_.GetFirstSector(CellIdOf(pgc, cell));
}

uint32_t VrmVts::GetCellLastVobuStart(uint32_t pgc, uint32_t cell) {
  // The single cell of an empty title runs from sector 0 to 140, with its last VOBU at 100. A
  // missing map gives the same 100.
  if (IsEmpty(pgc) || !vobus_) return 100;
  const uint32_t id = CellIdOf(pgc, cell);
  return vobus_->LastVobuInRange(cells_.GetFirstSector(id), cells_.GetLastSector(id));
}

uint32_t VrmVts::GetCellLastSector(uint32_t pgc, uint32_t cell) {
  return IsEmpty(pgc) ? 140 : cells_.GetLastSector(CellIdOf(pgc, cell));
}

uint32_t VrmVts::GetCellPlaybackTime(uint32_t pgc, uint32_t cell) {
  return IsEmpty(pgc) ? EmptyTime() : cells_.GetCellTime(CellIdOf(pgc, cell));
}

uint32_t VrmVts::GetCellId(uint32_t pgc, uint32_t cell) { return IsEmpty(pgc) ? 0xFF : CellIdOf(pgc, cell); }

void VrmVts::SetCellAudioStream(uint32_t cellId, uint32_t stream) {
  // Each stream's attributes take 8 bytes, and the type is the top three bits of the first: stream
  // 2 is read at 0x214, where 0xC0 would give 6. Stream numbers from 8 up are ignored.
  if (stream < 8) cells_.SetCellAudioType(cellId, uint8_t(mat_[kTitleAudioAt + 8 * stream] >> 5));
}
