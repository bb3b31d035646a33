// The maker-private data block of INFO.BDAV and the playlist files: nothing
// here makes one; a block read from a file is carried as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ByteOrder.h"

class BdavMakersData {
 public:
  uint32_t Start() const { return start_; }
  // The file's bytes up to the block's end (0 without a block).
  size_t End() const { return start_ ? start_ + bytes_.size() : 0; }
  // The block at start (0: none), its length field included; false when it
  // runs past the file.
  bool Read(const bytes::Reader& r, uint32_t start);
  // At its start address, counted from base.
  void Write(bytes::Writer& w, size_t base) const;

 private:
  uint32_t start_ = 0;
  std::vector<uint8_t> bytes_;
};
