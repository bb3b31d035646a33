// The part-of-title search pointer table (VTS_PTT_SRPT) of one title set:
// for each title of the set, its parts (chapters) as chain and program numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TitleDirectory;

class PartOfTitleTable {
 public:
  static constexpr size_t kHeaderSize = 8;
  static constexpr uint32_t kMaxParts = 255;  // the set's running count is a byte

  // Builds the table of title set v. A title's parts are capped at
  // maxPartsPerTitle (the programs its chain holds), so that no part points
  // past them. False when the set's parts exceed kMaxParts.
  bool Build(TitleDirectory& directory, uint32_t titleSet, uint32_t maxPartsPerTitle = kMaxParts);
  size_t Length() const;
  size_t Write(uint8_t* buffer, size_t capacity, TitleDirectory* directory, uint32_t titleSet,
               uint32_t maxPartsPerTitle = kMaxParts);
  static size_t Size(TitleDirectory& directory, uint32_t titleSet, uint32_t maxPartsPerTitle = kMaxParts);
  // False for a short or inconsistent table (a title's offset outside it or
  // off an entry boundary). Offsets out of order are read: see GetPartCountOfTitle.
  bool Read(const uint8_t* buffer, size_t length);

  uint32_t GetTitleCount() const { return uint32_t(offsets_.size()); }
  uint32_t GetPartTotal() const { return uint32_t(parts_.size()); }
  uint32_t GetFirstPartIndex(uint32_t title) const;
  // Parts of title t: up to the next title's list (the table's end for the
  // last title); 0 when the next list starts at or before t's.
  uint32_t GetPartCountOfTitle(uint32_t title) const;
  // Chain and program number of part p of title t; 0 out of range.
  uint32_t GetPgcOfPart(uint32_t title, uint32_t part) const;
  uint32_t GetProgramOfPart(uint32_t title, uint32_t part) const;

 private:
  struct Part {
    uint16_t pgc = 0;
    uint8_t program = 0;
  };
  std::vector<uint32_t> offsets_;
  std::vector<Part> parts_;
  uint32_t endAddress_ = 0;
};
