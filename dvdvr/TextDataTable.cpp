/*
 * Splits the text data into items and their fields and writes them back. Read follows each item's
 * pointer, while Write puts the items out one behind the other in vector order, so
 * ComputeAddresses has to succeed before Write whenever items or fields have changed. The end
 * address takes no part in this and goes out as it was read.
 */
#include "dvdvr/TextDataTable.h"

size_t TextDataTable::Size() const {
  size_t size = kHeaderSize + 4 * items.size();
  for (const TextItem& item : items) {
    for (const TextField& f : item.fields) size += 2 + f.data.size();
  }
  return size;
}

bool TextDataTable::Read(bytes::Reader& r) {
  header0 = r.U8();
  header1 = r.U8();
  size_t n = r.Be16();
  endAddress = r.Be32();
  if (!r.ok() || !r.Has(4 * n)) return false;
  items.assign(n, TextItem{});
  for (TextItem& item : items) {
    item.start = r.Be16();
    item.length = r.Be16();
  }
  for (TextItem& item : items) {
    if (!r.HasAt(item.start, item.length)) return false;
    // A reader of its own, limited to the item's length, keeps a field from running on into the
    // next item.
    bytes::Reader fields(r.Data() + item.start, item.length);
    while (fields.Remaining() > 0) {
      TextField f;
      f.identifier = fields.U8();
      size_t length = fields.U8();
      if (!fields.ok() || !fields.Has(length)) return false;
      f.data.resize(length);
      if (length > 0) fields.Bytes(f.data.data(), length);
      item.fields.push_back(std::move(f));
    }
  }
  return r.ok();
}

bool TextDataTable::ComputeAddresses() {
  size_t at = kHeaderSize + 4 * items.size();
  for (TextItem& item : items) {
    size_t length = 0;
    for (const TextField& f : item.fields) length += 2 + f.data.size();
    // With two items the first starts at 8 + 8 = 16; one field of 5 data bytes gives it length 7,
    // so the second starts at 23.
    if (at > 0xFFFF || length > 0xFFFF) return false;
    item.start = uint16_t(at);
    item.length = uint16_t(length);
    at += length;
  }
  return true;
}

void TextDataTable::Write(bytes::Writer& w) const {
  w.U8(header0);
  w.U8(header1);
  w.Be16(uint16_t(items.size()));
  w.Be32(endAddress);
  for (const TextItem& item : items) {
    w.Be16(item.start);
    w.Be16(item.length);
  }
  for (const TextItem& item : items) {
    for (const TextField& f : item.fields) {
      w.U8(f.identifier);
      w.U8(uint8_t(f.data.size()));
      if (!f.data.empty()) w.Bytes(f.data.data(), f.data.size());
    }
  }
}
