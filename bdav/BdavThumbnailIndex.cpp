/*
 * Converts a thumbnail index between its byte layout and two in-memory tables. The first 44 bytes
 * end in a length field; counts and a code follow within the 72-byte header, then the entries of
 * table 1 and those of table 2. Size tells how many bytes Write produces, and Read parses into
 * locals so that a refused index leaves the object as it was.
 */
#include "bdav/BdavThumbnailIndex.h"

#include <cstring>

namespace {
constexpr char kType[] = "TIDX";
constexpr char kVersion[] = "0100";

void WriteEntry(bytes::Writer& w, const BdavThumbnailRecord& e) {
  w.Be16(e.firstNumber);
  w.Be16(e.secondNumber);
  w.Be32(e.dataSize);
  w.Be16(e.width);
  w.Be16(e.height);
}

BdavThumbnailRecord ReadEntry(bytes::Reader& r) {
  BdavThumbnailRecord e;
  e.firstNumber = r.Be16();
  e.secondNumber = r.Be16();
  e.dataSize = r.Be32();
  e.width = r.Be16();
  e.height = r.Be16();
  return e;
}
}  // namespace

BdavThumbnailIndex::BdavThumbnailIndex(std::vector<BdavThumbnailRecord> table1,
                                       std::vector<BdavThumbnailRecord> table2, uint16_t code)
    : code_(code), table1_(std::move(table1)), table2_(std::move(table2)) {}

size_t BdavThumbnailIndex::Size() const {
  size_t n = table1_.size() + table2_.size();
  return n ? kHeaderSize + kEntrySize * n : kEmptySize;
}

bool BdavThumbnailIndex::Write(bytes::Writer& w) const {
  size_t n = table1_.size() + table2_.size();
  w.Bytes(kType, 4);
  w.Bytes(kVersion, 4);
  w.Skip(32);
  // The length covers what follows this field: 28 more header bytes (72 - 44) and the entries.
  // Three entries give 3 * 12 + 28 = 64, for 108 bytes in all.
  w.Be32(n ? uint32_t(n * kEntrySize + 28) : 0);
  if (!n) return w.ok();
  uint16_t m = uint16_t(table1_.size()), k = uint16_t(table2_.size());
  // Each count is stored twice; Read takes the first of a pair and skips the second.
  w.Be16(m);
  w.Be16(m);
  w.Be16(k);
  w.Be16(k);
  w.Be16(code_);
  w.Skip(18);
  for (const BdavThumbnailRecord& e : table1_) WriteEntry(w, e);
  for (const BdavThumbnailRecord& e : table2_) WriteEntry(w, e);
  return w.ok();
}

bool BdavThumbnailIndex::Read(bytes::Reader& r) {
  if (r.Size() < kHeaderSize) return false;
  char type[4];
  r.Seek(0);
  r.Bytes(type, 4);
  if (std::memcmp(type, kType, 4) != 0) return false;
  r.Seek(44);
  uint16_t m = r.Be16();
  r.Skip(2);
  uint16_t k = r.Be16();
  r.Skip(2);
  uint16_t code = r.Be16();
  if (m == 0 && k == 0) return false;
  if (!r.HasAt(kHeaderSize, kEntrySize * (size_t(m) + k))) return false;
  r.Seek(kHeaderSize);
  std::vector<BdavThumbnailRecord> t1, t2;
  for (uint16_t i = 0; i < m; ++i) t1.push_back(ReadEntry(r));
  for (uint16_t i = 0; i < k; ++i) t2.push_back(ReadEntry(r));
  if (!r.ok()) return false;
  code_ = code;
  table1_ = std::move(t1);
  table2_ = std::move(t2);
  return true;
}
