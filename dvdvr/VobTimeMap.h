// TMAPI, the time map of one VOB: a 10-byte header (time-entry count, VOBU
// count, a 16-bit number, the VOB's first sector in VR_MOVIE.VRO), 7-byte
// time entries and 3-byte VOBU entries.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ByteOrder.h"

struct VrTimeEntry {
  static constexpr size_t kSize = 7;
  uint16_t vobuNumber = 0;  // 1-based
  uint8_t timeDifference = 0;  // video fields after the VOBU's start
  uint32_t address = 0;     // sectors from the VOB's first sector
  bool operator==(const VrTimeEntry& o) const {
    return vobuNumber == o.vobuNumber && timeDifference == o.timeDifference && address == o.address;
  }
};

struct VrVobuEntry {
  static constexpr size_t kSize = 3;
  static constexpr unsigned kSizeBits = 10;
  static constexpr uint16_t kSizeMask = 0x3FF;
  static constexpr uint16_t kDurationMask = 0x3F;
  uint8_t reference = 0;
  uint16_t value = 0;  // duration in fields << 10 | size in sectors

  unsigned Duration() const { return value >> kSizeBits; }
  unsigned Sectors() const { return value & kSizeMask; }
  static uint16_t Pack(unsigned fields, unsigned sectors) {
    return uint16_t((fields & kDurationMask) << kSizeBits | (sectors & kSizeMask));
  }
  bool operator==(const VrVobuEntry& o) const { return reference == o.reference && value == o.value; }
};

class VobTimeMap {
 public:
  static constexpr size_t kHeaderSize = 10;

  uint16_t field4 = 0;
  uint32_t vobAddress = 0;
  std::vector<VrTimeEntry> timeEntries;
  std::vector<VrVobuEntry> vobus;

  size_t Size() const {
    return kHeaderSize + VrTimeEntry::kSize * timeEntries.size() + VrVobuEntry::kSize * vobus.size();
  }
  // The VOB's length in sectors: the sum of its VOBU sizes.
  uint64_t SectorSum() const;
  bool Read(bytes::Reader& r);
  void Write(bytes::Writer& w) const;
};
