// The VOBU address map (VOBU_ADMAP): the first sector of every VOBU, in
// ascending order, relative to the first sector of the VOBS. It keeps the
// list read from a disc ("existing") apart from the VOBUs appended while
// recording ("new"), and merges them when written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class VobuAddressMap {
 public:
  static constexpr uint32_t kMaxNew = 131072;
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  VobuAddressMap();

  // Appends to the new list; the new count, or 0 (nothing added) when full.
  uint32_t AddVobu(uint32_t sector);
  uint32_t GetNewCount() const { return uint32_t(new_.size()); }
  uint32_t GetExistingCount() const { return uint32_t(existing_.size()); }
  // Entry index (1-based) of the new list; 0 out of range.
  uint32_t GetNewVobu(uint32_t index) const;
  uint32_t GetExistingVobu(uint32_t index) const;
  // Replaces entry index (1-based) of the new list and answers the old value;
  // kNone when index is 0 or beyond the new count.
  uint32_t ReplaceVobu(uint32_t index, uint32_t sector);
  // 1-based position of the sector; count + 1 when absent (1 for an empty list).
  uint32_t IndexOfExisting(uint32_t sector) const;
  uint32_t IndexOfNew(uint32_t sector) const;
  // The start of the last VOBU of the run that begins at first and ends at
  // or before last.
  uint32_t LastVobuInRange(uint32_t first, uint32_t last) const;

  size_t Size() const;
  // 4 x entries + 4, or 0 when the buffer is missing or too small.
  size_t Write(uint8_t* buffer, size_t capacity) const;
  // Replaces the existing list; the new list survives. False for a missing,
  // short or inconsistent map.
  bool Read(const uint8_t* buffer, size_t length);

 private:
  std::vector<uint32_t> Merged() const;

  std::vector<uint32_t> existing_;
  std::vector<uint32_t> new_;
};
