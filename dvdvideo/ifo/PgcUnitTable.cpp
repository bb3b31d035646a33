/*
 * Wraps menu chain tables in language units, using the same layout scheme as PgcTable: header,
 * unit pointers, then the units back to back. Build makes a single unit from the domain, whereas
 * Read accepts several; both keep pointers_ and units_ parallel, which Serialise relies on when it
 * pairs them by index.
 */
#include "dvdvideo/ifo/PgcUnitTable.h"

#include <cstring>

#include "dvdvideo/ifo/IfoLayout.h"
#include "platform/ByteOrder.h"

bool PgcUnitTable::Build(IfoDomain& domain) {
  pointers_.clear();
  units_.clear();
  PgcTable unit;
  if (!unit.Build(domain, 1)) return false;
  // A default UnitPointer already carries the all-languages code and flags, so nothing needs
  // setting here.
  pointers_.push_back(UnitPointer());
  units_.push_back(std::move(unit));
  return true;
}

size_t PgcUnitTable::Length() const {
  size_t n = kHeaderSize + units_.size() * kUnitPointerSize;
  for (const PgcTable& u : units_) n += u.Length();
  return n;
}

std::vector<uint8_t> PgcUnitTable::Serialise() const {
  std::vector<uint8_t> out(Length(), 0);
  bytes::Writer w(out.data(), out.size());
  w.Be16(uint16_t(units_.size()));
  w.Be16(0);
  w.Be32(uint32_t(out.size() - 1));
  size_t pos = kHeaderSize + units_.size() * kUnitPointerSize;
  for (size_t i = 0; i < units_.size(); ++i) {
    w.Be16(pointers_[i].language);
    w.U8(pointers_[i].reserved);
    w.U8(pointers_[i].flags);
    // Relative to this table's start; a single unit lies at 8 + 8 = 16. Offsets inside the unit
    // count from the unit itself.
    w.Be32(uint32_t(pos));
    pos += units_[i].Length();
  }
  for (const PgcTable& u : units_) {
    std::vector<uint8_t> table = u.Serialise();
    w.Bytes(table.data(), table.size());
  }
  return out;
}

size_t PgcUnitTable::Write(uint8_t* buffer, size_t capacity, IfoDomain* domain) {
  if (!buffer || !domain || !Build(*domain)) return 0;
  return ifo::CopyOut(Serialise(), buffer, capacity);
}

size_t PgcUnitTable::Size(IfoDomain& domain) {
  PgcUnitTable t;
  return t.Build(domain) ? t.Length() : 0;
}

bool PgcUnitTable::Read(const uint8_t* buffer, size_t length) {
  pointers_.clear();
  units_.clear();
  bytes::Reader r(buffer, length);
  uint32_t n = r.Be16();
  r.Skip(2);
  uint32_t end = r.Be32();
  // The end address is the last byte's index, so it must be below length, and the size is one
  // more.
  if (!r.ok() || n > kMaxUnits || end >= length) return false;
  size_t size = size_t(end) + 1;
  size_t first = kHeaderSize + size_t(n) * kUnitPointerSize;
  if (first > size) return false;
  std::vector<UnitPointer> pointers(n);
  std::vector<PgcTable> units(n);
  for (uint32_t i = 0; i < n; ++i) {
    pointers[i].language = r.Be16();
    pointers[i].reserved = r.U8();
    pointers[i].flags = r.U8();
    uint32_t off = r.Be32();
    // The unit sees only the bytes from its offset to this table's end, so its own end address
    // cannot reach past them.
    if (!r.ok() || off < first || off >= size || !units[i].Read(buffer + off, size - off, nullptr)) return false;
  }
  pointers_ = std::move(pointers);
  units_ = std::move(units);
  return true;
}
