/*
 * Gathers each title set's attribute area from the directory and writes them behind a header and a
 * list of offsets, or reads such a table back. Build fills the areas that Length measures, so it
 * has to run before a size is taken.
 */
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
    // Title sets are numbered from 1, the areas from 0.
    d.GetTitleSetAttributes(i + 1, areas_[i].data());
  }
  return true;
}

size_t VtsAttributeTable::Write(uint8_t* buffer, size_t capacity, TitleDirectory* directory) {
  // The order matters: Length is only right once Build has run.
  if (!buffer || !directory || !Build(*directory) || capacity < Length()) return 0;
  size_t n = areas_.size();
  bytes::Writer w(buffer, capacity);
  w.Be16(uint16_t(n));
  w.Be16(0);
  w.Be32(uint32_t(Length() - 1));
  // Offsets count from the table's start: two sets give 16 and 792.
  for (size_t i = 0; i < n; ++i) w.Be32(uint32_t(kHeaderSize + 4 * n + kEntrySize * i));
  for (const auto& area : areas_) {
    w.Be32(uint32_t(kEntrySize - 1));
    w.Be32(0);  // title-set category
    w.Bytes(area.data(), kAreaSize);
  }
  return w.ok() ? w.Pos() : 0;
}

size_t VtsAttributeTable::Size(TitleDirectory& directory) {
  VtsAttributeTable t;
  return t.Build(directory) ? t.Length() : 0;
}

bool VtsAttributeTable::Read(const uint8_t* buffer, size_t length) {
  // Unlike the areas, which are replaced only on success, the old content is lost even when
  // reading fails.
  areas_.clear();
  bytes::Reader r(buffer, length);
  uint32_t n = r.Be16();
  r.Skip(2);
  uint32_t end = r.Be32();
  if (!r.ok() || n > kMaxSets || end >= length || kHeaderSize + 4 * size_t(n) > size_t(end) + 1) return false;
  decltype(areas_) areas(n);
  for (uint32_t i = 0; i < n; ++i) {
    r.Seek(kHeaderSize + 4 * size_t(i));
    uint32_t off = r.Be32();
    // An entry must lie behind the offset list and end within the table.
    if (!r.ok() || off < kHeaderSize + 4 * n || size_t(off) + kEntrySize > size_t(end) + 1) return false;
    r.Seek(size_t(off) + 8);
    if (!r.Bytes(areas[i].data(), kAreaSize)) return false;
  }
  areas_ = std::move(areas);
  return true;
}
