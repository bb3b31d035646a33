/*
 * Builds, writes and reads the chapter pointers of one title set, kept as a list of byte offsets
 * (one a title) and one flat list of parts. Build fills both from a TitleDirectory, and Write and
 * Size run Build themselves, so neither needs an earlier call. Read fills the same lists from disc
 * bytes. The lookups then turn a title's offset into an index in the flat list, whichever way it
 * was filled.
 */
#include "dvdvideo/ifo/PartOfTitleTable.h"

#include <algorithm>

#include "dvdvideo/ifo/TitleDirectory.h"
#include "platform/ByteOrder.h"

// A set without titles succeeds but leaves the table empty; Length is then 0 and Write returns 0.
bool PartOfTitleTable::Build(TitleDirectory& d, uint32_t v, uint32_t maxPartsPerTitle) {
  offsets_.clear();
  parts_.clear();
  endAddress_ = 0;
  uint32_t n = d.GetTitleCountOfSet(v);
  if (n > kMaxParts) return false;
  for (uint32_t t = 1; t <= n; ++t) {
    // The directory counts parts by disc-wide title number, so the number within the set is
    // converted first.
    uint32_t g = d.GetTitleOfTitleSet(v, t);
    uint32_t count = std::min<uint32_t>(d.GetPartCount(g) & 0xFF, maxPartsPerTitle);
    // Taken before this title's parts are added, so it points at the first of them. Two titles
    // with 3 and 2 parts get 8 + 8 = 16 and 16 + 12 = 28.
    offsets_.push_back(uint32_t(kHeaderSize + 4 * n + 4 * parts_.size()));
    uint16_t pgc = uint16_t(n >= 2 ? t : d.GetTitleNumberInSet(1));
    for (uint32_t p = 1; p <= count; ++p) {
      // The limit applies to the whole set, not to one title. Clearing both lists keeps a
      // half-built table from being used.
      if (parts_.size() >= kMaxParts) {
        offsets_.clear();
        parts_.clear();
        return false;
      }
      parts_.push_back(Part{pgc, uint8_t(p)});
    }
  }
  // The address of the last byte, not the length: the example above has 36 bytes and gives 35.
  endAddress_ = n ? uint32_t(kHeaderSize + 4 * n + 4 * parts_.size() - 1) : 0;
  return true;
}

size_t PartOfTitleTable::Length() const {
  return offsets_.empty() ? 0 : kHeaderSize + 4 * offsets_.size() + 4 * parts_.size();
}

// Replaces whatever the object held, even when the buffer then proves too small.
size_t PartOfTitleTable::Write(uint8_t* buffer, size_t capacity, TitleDirectory* directory, uint32_t titleSet,
                               uint32_t maxPartsPerTitle) {
  if (!buffer || !directory || !Build(*directory, titleSet, maxPartsPerTitle)) return 0;
  size_t size = Length();
  if (size == 0 || capacity < size) return 0;
  bytes::Writer w(buffer, capacity);
  w.Be16(uint16_t(offsets_.size()));
  w.Be16(0);
  w.Be32(endAddress_);
  for (uint32_t off : offsets_) w.Be32(off);
  for (const Part& e : parts_) {
    w.Be16(e.pgc);
    w.U8(0);
    w.U8(e.program);
  }
  return w.ok() ? w.Pos() : 0;
}

size_t PartOfTitleTable::Size(TitleDirectory& directory, uint32_t titleSet, uint32_t maxPartsPerTitle) {
  PartOfTitleTable t;
  return t.Build(directory, titleSet, maxPartsPerTitle) ? t.Length() : 0;
}

// The old contents are dropped first, so a failed read leaves an empty table. The new lists are
// moved in only after every entry has been read.
bool PartOfTitleTable::Read(const uint8_t* buffer, size_t length) {
  offsets_.clear();
  parts_.clear();
  endAddress_ = 0;
  bytes::Reader r(buffer, length);
  uint32_t n = r.Be16();
  r.Skip(2);
  uint32_t end = r.Be32();
  size_t first = kHeaderSize + 4 * size_t(n);
  // The end address must lie inside the buffer, and the offset list must fit before it.
  if (!r.ok() || end >= length || first > size_t(end) + 1) return false;
  std::vector<uint32_t> offsets(n);
  for (uint32_t& off : offsets) {
    off = r.Be32();
    // Lists lie inside the table, on entry boundaries. A list that starts
    // before the one of the title before it gives that earlier title no
    // parts (see GetPartCountOfTitle), as players read such a table.
    if (off < first || off > end + 1u || (off - first) % 4 != 0) return false;
  }
  // The end address fixes the number of parts: (35 + 1 - 16) / 4 = 5. A remainder of less than one
  // entry is ignored.
  std::vector<Part> parts((size_t(end) + 1 - first) / 4);
  for (Part& e : parts) {
    e.pgc = r.Be16();
    r.Skip(1);
    e.program = r.U8();
  }
  if (!r.ok()) return false;
  offsets_ = std::move(offsets);
  parts_ = std::move(parts);
  endAddress_ = end;
  return true;
}

// Offset 28 with two titles gives (28 - 8 - 8) / 4 = 3, counted from 0. An unknown title also
// gives 0, so check the title before relying on the result.
uint32_t PartOfTitleTable::GetFirstPartIndex(uint32_t t) const {
  if (t < 1 || t > offsets_.size()) return 0;
  return uint32_t((offsets_[t - 1] - 4 * offsets_.size() - kHeaderSize) / 4);
}

uint32_t PartOfTitleTable::GetPartCountOfTitle(uint32_t t) const {
  if (t < 1 || t > offsets_.size()) return 0;
  // The last title has no following offset, so its list runs to the end of the table: (36 - 28) /
  // 4 = 2 parts.
  uint32_t next = t < offsets_.size() ? offsets_[t] : endAddress_ + 1;
  return next > offsets_[t - 1] ? (next - offsets_[t - 1]) / 4 : 0;
}

uint32_t PartOfTitleTable::GetPgcOfPart(uint32_t t, uint32_t p) const {
  if (p < 1 || p > GetPartCountOfTitle(t)) return 0;
  // Parts are 1-based and the list is 0-based: part 2 of title 2 is entry 3 + 2 - 1 = 4.
  size_t i = GetFirstPartIndex(t) + p - 1;
  return i < parts_.size() ? parts_[i].pgc : 0;
}

uint32_t PartOfTitleTable::GetProgramOfPart(uint32_t t, uint32_t p) const {
  if (p < 1 || p > GetPartCountOfTitle(t)) return 0;
  size_t i = GetFirstPartIndex(t) + p - 1;
  return i < parts_.size() ? parts_[i].program : 0;
}
