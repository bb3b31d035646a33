// RTR_VMGI, the 512-byte video manager information at the start of
// VR_MANGR.IFO ("DVD_RTR_VMG0"), held byte for byte as on the disc, with the
// play lists that follow it.
#pragma once

#include <array>
#include <cstdint>

#include "dvdvr/PlayListTable.h"
#include "platform/ByteOrder.h"

class VmgiPart {
 public:
  static constexpr size_t kSize = 512;
  static constexpr char kIdentifier[] = "DVD_RTR_VMG0";
  static constexpr size_t kIdentifierSize = 12;
  static constexpr size_t kFileEndOffset = 12;
  static constexpr size_t kVmgiEndOffset = 28;
  static constexpr size_t kVersionOffset = 32;
  static constexpr size_t kField64Offset = 64;
  static constexpr size_t kCharSetOffset = 67;
  static constexpr size_t kMarker1Offset = 68;
  static constexpr size_t kMarker2Offset = 83;
  static constexpr size_t kMarkerSize = 15;
  static constexpr size_t kMovieTableOffset = 256;
  static constexpr size_t kStillTableOffset = 260;
  static constexpr size_t kRecordingsOffset = 304;
  static constexpr size_t kUserChainsOffset = 308;
  static constexpr size_t kTextDataOffset = 352;
  static constexpr size_t kMakersOffset = 356;
  static constexpr uint32_t kNewCharSet = 18;

  std::array<uint8_t, kSize> block{};
  PlayListTable playLists;

  // The block of a new file: identifier, version 0x0010, 0x1000 at offset 64,
  // character-set code 18, marker records all 0xFF, the rest 0; no play list.
  static VmgiPart New();
  // Whether the first 13 bytes are the identifier and a zero byte (which
  // also refuses a file of 16 MiB or more: byte 12 tops its end address).
  static bool HasIdentifier(const uint8_t* data, size_t size);

  uint32_t Get32(size_t offset) const { return bytes::GetBe32(block.data() + offset); }
  void Set32(size_t offset, uint32_t v) { bytes::PutBe32(block.data() + offset, v); }
  uint32_t CharSet() const { return block[kCharSetOffset]; }
};
