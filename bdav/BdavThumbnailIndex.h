// A thumbnail index (MENU.TIDX, MARK.TIDX): two tables of 12-byte entries
// naming the pictures of the matching data files (MENU.TDT1 / MENU.TDT2).
// An index without entries is its first 44 bytes alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bdav/BdavThumbnailRecord.h"
#include "platform/ByteOrder.h"

class BdavThumbnailIndex {
 public:
  static constexpr size_t kHeaderSize = 72;
  static constexpr size_t kEmptySize = 44;
  static constexpr size_t kEntrySize = 12;
  static constexpr uint16_t kWriterCode = 16;

  BdavThumbnailIndex() = default;
  BdavThumbnailIndex(std::vector<BdavThumbnailRecord> table1, std::vector<BdavThumbnailRecord> table2, uint16_t code);

  size_t Size() const;
  bool Write(bytes::Writer& w) const;
  // Refuses an index without entries.
  bool Read(bytes::Reader& r);

  const std::vector<BdavThumbnailRecord>& Table(int number) const { return number == 2 ? table2_ : table1_; }

 private:
  uint16_t code_ = 0;
  std::vector<BdavThumbnailRecord> table1_, table2_;
};
