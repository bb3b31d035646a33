// The cell address table of an editable title set: 254 fixed slots indexed
// by cell id, so that a cell can be replaced or cleared when a new recording
// overwrites it. Only the header and the slots go to the disc; the cells'
// times and audio types are rebuilt from the program chains read back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class VrmCellCounter;

class EditableCellTable {
 public:
  static constexpr uint32_t kSlots = 254;
  static constexpr size_t kHeaderSize = 8;
  static constexpr size_t kEntrySize = 12;
  static constexpr size_t kSize = kHeaderSize + kSlots * kEntrySize;  // 3,056

  EditableCellTable();

  // Header, then the entries its end address covers (at most the 254
  // slots), in slot order. False, the table unchanged, for a short or
  // inconsistent table. Notes the used ids with the counter (may be null).
  bool Read(const uint8_t* buffer, size_t length, VrmCellCounter* counter);
  // 3,056, or 0 when the buffer is missing or too small.
  size_t Write(uint8_t* buffer, size_t capacity) const;

  uint32_t CountCellsInRange(uint32_t from, uint32_t to) const;
  // The cell id of the n-th cell (by first sector) lying in from..to; 1 for
  // n = 0; when fewer qualify, the last one found (1 when none).
  uint32_t FindNthCellInRange(uint32_t from, uint32_t to, uint32_t n) const;
  // Cell id 1..254; 0 otherwise.
  uint32_t GetFirstSector(uint32_t cellId) const;
  uint32_t GetLastSector(uint32_t cellId) const;
  bool IsUsed(uint32_t cellId) const { return GetLastSector(cellId) != 0; }
  // Clears every used slot that overlaps first..clearTo, then stores the
  // cell. Answers the largest of clearTo and the cleared cells' last
  // sectors; clearTo itself (nothing stored) for an id outside 1..254.
  uint32_t SetCell(uint32_t cellId, uint32_t first, uint32_t last, uint32_t clearTo, uint32_t time, uint8_t audio);
  uint32_t GetCellTime(uint32_t cellId) const;
  void SetCellTime(uint32_t cellId, uint32_t time);
  uint8_t GetCellAudioType(uint32_t cellId) const;
  void SetCellAudioType(uint32_t cellId, uint8_t type);

 private:
  struct Slot {
    uint16_t vobId = 1;
    uint8_t cellId = 0;
    uint32_t first = 0;
    uint32_t last = 0;  // 0: free
    uint32_t time = 0;
    uint8_t audio = 0;
  };
  std::array<Slot, kSlots> slots_;
};
