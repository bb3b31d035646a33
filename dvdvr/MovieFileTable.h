// M_AVFIT, the movie AV file information: an 8-byte header (byte 2 whether
// M_AVFI follows, byte 3 the stream-record count), the 60-byte M_VOB_STI
// stream records, then M_AVFI: a VOB count, one start address per VOB (from
// the start of M_AVFIT) and the M_VOBI records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "dvdvr/MovieVob.h"
#include "platform/ByteOrder.h"

struct MovieVobTable {
  std::vector<uint32_t> addresses;
  std::vector<MovieVob> records;
};

class MovieFileTable {
 public:
  static constexpr size_t kHeaderSize = 8;
  static constexpr size_t kStiSize = 60;
  static constexpr size_t kPresenceOffset = 2;
  static constexpr size_t kStiCountOffset = 3;
  static constexpr size_t kEndAddressOffset = 4;
  // Inside an M_VOB_STI.
  static constexpr size_t kStiVideoOffset = 0;
  static constexpr size_t kStiAudioCountOffset = 2;
  static constexpr size_t kStiAudio0Offset = 4;
  static constexpr size_t kStiAudio1Offset = 7;
  static constexpr size_t kAudioAttributeSize = 3;

  using Sti = std::array<uint8_t, kStiSize>;

  std::array<uint8_t, kHeaderSize> header{};
  std::vector<Sti> stis;
  std::optional<MovieVobTable> vobs;

  // Bits 13-12 of a stream record's video attribute: 0 for 525 lines.
  static unsigned TvSystemBits(const Sti& sti) { return (sti[kStiVideoOffset] >> 4) & 3; }

  size_t Size() const;
  bool Read(bytes::Reader& r);
  // Header bytes, the end address and the packed VOB start addresses.
  void ComputeAddresses();
  void Write(bytes::Writer& w) const;
};
