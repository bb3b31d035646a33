#include "dvdvideo/ifo/TimeMapTable.h"

#include "dvdvideo/ifo/IfoDomain.h"
#include "dvdvideo/ifo/IfoLayout.h"
#include "dvdvideo/ifo/VobuAddressMap.h"
#include "platform/ByteOrder.h"

void TimeMapTable::Build(IfoDomain& domain, const VobuAddressMap& vobus) {
  maps_.clear();
  uint32_t n = domain.GetPgcCount(0);
  if (n > 0x7FFF) n = 0x7FFF;
  maps_.resize(n);
  for (TimeMap& m : maps_) m.Build(domain, vobus);
}

size_t TimeMapTable::Length() const {
  size_t n = kHeaderSize + 4 * maps_.size();
  for (const TimeMap& m : maps_) n += m.Length();
  return n;
}

size_t TimeMapTable::Write(uint8_t* buffer, size_t capacity, IfoDomain* domain, const VobuAddressMap* vobus) {
  if (!buffer || !domain || !vobus) return 0;
  Build(*domain, *vobus);
  size_t size = Length();
  if (capacity < size) return 0;
  bytes::PutBe16(buffer, uint16_t(maps_.size()));
  bytes::PutBe16(buffer + 2, 0);
  bytes::PutBe32(buffer + 4, uint32_t(size - 1));
  size_t pos = kHeaderSize + 4 * maps_.size();
  for (size_t i = 0; i < maps_.size(); ++i) {
    bytes::PutBe32(buffer + kHeaderSize + 4 * i, uint32_t(pos));
    maps_[i].Serialise(buffer + pos);
    pos += maps_[i].Length();
  }
  return size;
}

size_t TimeMapTable::Size(IfoDomain& domain, const VobuAddressMap& vobus) {
  TimeMapTable t;
  t.Build(domain, vobus);
  return t.Length();
}

bool TimeMapTable::Read(const uint8_t* buffer, size_t length) {
  maps_.clear();
  if (!buffer || length < kHeaderSize) return false;
  uint32_t n = bytes::GetBe16(buffer);
  uint32_t end = bytes::GetBe32(buffer + 4);
  if (end >= length) return false;
  size_t size = size_t(end) + 1;
  size_t first = kHeaderSize + 4 * size_t(n);
  if (first > size) return false;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t off = bytes::GetBe32(buffer + kHeaderSize + 4 * i);
    TimeMap m;
    if (off < first || off >= size || !m.Read(buffer + off, size - off)) {
      maps_.clear();
      return false;
    }
    maps_.push_back(std::move(m));
  }
  return true;
}
