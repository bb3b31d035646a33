// Constants and small helpers shared by the DVD-Video navigation tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ByteOrder.h"

namespace ifo {

// A big-endian field of a header table: its offset from the table's first
// byte and the member that holds it. A table lists its fields once and both
// writes and reads them through the list.
template <class Table, class Value>
struct HeaderField {
  size_t at;
  Value Table::*member;
};

template <class Table, size_t N>
void WriteFields(bytes::Writer& w, size_t base, const Table& table, const HeaderField<Table, uint16_t> (&fields)[N]) {
  for (const auto& f : fields) {
    w.Seek(base + f.at);
    w.Be16(table.*f.member);
  }
}
template <class Table, size_t N>
void WriteFields(bytes::Writer& w, size_t base, const Table& table, const HeaderField<Table, uint32_t> (&fields)[N]) {
  for (const auto& f : fields) {
    w.Seek(base + f.at);
    w.Be32(table.*f.member);
  }
}
template <class Table, size_t N>
void ReadFields(bytes::Reader& r, size_t base, Table& table, const HeaderField<Table, uint16_t> (&fields)[N]) {
  for (const auto& f : fields) {
    r.Seek(base + f.at);
    table.*f.member = r.Be16();
  }
}
template <class Table, size_t N>
void ReadFields(bytes::Reader& r, size_t base, Table& table, const HeaderField<Table, uint32_t> (&fields)[N]) {
  for (const auto& f : fields) {
    r.Seek(base + f.at);
    table.*f.member = r.Be32();
  }
}

constexpr uint32_t kSectorSize = 2048;
// Sectors that a table of the given length needs (0 takes none).
constexpr uint32_t SectorsFor(size_t bytes) { return uint32_t((bytes + kSectorSize - 1) / kSectorSize); }

// Limits of the formats: counts of a program chain are bytes, a chain holds
// 128 commands in all, a title set at most 99 programs a chain in these
// writers' use and 99 title sets a disc.
constexpr uint32_t kMaxPrograms = 99;
constexpr uint32_t kMaxChainPrograms = 255;
constexpr uint32_t kMaxCells = 255;
constexpr uint32_t kMaxCommands = 128;
constexpr uint32_t kMaxTitleSets = 99;
constexpr uint32_t kCommandSize = 8;

// Copies a built table into a caller's buffer; 0 when it does not fit.
inline size_t CopyOut(const std::vector<uint8_t>& table, uint8_t* buffer, size_t capacity) {
  if (!buffer || table.size() > capacity) return 0;
  for (size_t i = 0; i < table.size(); ++i) buffer[i] = table[i];
  return table.size();
}

// Case-insensitive comparison of the first n characters (identifiers).
inline bool TagEquals(const uint8_t* data, size_t length, const char* tag, size_t n) {
  if (!data || length < n) return false;
  for (size_t i = 0; i < n; ++i) {
    uint8_t a = data[i], b = uint8_t(tag[i]);
    if (a >= 'a' && a <= 'z') a = uint8_t(a - 32);
    if (b >= 'a' && b <= 'z') b = uint8_t(b - 32);
    if (a != b) return false;
  }
  return true;
}

// Clears a header table of `size` bytes at the cursor and writes its
// identifier there; false when the table does not fit.
inline bool StartHeader(bytes::Writer& w, size_t size, const char* identifier, size_t identifierSize) {
  const size_t base = w.Pos();
  w.Fill(0, size);
  if (!w.ok()) return false;
  w.Seek(base);
  w.Bytes(identifier, identifierSize);
  return w.ok();
}
// Whether a header table of `size` bytes with this identifier (any case)
// begins at the cursor.
inline bool IsHeaderAt(const bytes::Reader& r, size_t size, const char* identifier, size_t identifierSize) {
  return r.Has(size) && TagEquals(r.Data() + r.Pos(), size, identifier, identifierSize);
}

}  // namespace ifo
