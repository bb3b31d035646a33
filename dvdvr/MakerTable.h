// MNFIT, the manufacturer information: a 38-byte header (entry count, end
// address, the name of the maker whose entry was added last), one 16-bit
// start address per entry (from the table's start), then the entries: a
// 32-byte maker name, the 5-byte recording time of the entry, the maker's data.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/ByteOrder.h"

struct MakerEntry {
  static constexpr size_t kFixedSize = 37;
  std::array<uint8_t, 32> name{};
  std::array<uint8_t, 5> time{};
  std::vector<uint8_t> data;
  size_t Size() const { return kFixedSize + data.size(); }
};

class MakerTable {
 public:
  static constexpr size_t kHeaderSize = 38;
  static constexpr size_t kNameSize = 32;
  static constexpr char kOurName[] = "Quillotrex DVD-VR Format";
  static constexpr size_t kMaxEntriesForOurs = 5;

  std::array<uint8_t, kNameSize> lastName{};
  std::vector<uint16_t> entryAddresses;
  std::vector<MakerEntry> entries;

  size_t Size() const;
  // Entries run from their address to the next one's (the last to the
  // table's end address); one shorter than 37 bytes, or addresses out of
  // order or outside the table, are refused.
  bool Read(bytes::Reader& r);
  // False when an entry's start no longer fits its 16 bits.
  bool ComputeAddresses();
  void Write(bytes::Writer& w) const;
  // The entry of this system unless one is there or the table holds five.
  void AddOurEntry();
};
