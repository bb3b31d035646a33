// A program chain information table (PGCIT): the search pointers and chains
// of one domain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dvdvideo/ifo/IfoDomain.h"
#include "dvdvideo/ifo/Pgc.h"

class PgcTable {
 public:
  static constexpr size_t kHeaderSize = 8;
  static constexpr size_t kSearchPointerSize = 8;

  // Builds the table of the domain's chains (menuFlag 0 title, 1 menu
  // domain); false when a chain is refused.
  bool Build(IfoDomain& domain, uint8_t menuFlag);
  std::vector<uint8_t> Serialise() const;
  size_t Length() const;
  // The table's length, or 0 when missing arguments, refused or too small.
  size_t Write(uint8_t* buffer, size_t capacity, IfoDomain* domain, uint8_t menuFlag);
  static size_t Size(IfoDomain& domain, uint8_t menuFlag);
  // Header, search pointers and each chain read at its offset (with the same
  // domain); false for a short or inconsistent table, which leaves it empty.
  bool Read(const uint8_t* buffer, size_t length, IfoDomain* domain);

  uint32_t GetPgcCount() const { return uint32_t(chains_.size()); }
  // The chain pgc (1-based) for alternative 1; null otherwise or out of range.
  const Pgc* GetPgc(uint32_t pgc, uint32_t alternative) const;
  // Byte 0 of chain pgc's search pointer (0 out of range).
  uint8_t GetSearchPointerFlags(uint32_t pgc) const;

 private:
  std::vector<uint8_t> flags_;
  std::vector<Pgc> chains_;
};
