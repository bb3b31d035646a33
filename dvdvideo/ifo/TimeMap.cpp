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
  if (v == 0) return;
  uint32_t step = 2 * unit;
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

void TimeMap::Serialise(uint8_t* out) const {
  out[0] = unit_;
  out[1] = reserved_;
  bytes::PutBe16(out + 2, uint16_t(entries_.size()));
  for (size_t i = 0; i < entries_.size(); ++i) bytes::PutBe32(out + 4 + 4 * i, entries_[i]);
}

bool TimeMap::Read(const uint8_t* buffer, size_t length) {
  entries_.clear();
  if (!buffer || length < 4) return false;
  uint32_t count = bytes::GetBe16(buffer + 2);
  if (4 + size_t(count) * 4 > length) return false;
  unit_ = buffer[0];
  reserved_ = buffer[1];
  for (uint32_t i = 0; i < count; ++i) entries_.push_back(bytes::GetBe32(buffer + 4 + 4 * i));
  return true;
}
