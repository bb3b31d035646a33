/*
 * Samples the start sectors of the VOBUs at an even time step, and converts the resulting map to
 * and from its big-endian form. Build derives the step from the VOBU count, and Serialise writes
 * whatever Build or Read left. Read takes over a map only after its whole entry list is known to
 * fit.
 */
#include "dvdvideo/ifo/TimeMap.h"

#include "dvdvideo/ifo/IfoDomain.h"
#include "dvdvideo/ifo/VobuAddressMap.h"
#include "platform/ByteOrder.h"

void TimeMap::Build(IfoDomain& domain, const VobuAddressMap& vobus) {
  entries_.clear();
  reserved_ = 0;
  uint32_t v = vobus.GetNewCount();
  uint32_t unit = (v + 4095) >> 12;  // one second per started 4096 VOBUs
  unit_ = uint8_t(unit);
  // No VOBUs means a unit of 0, and the division below would then be by zero.
  if (v == 0) return;
  uint32_t step = 2 * unit;
  // For v = 10 the unit is 1, step 2 and n 4, so VOBUs 3, 5, 7 and 9 are sampled.
  uint32_t n = (v + 1) / step;
  n = n > 0 ? n - 1 : 0;
  if (n > 0xFFFF) n = 0xFFFF;
  uint32_t cells = domain.GetCellCount(1);
  uint32_t boundary = domain.GetCellLastSector(1, 1);
  uint32_t k = 1;
  for (uint32_t i = step + 1; i <= v && entries_.size() < n; i += step) {
    uint32_t s = vobus.GetNewVobu(i);
    if (cells >= 2 && s >= boundary) {
      if (!entries_.empty()) entries_.back() |= kDiscontinuity;
      ++k;
      if (k <= cells) boundary = domain.GetCellLastVobuStart(1, k);
    }
    entries_.push_back(s & ~kDiscontinuity);
  }
}

void TimeMap::Serialise(bytes::Writer& w) const {
  w.U8(unit_);
  w.U8(reserved_);
  w.Be16(uint16_t(entries_.size()));
  for (uint32_t e : entries_) w.Be32(e);
}

bool TimeMap::Read(const uint8_t* buffer, size_t length) {
  entries_.clear();
  bytes::Reader r(buffer, length);
  uint8_t unit = r.U8(), reserved = r.U8();
  uint32_t count = r.Be16();
  if (!r.ok() || !r.Has(size_t(count) * 4)) return false;
  std::vector<uint32_t> entries(count);
  for (uint32_t& e : entries) e = r.Be32();
  if (!r.ok()) return false;
  unit_ = unit;
  reserved_ = reserved;
  entries_ = std::move(entries);
  return true;
}
