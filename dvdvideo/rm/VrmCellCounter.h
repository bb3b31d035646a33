// The cell ids of one disc writer's title sets: every cell of the disc,
// whichever set lists it, carries its own id, and the cells of one recording
// carry consecutive ids. The counter answers one above the highest id in use,
// so an id freed by an overwrite below it is never handed out twice.
#pragma once

#include <cstdint>

class VrmCellCounter {
 public:
  static constexpr uint32_t kMaxCellId = 254;
  static constexpr uint32_t kExhausted = 255;

  void Reset() { highest_ = 0; }
  // A cell id found in use (read from a disc or stored).
  void NoteUsed(uint32_t cellId) {
    if (cellId <= kMaxCellId && cellId > highest_) highest_ = cellId;
  }
  // The next id, 255 once 254 are handed out.
  uint32_t Next() {
    if (highest_ >= kMaxCellId) return kExhausted;
    return ++highest_;
  }
  uint32_t Highest() const { return highest_; }

 private:
  uint32_t highest_ = 0;
};
