#include "dvdvideo/ifo/PgcUnitTable.h"

#include <cstring>

#include "dvdvideo/ifo/IfoLayout.h"
#include "platform/ByteOrder.h"

bool PgcUnitTable::Build(IfoDomain& domain) {
  pointers_.clear();
  units_.clear();
  PgcTable unit;
  if (!unit.Build(domain, 1)) return false;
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
  bytes::PutBe16(out.data(), uint16_t(units_.size()));
  bytes::PutBe32(out.data() + 4, uint32_t(out.size() - 1));
  size_t pos = kHeaderSize + units_.size() * kUnitPointerSize;
  for (size_t i = 0; i < units_.size(); ++i) {
    uint8_t* lp = out.data() + kHeaderSize + i * kUnitPointerSize;
    bytes::PutBe16(lp, pointers_[i].language);
    lp[2] = pointers_[i].reserved;
    lp[3] = pointers_[i].flags;
    bytes::PutBe32(lp + 4, uint32_t(pos));
    std::vector<uint8_t> t = units_[i].Serialise();
    std::memcpy(out.data() + pos, t.data(), t.size());
    pos += t.size();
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
  if (!buffer || length < kHeaderSize) return false;
  uint32_t n = bytes::GetBe16(buffer);
  uint32_t end = bytes::GetBe32(buffer + 4);
  if (n > kMaxUnits || end >= length) return false;
  size_t size = size_t(end) + 1;
  size_t first = kHeaderSize + size_t(n) * kUnitPointerSize;
  if (first > size) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* lp = buffer + kHeaderSize + i * kUnitPointerSize;
    uint32_t off = bytes::GetBe32(lp + 4);
    PgcTable unit;
    if (off < first || off >= size || !unit.Read(buffer + off, size - off, nullptr)) {
      pointers_.clear();
      units_.clear();
      return false;
    }
    UnitPointer p;
    p.language = bytes::GetBe16(lp);
    p.reserved = lp[2];
    p.flags = lp[3];
    pointers_.push_back(p);
    units_.push_back(std::move(unit));
  }
  return true;
}
