// TXTDT_MG, the text data: an 8-byte header (two copied bytes, the item
// count, a copied end address), one pointer per item (16-bit start from the
// table's start, 16-bit length), then the items, each a run of fields of a
// 1-byte identifier, a 1-byte length L and L bytes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/ByteOrder.h"

struct TextField {
  uint8_t identifier = 0;
  std::vector<uint8_t> data;
};

struct TextItem {
  uint16_t start = 0;
  uint16_t length = 0;
  std::vector<TextField> fields;
};

class TextDataTable {
 public:
  static constexpr size_t kHeaderSize = 8;

  uint8_t header0 = 0, header1 = 0;
  uint32_t endAddress = 0;  // copied
  std::vector<TextItem> items;

  size_t Size() const;
  // Refuses an item outside the table's bytes or fields that overrun it.
  bool Read(bytes::Reader& r);
  // Item pointers packed after the pointer list; false when an item's start
  // or length no longer fits its 16 bits.
  bool ComputeAddresses();
  void Write(bytes::Writer& w) const;
};
