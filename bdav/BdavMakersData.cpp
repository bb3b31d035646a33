/*
 * Copies an opaque block out of a file and puts it back at the same offset; offset 0 means no
 * block.
 */
#include "bdav/BdavMakersData.h"

bool BdavMakersData::Read(const bytes::Reader& r, uint32_t start) {
  start_ = 0;
  bytes_.clear();
  if (start == 0) return true;
  if (!r.HasAt(start, 4)) return false;
  uint32_t length = bytes::GetBe32(r.Data() + start);
  // The length excludes its own field: 10 means 14 bytes.
  if (!r.HasAt(start, size_t(4) + length)) return false;
  bytes_.assign(r.Data() + start, r.Data() + start + 4 + length);
  start_ = start;
  return true;
}

void BdavMakersData::Write(bytes::Writer& w, size_t base) const {
  if (!start_) return;
  w.Seek(base + start_);
  w.Bytes(bytes_.data(), bytes_.size());
}
