// One time map (VTS_TMAP): an entry every time unit, pointing at the first
// sector of the VOBU that plays at that time; bit 31 of an entry marks a
// discontinuity (the next entry lies in another cell).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ByteOrder.h"

class IfoDomain;
class VobuAddressMap;

class TimeMap {
 public:
  static constexpr uint32_t kDiscontinuity = 0x80000000u;

  // Built from chain 1 of the domain and the new VOBUs of the map. A VOBU
  // counts as half a second, so the entry at time j x unit is VOBU 2 x unit x
  // j + 1 (1-based).
  void Build(IfoDomain& domain, const VobuAddressMap& vobus);
  size_t Length() const { return 4 + 4 * entries_.size(); }
  void Serialise(bytes::Writer& w) const;  // Length() bytes at the cursor
  // False for a short map.
  bool Read(const uint8_t* buffer, size_t length);

  uint8_t TimeUnit() const { return unit_; }
  uint32_t EntryCount() const { return uint32_t(entries_.size()); }
  // Entry i (0-based) with its discontinuity bit.
  uint32_t Entry(uint32_t i) const { return i < entries_.size() ? entries_[i] : 0; }

 private:
  uint8_t unit_ = 0;
  uint8_t reserved_ = 0;
  std::vector<uint32_t> entries_;
};
