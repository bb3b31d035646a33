/*
 * Keeps a fixed set of cells with their sector ranges, converts them to and from big-endian table
 * bytes, and answers queries by cell id or sector range. A cell id is its slot index plus one, and
 * a last sector of 0 marks a free slot. Time and audio type live in memory only: Write does not
 * store them.
 */
#include "dvdvideo/rm/EditableCellTable.h"

#include <algorithm>

#include "dvdvideo/rm/VrmCellCounter.h"
#include "platform/ByteOrder.h"

EditableCellTable::EditableCellTable() {
  for (uint32_t i = 0; i < kSlots; ++i) slots_[i].cellId = uint8_t(i + 1);
}

bool EditableCellTable::Read(const uint8_t* buffer, size_t length, VrmCellCounter* counter) {
  bytes::Reader r(buffer, length);
  r.U8();  // number of VOB ids: always 1 here
  r.U8();
  r.Skip(2);
  const uint32_t end = r.Be32();
  if (!r.ok() || end < kHeaderSize - 1) return false;
  // The end field is the offset of the table's last byte, hence the - 1. Entries beyond kSlots are
  // ignored; slots without an entry stay free.
  const size_t entryBytes = std::min<size_t>(end - (kHeaderSize - 1), kSlots * kEntrySize);
  if (entryBytes % kEntrySize != 0 || !r.Has(entryBytes)) return false;
  // Parsing goes into a local copy, so a failed read leaves the present table unchanged.
  std::array<Slot, kSlots> slots;
  for (uint32_t i = 0; i < kSlots; ++i) slots[i].cellId = uint8_t(i + 1);
  for (uint32_t i = 0; i < entryBytes / kEntrySize; ++i) {
    Slot& s = slots[i];
    s.vobId = r.Be16();
    r.U8();  // the cell id is the slot's
    r.Skip(1);
    s.first = r.Be32();
    s.last = r.Be32();
  }
  if (!r.ok()) return false;
  slots_ = slots;
  if (counter)
    for (const Slot& s : slots_)
      if (s.last != 0) counter->NoteUsed(s.cellId);
  return true;
}

size_t EditableCellTable::Write(uint8_t* buffer, size_t capacity) const {
  if (!buffer || capacity < kSize) return 0;
  bytes::Writer w(buffer, capacity);
  w.Be16(1);
  w.Be16(0);
  w.Be32(uint32_t(kSize - 1));
  for (const Slot& s : slots_) {
    w.Be16(s.vobId);
    w.U8(s.cellId);
    w.U8(0);
    w.Be32(s.first);
    w.Be32(s.last);
  }
  return w.ok() ? kSize : 0;
}

uint32_t EditableCellTable::CountCellsInRange(uint32_t from, uint32_t to) const {
  uint32_t n = 0;
  // A cell counts only when it lies wholly within the range.
  for (const Slot& s : slots_)
    if (s.last != 0 && s.first >= from && s.last <= to) ++n;
  return n;
}

// Picks cells by ascending first sector, n counting from 1: starts 500, 100 and 300 in slots 1 to
// 3 give cell 3 for n = 2. With fewer than n matches the last one found is returned, with none
// cell 1.
uint32_t EditableCellTable::FindNthCellInRange(uint32_t from, uint32_t to, uint32_t n) const {
  std::array<bool, kSlots> taken{};
  uint32_t result = slots_[0].cellId;
  for (uint32_t pick = 0; pick < n; ++pick) {
    int best = -1;
    for (uint32_t i = 0; i < kSlots; ++i) {
      const Slot& s = slots_[i];
      if (taken[i] || s.last == 0 || s.last > to || s.first < from) continue;
      if (best < 0 || s.first < slots_[size_t(best)].first) best = int(i);
    }
    if (best < 0) break;
    taken[size_t(best)] = true;
    result = slots_[size_t(best)].cellId;
  }
  return result;
}

uint32_t EditableCellTable::GetFirstSector(uint32_t cellId) const {
  return cellId >= 1 && cellId <= kSlots ? slots_[cellId - 1].first : 0;
}

uint32_t EditableCellTable::GetLastSector(uint32_t cellId) const {
  return cellId >= 1 && cellId <= kSlots ? slots_[cellId - 1].last : 0;
}

// Frees the cells that overlap first..clearTo and answers the furthest sector they reached, at
// least clearTo: with first 100 and clearTo 199, an old cell 150..260 gives 260.
uint32_t EditableCellTable::SetCell(uint32_t cellId, uint32_t first, uint32_t last, uint32_t clearTo, uint32_t time,
                                    uint8_t audio) {
  if (cellId < 1 || cellId > kSlots) return clearTo;
  uint32_t reach = clearTo;
  for (Slot& s : slots_) {
    // Any overlap, an older cell enclosing the new range included.
    if (s.last == 0 || s.first > clearTo || s.last < first) continue;
    reach = std::max(reach, s.last);
    s.first = 0;
    s.last = 0;
  }
  // Stored after the loop, which would otherwise free the new cell as well.
  Slot& s = slots_[cellId - 1];
  s.first = first;
  s.last = last;
  s.time = time;
  s.audio = audio;
  return reach;
}

uint32_t EditableCellTable::GetCellTime(uint32_t cellId) const {
  return cellId >= 1 && cellId <= kSlots ? slots_[cellId - 1].time : 0;
}

void EditableCellTable::SetCellTime(uint32_t cellId, uint32_t time) {
  if (cellId >= 1 && cellId <= kSlots) slots_[cellId - 1].time = time;
}

uint8_t EditableCellTable::GetCellAudioType(uint32_t cellId) const {
  return cellId >= 1 && cellId <= kSlots ? slots_[cellId - 1].audio : 0;
}

void EditableCellTable::SetCellAudioType(uint32_t cellId, uint8_t type) {
  if (cellId >= 1 && cellId <= kSlots) slots_[cellId - 1].audio = type;
}
