// A program chain information unit table (PGCI_UT): language units of menu
// chains, each with its own PGCIT. Written with one unit for all languages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dvdvideo/ifo/IfoDomain.h"
#include "dvdvideo/ifo/PgcTable.h"

class PgcUnitTable {
 public:
  static constexpr size_t kHeaderSize = 8;
  static constexpr size_t kUnitPointerSize = 8;
  static constexpr uint32_t kMaxUnits = 99;

  // One unit (language FF FF, flags 0x80) holding the domain's menu chains.
  bool Build(IfoDomain& domain);
  std::vector<uint8_t> Serialise() const;
  size_t Length() const;
  size_t Write(uint8_t* buffer, size_t capacity, IfoDomain* domain);
  static size_t Size(IfoDomain& domain);
  // Each unit's PGCIT is read without a domain.
  bool Read(const uint8_t* buffer, size_t length);

  uint32_t GetUnitCount() const { return uint32_t(units_.size()); }
  const PgcTable* GetUnit(uint32_t index) const { return index < units_.size() ? &units_[index] : nullptr; }

 private:
  struct UnitPointer {
    uint16_t language = 0xFFFF;
    uint8_t reserved = 0;
    uint8_t flags = 0x80;
  };
  std::vector<UnitPointer> pointers_;
  std::vector<PgcTable> units_;
};
