#include "dvdvideo/ifo/VtsAttributeTable.h"

#include <cstring>

#include "dvdvideo/ifo/TitleDirectory.h"
#include "platform/ByteOrder.h"

bool VtsAttributeTable::Build(TitleDirectory& d) {
  areas_.clear();
  uint32_t n = d.GetTitleSetCount();
  if (n > kMaxSets) return false;
  areas_.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    areas_[i].fill(0);
    d.GetTitleSetAttributes(i + 1, areas_[i].data());
  }
  return true;
}

size_t VtsAttributeTable::Write(uint8_t* buffer, size_t capacity, TitleDirectory* directory) {
  if (!buffer || !directory || !Build(*directory) || capacity < Length()) return 0;
  size_t n = areas_.size();
  std::memset(buffer, 0, Length());
  bytes::PutBe16(buffer, uint16_t(n));
  bytes::PutBe32(buffer + 4, uint32_t(Length() - 1));
  for (size_t i = 0; i < n; ++i) {
    size_t off = kHeaderSize + 4 * n + kEntrySize * i;
    bytes::PutBe32(buffer + kHeaderSize + 4 * i, uint32_t(off));
    bytes::PutBe32(buffer + off, uint32_t(kEntrySize - 1));
    bytes::PutBe32(buffer + off + 4, 0);  // title-set category
    std::memcpy(buffer + off + 8, areas_[i].data(), kAreaSize);
  }
  return Length();
}

size_t VtsAttributeTable::Size(TitleDirectory& directory) {
  VtsAttributeTable t;
  return t.Build(directory) ? t.Length() : 0;
}

bool VtsAttributeTable::Read(const uint8_t* buffer, size_t length) {
  areas_.clear();
  if (!buffer || length < kHeaderSize) return false;
  uint32_t n = bytes::GetBe16(buffer);
  uint32_t end = bytes::GetBe32(buffer + 4);
  if (n > kMaxSets || end >= length || kHeaderSize + 4 * size_t(n) > size_t(end) + 1) return false;
  areas_.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t off = bytes::GetBe32(buffer + kHeaderSize + 4 * i);
    if (off < kHeaderSize + 4 * n || size_t(off) + kEntrySize > size_t(end) + 1) {
      areas_.clear();
      return false;
    }
    std::memcpy(areas_[i].data(), buffer + off + 8, kAreaSize);
  }
  return true;
}
