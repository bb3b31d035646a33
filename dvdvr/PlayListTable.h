// PL_SRPT, the play-list search pointers: an 8-byte header (byte 3 the count)
// and 146-byte PL_SRP records. It lies at byte 512 of VR_MANGR.IFO.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/ByteOrder.h"

class PlayListTable {
 public:
  static constexpr size_t kHeaderSize = 8;
  static constexpr size_t kRecordSize = 146;
  static constexpr size_t kCountOffset = 3;
  static constexpr size_t kEndAddressOffset = 4;
  // Inside a PL_SRP.
  static constexpr size_t kChainNumberOffset = 2;
  static constexpr size_t kTextOffset = 8;
  static constexpr size_t kItemTextOffset = 136;

  using Record = std::array<uint8_t, kRecordSize>;

  std::array<uint8_t, kHeaderSize> header{};
  std::vector<Record> records;

  size_t Count() const { return records.size(); }
  size_t Size() const { return kHeaderSize + kRecordSize * records.size(); }
  bool Read(bytes::Reader& r);
  // Sets the count and the end address from the records.
  void ComputeAddresses();
  // Applies the text rule; the item-text number is written as 0 without
  // text data.
  void Write(bytes::Writer& w, uint32_t charSet, bool hasTextData) const;
};
