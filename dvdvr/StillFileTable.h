// S_AVFIT, the still AV file information: an 8-byte header (bytes 0 and 1
// whether S_VOGI and S_AAGI follow, byte 2 the stream-record count, byte 3
// the length of the list of 16-bit numbers), the 54-byte S_VOB_STI records,
// the still groups S_VOGI, the list, and the audio groups S_AAGI. The system
// records no stills: these tables only have to survive a read and a write.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ByteOrder.h"

struct StillGroup {
  static constexpr size_t kHeaderSize = 18;
  std::array<uint8_t, kHeaderSize> header{};  // byte 0: the entry count
  std::vector<std::vector<uint8_t>> entries;  // each as long as its form

  // A still entry's length by its form (bits 7-6 of its type byte).
  static size_t EntrySize(uint8_t type);
  size_t Size() const;
};

struct StillAudioGroup {
  static constexpr size_t kHeaderSize = 6;
  static constexpr size_t kEntrySize = 5;
  std::array<uint8_t, kHeaderSize> header{};  // byte 0: the entry count
  std::vector<std::array<uint8_t, kEntrySize>> entries;
  size_t Size() const { return kHeaderSize + kEntrySize * entries.size(); }
};

class StillFileTable {
 public:
  static constexpr size_t kHeaderSize = 8;
  static constexpr size_t kStiSize = 54;
  static constexpr size_t kGroupsPresentOffset = 0;
  static constexpr size_t kAudioPresentOffset = 1;
  static constexpr size_t kStiCountOffset = 2;
  static constexpr size_t kListCountOffset = 3;
  static constexpr size_t kEndAddressOffset = 4;
  static constexpr size_t kStiDroppedOffset = 4;  // third 16-bit number, written as 0

  using Sti = std::array<uint8_t, kStiSize>;

  std::array<uint8_t, kHeaderSize> header{};
  std::vector<Sti> stis;
  std::optional<std::vector<StillGroup>> groups;
  std::vector<uint16_t> list;
  std::optional<std::vector<StillAudioGroup>> audio;

  static unsigned TvSystemBits(const Sti& sti) { return (sti[0] >> 4) & 3; }

  size_t Size() const;
  bool Read(bytes::Reader& r);
  void ComputeAddresses();
  void Write(bytes::Writer& w) const;

 private:
  bool ReadGroups(bytes::Reader& r);
  bool ReadAudio(bytes::Reader& r);
  uint32_t GroupsStart() const { return uint32_t(kHeaderSize + kStiSize * stis.size()); }
  uint32_t AudioStart() const;
};
