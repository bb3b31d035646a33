// M_VOBI, the information of one movie VOB: a 23-byte general part, the
// optional 12-byte and 16-byte parts the VOB type announces, and its time map.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "dvdvr/VobTimeMap.h"
#include "dvdvr/VrTimeStamp.h"
#include "platform/ByteOrder.h"

class MovieVob {
 public:
  static constexpr size_t kGeneralSize = 23;
  static constexpr size_t kSeamlessSize = 12;
  static constexpr size_t kGapSize = 16;
  static constexpr size_t kTypeOffset = 0;
  static constexpr size_t kRecordingTimeOffset = 2;
  static constexpr size_t kStreamNumberOffset = 8;
  static constexpr size_t kStartOffset = 9;
  static constexpr size_t kEndOffset = 15;
  static constexpr size_t kDroppedOffset = 21;  // 2 bytes written as 0
  static constexpr uint16_t kSeamlessBit = 0x80;
  static constexpr uint16_t kGapBits = 0x78;

  std::array<uint8_t, kGeneralSize> general{};
  std::optional<std::array<uint8_t, kSeamlessSize>> seamless;
  std::optional<std::array<uint8_t, kGapSize>> gap;
  VobTimeMap timeMap;

  uint16_t Type() const { return bytes::GetBe16(general.data() + kTypeOffset); }
  uint8_t StreamNumber() const { return general[kStreamNumberOffset]; }
  VrTimeStamp Stamp(size_t offset) const;
  void SetStamp(size_t offset, const VrTimeStamp& s);
  // The sector after the VOB: its address plus its VOBU sizes.
  uint64_t EndSector() const { return uint64_t(timeMap.vobAddress) + timeMap.SectorSum(); }

  size_t Size() const {
    return kGeneralSize + (seamless ? kSeamlessSize : 0) + (gap ? kGapSize : 0) + timeMap.Size();
  }
  bool Read(bytes::Reader& r);
  void Write(bytes::Writer& w) const;
};
