/*
 * Keeps the free runs in a map from start to exclusive end, with no two runs touching or
 * overlapping. Add upholds this by merging, while Withdraw, TakeAt and Take cut sectors out
 * through Remove. Bounds are 64-bit, so a run may end at 2^32.
 */
#include "components/SectorRegions.h"

#include <algorithm>
#include <iterator>

void SectorRegions::Add(uint32_t first, uint32_t count) {
  if (count == 0) return;
  uint64_t start = first, end = uint64_t(first) + count;
  auto it = free_.upper_bound(start);
  if (it != free_.begin()) {
    auto prev = std::prev(it);
    if (prev->second >= start) it = prev;
  }
  while (it != free_.end() && it->first <= end) {
    start = std::min(start, it->first);
    end = std::max(end, it->second);
    it = free_.erase(it);
  }
  free_.emplace(start, end);
}

void SectorRegions::Withdraw(uint32_t first, uint64_t count) { Remove(first, uint64_t(first) + count); }

void SectorRegions::Remove(uint64_t first, uint64_t end) {
  if (first >= end) return;
  auto it = free_.upper_bound(first);
  if (it != free_.begin() && std::prev(it)->second > first) --it;
  // Cutting 40 to 60 out of a run 0 to 100 leaves 0 to 40 and 60 to 100.
  while (it != free_.end() && it->first < end) {
    const uint64_t runStart = it->first, runEnd = it->second;
    it = free_.erase(it);
    if (runStart < first) free_.emplace(runStart, first);
    if (end < runEnd) {
      free_.emplace(end, runEnd);
      break;
    }
  }
}

bool SectorRegions::IsFree(uint32_t first, uint32_t count) const {
  if (count == 0) return true;
  auto it = free_.upper_bound(first);
  if (it == free_.begin()) return false;
  --it;
  return it->first <= first && uint64_t(first) + count <= it->second;
}

bool SectorRegions::TakeAt(uint32_t first, uint32_t count) {
  if (count == 0) return true;
  if (!IsFree(first, count)) return false;
  Remove(first, uint64_t(first) + count);
  return true;
}

bool SectorRegions::Take(uint32_t count, uint32_t align, uint32_t minSector, uint32_t* first) {
  if (count == 0 || align == 0) return false;
  for (const auto& run : free_) {
    uint64_t s = std::max<uint64_t>(run.first, minSector);
    // Rounds up to the alignment: in a run 5 to 40, align 16 and count 16 give s = 16, leaving 5
    // to 16 and 32 to 40.
    s = (s + align - 1) / align * align;
    if (s + count <= run.second && s + count <= 0x100000000ull) {
      *first = uint32_t(s);
      // This erases run from the map, so the loop must not go on.
      Remove(s, s + count);
      return true;
    }
  }
  return false;
}
