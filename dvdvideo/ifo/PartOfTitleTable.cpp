#include "dvdvideo/ifo/PartOfTitleTable.h"

#include <algorithm>

#include "dvdvideo/ifo/TitleDirectory.h"
#include "platform/ByteOrder.h"

bool PartOfTitleTable::Build(TitleDirectory& d, uint32_t v, uint32_t maxPartsPerTitle) {
  offsets_.clear();
  parts_.clear();
  endAddress_ = 0;
  uint32_t n = d.GetTitleCountOfSet(v);
  if (n > kMaxParts) return false;
  for (uint32_t t = 1; t <= n; ++t) {
    uint32_t g = d.GetTitleOfTitleSet(v, t);
    uint32_t count = std::min<uint32_t>(d.GetPartCount(g) & 0xFF, maxPartsPerTitle);
    offsets_.push_back(uint32_t(kHeaderSize + 4 * n + 4 * parts_.size()));
    uint16_t pgc = uint16_t(n >= 2 ? t : d.GetTitleNumberInSet(1));
    for (uint32_t p = 1; p <= count; ++p) {
      if (parts_.size() >= kMaxParts) {
        offsets_.clear();
        parts_.clear();
        return false;
      }
      parts_.push_back(Part{pgc, uint8_t(p)});
    }
  }
  endAddress_ = n ? uint32_t(kHeaderSize + 4 * n + 4 * parts_.size() - 1) : 0;
  return true;
}

size_t PartOfTitleTable::Length() const {
  return offsets_.empty() ? 0 : kHeaderSize + 4 * offsets_.size() + 4 * parts_.size();
}

size_t PartOfTitleTable::Write(uint8_t* buffer, size_t capacity, TitleDirectory* directory, uint32_t titleSet,
                               uint32_t maxPartsPerTitle) {
  if (!buffer || !directory || !Build(*directory, titleSet, maxPartsPerTitle)) return 0;
  size_t size = Length();
  if (size == 0 || capacity < size) return 0;
  bytes::PutBe16(buffer, uint16_t(offsets_.size()));
  bytes::PutBe16(buffer + 2, 0);
  bytes::PutBe32(buffer + 4, endAddress_);
  for (size_t i = 0; i < offsets_.size(); ++i) bytes::PutBe32(buffer + kHeaderSize + 4 * i, offsets_[i]);
  uint8_t* p = buffer + kHeaderSize + 4 * offsets_.size();
  for (const Part& e : parts_) {
    bytes::PutBe16(p, e.pgc);
    p[2] = 0;
    p[3] = e.program;
    p += 4;
  }
  return size;
}

size_t PartOfTitleTable::Size(TitleDirectory& directory, uint32_t titleSet, uint32_t maxPartsPerTitle) {
  PartOfTitleTable t;
  return t.Build(directory, titleSet, maxPartsPerTitle) ? t.Length() : 0;
}

bool PartOfTitleTable::Read(const uint8_t* buffer, size_t length) {
  offsets_.clear();
  parts_.clear();
  endAddress_ = 0;
  if (!buffer || length < kHeaderSize) return false;
  uint32_t n = bytes::GetBe16(buffer);
  uint32_t end = bytes::GetBe32(buffer + 4);
  size_t first = kHeaderSize + 4 * size_t(n);
  if (end >= length || first > size_t(end) + 1) return false;
  size_t entries = (size_t(end) + 1 - first) / 4;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t off = bytes::GetBe32(buffer + kHeaderSize + 4 * i);
    // Lists lie inside the table, on entry boundaries. A list that starts
    // before the one of the title before it gives that earlier title no
    // parts (see GetPartCountOfTitle), as players read such a table.
    if (off < first || off > end + 1u || (off - first) % 4 != 0) {
      offsets_.clear();
      return false;
    }
    offsets_.push_back(off);
  }
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* e = buffer + first + 4 * i;
    parts_.push_back(Part{bytes::GetBe16(e), e[3]});
  }
  endAddress_ = end;
  return true;
}

uint32_t PartOfTitleTable::GetFirstPartIndex(uint32_t t) const {
  if (t < 1 || t > offsets_.size()) return 0;
  return uint32_t((offsets_[t - 1] - 4 * offsets_.size() - kHeaderSize) / 4);
}

uint32_t PartOfTitleTable::GetPartCountOfTitle(uint32_t t) const {
  if (t < 1 || t > offsets_.size()) return 0;
  uint32_t next = t < offsets_.size() ? offsets_[t] : endAddress_ + 1;
  return next > offsets_[t - 1] ? (next - offsets_[t - 1]) / 4 : 0;
}

uint32_t PartOfTitleTable::GetPgcOfPart(uint32_t t, uint32_t p) const {
  if (p < 1 || p > GetPartCountOfTitle(t)) return 0;
  size_t i = GetFirstPartIndex(t) + p - 1;
  return i < parts_.size() ? parts_[i].pgc : 0;
}

uint32_t PartOfTitleTable::GetProgramOfPart(uint32_t t, uint32_t p) const {
  if (p < 1 || p > GetPartCountOfTitle(t)) return 0;
  size_t i = GetFirstPartIndex(t) + p - 1;
  return i < parts_.size() ? parts_[i].program : 0;
}
