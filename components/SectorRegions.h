// Free sector runs that a file-system writer may place its own records in:
// the caller adds the regions it grants, the writer takes runs out of them
// and fails cleanly when none fits.
#pragma once

#include <cstdint>
#include <map>

class SectorRegions {
 public:
  // Grants [first, first + count); overlapping grants merge.
  void Add(uint32_t first, uint32_t count);
  // Takes the first run of `count` sectors at or above minSector whose first
  // sector is a multiple of align (1 for any). False when none is left.
  bool Take(uint32_t count, uint32_t align, uint32_t minSector, uint32_t* first);
  // Takes exactly [first, first + count); false unless all of it is free.
  bool TakeAt(uint32_t first, uint32_t count);
  bool IsFree(uint32_t first, uint32_t count) const;
  // Withdraws whatever part of [first, first + count) is still granted.
  void Withdraw(uint32_t first, uint64_t count);
  bool Empty() const { return free_.empty(); }

 private:
  void Remove(uint64_t first, uint64_t end);
  std::map<uint64_t, uint64_t> free_;  // first -> end (exclusive)
};
