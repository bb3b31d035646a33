// The cell address table (C_ADT): one entry per cell with its VOB ID, cell ID
// and sector range, relative to the first sector of the VOBS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CellAddressTable {
 public:
  static constexpr uint32_t kMaxCells = 8192;
  static constexpr size_t kHeaderSize = 8;
  static constexpr size_t kEntrySize = 12;

  CellAddressTable();

  // Appends a cell; false (nothing added) once the table holds kMaxCells.
  bool AddCell(uint16_t vobId, uint8_t cellId, uint32_t firstSector, uint32_t lastSector, uint32_t time);

  uint32_t GetCellCount() const { return cellCount_; }
  uint32_t GetVobIdCount() const { return vobIdCount_; }
  uint32_t GetNextCellNumber() const { return cellCount_ + 1; }
  uint32_t GetNextVobId() const { return vobIdCount_ + 1; }

  // Per cell number (1-based); 0 out of range, GetCellFlag 1 out of range.
  uint32_t GetCellFirstSector(uint32_t cell) const;
  uint32_t GetCellLastSector(uint32_t cell) const;
  uint32_t GetOriginalFirstSector(uint32_t cell) const;
  uint32_t GetOriginalLastSector(uint32_t cell) const;
  uint32_t GetCellId(uint32_t cell) const;
  uint32_t GetVobId(uint32_t cell) const;
  uint32_t GetCellTime(uint32_t cell) const;
  uint32_t GetCellFlag(uint32_t cell) const;

  // The first cell whose range holds the sector; the cell count when none.
  uint32_t FindCellBySector(uint32_t sector) const;
  // The first cell with this VOB ID and cell ID whose range holds the sector
  // (sector 0 matches any range); the cell count when none.
  uint32_t FindCell(uint16_t vobId, uint8_t cellId, uint32_t sector) const;

  size_t Size() const { return kHeaderSize + kEntrySize * cellCount_; }
  // 12 x cells + 8, or 0 when the buffer is missing or too small.
  size_t Write(uint8_t* buffer, size_t capacity) const;
  // False for a missing, short or inconsistent table, or one without cells;
  // the table is then left as it was.
  bool Read(const uint8_t* buffer, size_t length);

 private:
  const uint8_t* Entry(uint32_t cell) const;
  const uint8_t* Original(uint32_t cell) const;

  std::vector<uint8_t> entries_;   // disc byte order, written as one block
  std::vector<uint8_t> original_;  // the copy the read-back queries use
  std::vector<uint8_t> flags_;
  std::vector<uint32_t> times_;
  uint32_t cellCount_ = 0;
  uint32_t vobIdCount_ = 0;
};
