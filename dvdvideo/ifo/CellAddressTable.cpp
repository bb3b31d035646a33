/*
 * Keeps a table of cells as packed big-endian 12-byte entries, so that Write can copy them out in
 * one piece after an 8-byte header and Read can take them back the same way. Cells are numbered
 * from 1 in the order added. Flags and times live in parallel arrays outside the written bytes, so
 * Read sets them to zero.
 */
#include "dvdvideo/ifo/CellAddressTable.h"

#include <cstring>

#include "platform/ByteOrder.h"

CellAddressTable::CellAddressTable() = default;

bool CellAddressTable::AddCell(uint16_t vobId, uint8_t cellId, uint32_t firstSector, uint32_t lastSector,
                               uint32_t time) {
  if (cellCount_ >= kMaxCells) return false;
  if (entries_.capacity() == 0) {
    // Room for a whole recording at the first cell; tables only read back never take it.
    entries_.reserve(kMaxCells * kEntrySize);
    original_.reserve(kMaxCells * kEntrySize);
    flags_.reserve(kMaxCells);
    times_.reserve(kMaxCells);
  }
  bool seen = false;
  // Must run before the new entry is counted. It compares with all earlier cells, not just the
  // last, so VOB ids 1, 2, 1 count as two.
  for (uint32_t c = 1; c <= cellCount_ && !seen; ++c) seen = GetVobId(c) == vobId;
  uint8_t e[kEntrySize] = {};
  bytes::Writer w(e, kEntrySize);
  w.Be16(vobId);
  w.U8(cellId);
  w.U8(0);
  w.Be32(firstSector);
  w.Be32(lastSector);
  entries_.insert(entries_.end(), e, e + kEntrySize);
  original_.insert(original_.end(), e, e + kEntrySize);
  flags_.push_back(0);
  times_.push_back(time);
  ++cellCount_;
  if (!seen) ++vobIdCount_;
  return true;
}

const uint8_t* CellAddressTable::Entry(uint32_t cell) const {
  return cell >= 1 && cell <= cellCount_ ? entries_.data() + (cell - 1) * kEntrySize : nullptr;
}
const uint8_t* CellAddressTable::Original(uint32_t cell) const {
  return cell >= 1 && cell <= cellCount_ ? original_.data() + (cell - 1) * kEntrySize : nullptr;
}

uint32_t CellAddressTable::GetCellFirstSector(uint32_t cell) const {
  const uint8_t* e = Entry(cell);
  return e ? bytes::GetBe32(e + 4) : 0;
}
uint32_t CellAddressTable::GetCellLastSector(uint32_t cell) const {
  const uint8_t* e = Entry(cell);
  return e ? bytes::GetBe32(e + 8) : 0;
}
uint32_t CellAddressTable::GetOriginalFirstSector(uint32_t cell) const {
  const uint8_t* e = Original(cell);
  return e ? bytes::GetBe32(e + 4) : 0;
}
uint32_t CellAddressTable::GetOriginalLastSector(uint32_t cell) const {
  const uint8_t* e = Original(cell);
  return e ? bytes::GetBe32(e + 8) : 0;
}
uint32_t CellAddressTable::GetCellId(uint32_t cell) const {
  const uint8_t* e = Entry(cell);
  return e ? e[2] : 0;
}
uint32_t CellAddressTable::GetVobId(uint32_t cell) const {
  const uint8_t* e = Entry(cell);
  return e ? bytes::GetBe16(e) : 0;
}
uint32_t CellAddressTable::GetCellTime(uint32_t cell) const {
  return cell >= 1 && cell <= cellCount_ ? times_[cell - 1] : 0;
}
uint32_t CellAddressTable::GetCellFlag(uint32_t cell) const {
  // An unknown cell answers 1 here, where the other getters answer 0.
  return cell >= 1 && cell <= cellCount_ ? flags_[cell - 1] : 1;
}

// Both ends of a cell's range are inclusive. With cells at 0-99 and 100-199, sector 100 gives cell
// 2; sector 500 lies in neither and also gives 2, the last cell. An empty table gives 0.
uint32_t CellAddressTable::FindCellBySector(uint32_t sector) const {
  for (uint32_t c = 1; c <= cellCount_; ++c)
    if (GetCellFirstSector(c) <= sector && sector <= GetCellLastSector(c)) return c;
  return cellCount_;
}

uint32_t CellAddressTable::FindCell(uint16_t vobId, uint8_t cellId, uint32_t sector) const {
  for (uint32_t c = 1; c <= cellCount_; ++c) {
    if (GetVobId(c) != vobId || GetCellId(c) != cellId) continue;
    // Sector 0 means any sector, so the first cell with matching ids wins.
    if (sector == 0 || (GetCellFirstSector(c) <= sector && sector <= GetCellLastSector(c))) return c;
  }
  return cellCount_;
}

size_t CellAddressTable::Write(uint8_t* buffer, size_t capacity) const {
  if (!buffer || capacity < Size()) return 0;
  bytes::Writer w(buffer, capacity);
  w.Be16(uint16_t(vobIdCount_));
  w.Be16(0);
  // This is the offset of the table's last byte, not its size: two cells take 8 + 24 = 32 bytes
  // and store 31.
  w.Be32(uint32_t(kEntrySize * cellCount_ + 7));
  if (!entries_.empty()) w.Bytes(entries_.data(), entries_.size());
  return w.ok() ? w.Pos() : 0;
}

bool CellAddressTable::Read(const uint8_t* buffer, size_t length) {
  bytes::Reader r(buffer, length);
  uint32_t vobIds = r.Be16();
  r.Skip(2);
  uint32_t end = r.Be32();
  // A last-byte offset must lie inside the buffer, hence end equal to length is refused.
  if (!r.ok() || end < 7 || end >= length) return false;
  // Undoes the sum in Write: (31 - 7) / 12 = 2; a leftover part of an entry is ignored.
  uint32_t cells = (end - 7) / uint32_t(kEntrySize);
  if (cells == 0 || vobIds == 0) return false;
  // Filled aside first, so a failed read leaves the present table untouched.
  std::vector<uint8_t> entries(size_t(cells) * kEntrySize);
  if (!r.Bytes(entries.data(), entries.size())) return false;
  entries_ = std::move(entries);
  original_ = entries_;
  flags_.assign(cells, 0);
  times_.assign(cells, 0);
  cellCount_ = cells;
  vobIdCount_ = vobIds;
  return true;
}
