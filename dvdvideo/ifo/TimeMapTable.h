// The time-map table (VTS_TMAPTI): one time map per title program chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dvdvideo/ifo/TimeMap.h"

class IfoDomain;
class VobuAddressMap;

class TimeMapTable {
 public:
  static constexpr size_t kHeaderSize = 8;

  void Build(IfoDomain& domain, const VobuAddressMap& vobus);
  size_t Length() const;
  // The table's length, or 0 when arguments are missing or the buffer is too small.
  size_t Write(uint8_t* buffer, size_t capacity, IfoDomain* domain, const VobuAddressMap* vobus);
  static size_t Size(IfoDomain& domain, const VobuAddressMap& vobus);
  // False for a short or inconsistent table.
  bool Read(const uint8_t* buffer, size_t length);

  uint32_t GetMapCount() const { return uint32_t(maps_.size()); }
  const TimeMap* GetMap(uint32_t index) const { return index < maps_.size() ? &maps_[index] : nullptr; }

 private:
  std::vector<TimeMap> maps_;
};
