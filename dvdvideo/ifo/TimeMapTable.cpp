/*
 * Keeps the time maps behind a header and a list of 4-byte offsets, which count from the start of
 * the table. Write rebuilds the maps before it measures them, so the result of an earlier Build or
 * Read is replaced. Read checks each offset against the table's bounds before its map is parsed.
 */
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
  bytes::Writer w(buffer, capacity);
  w.Be16(uint16_t(maps_.size()));
  w.Be16(0);
  // This is the offset of the last byte, not the length: maps of 4 and 0 entries start at 16 and
  // 36, and the end is 39.
  w.Be32(uint32_t(size - 1));
  size_t pos = kHeaderSize + 4 * maps_.size();
  for (const TimeMap& m : maps_) {
    w.Be32(uint32_t(pos));
    pos += m.Length();
  }
  for (const TimeMap& m : maps_) m.Serialise(w);
  return w.ok() ? w.Pos() : 0;
}

size_t TimeMapTable::Size(IfoDomain& domain, const VobuAddressMap& vobus) {
  TimeMapTable t;
  t.Build(domain, vobus);
  return t.Length();
}

bool TimeMapTable::Read(const uint8_t* buffer, size_t length) {
  maps_.clear();
  bytes::Reader r(buffer, length);
  uint32_t n = r.Be16();
  r.Skip(2);
  uint32_t end = r.Be32();
  if (!r.ok() || end >= length) return false;
  size_t size = size_t(end) + 1;
  size_t first = kHeaderSize + 4 * size_t(n);
  if (first > size) return false;
  std::vector<TimeMap> maps(n);
  for (TimeMap& m : maps) {
    uint32_t off = r.Be32();
    if (!r.ok() || off < first || off >= size || !m.Read(buffer + off, size - off)) return false;
  }
  // Reached only when each map parsed; after a failure the table is empty, as maps_ was cleared at
  // the start.
  maps_ = std::move(maps);
  return true;
}
