/*
 * Keeps the VOBU start sectors of a title in two lists, one read from disc and one appended while
 * recording. Lookups work on one list at a time; Size and Write both go through Merged, so they
 * agree on the entry count. Merging takes the first and last new entries as the bounds of the
 * recorded stretch, so sectors must be added in ascending order.
 */
#include "dvdvideo/ifo/VobuAddressMap.h"

#include "platform/ByteOrder.h"

VobuAddressMap::VobuAddressMap() = default;

uint32_t VobuAddressMap::AddVobu(uint32_t sector) {
  if (new_.size() >= kMaxNew) return 0;
  // Room for a whole recording at the first VOBU, so appending never moves
  // the list; maps that are only read back never take it.
  if (new_.capacity() == 0) new_.reserve(kMaxNew);
  new_.push_back(sector);
  return uint32_t(new_.size());
}

uint32_t VobuAddressMap::GetNewVobu(uint32_t index) const {
  return index >= 1 && index <= new_.size() ? new_[index - 1] : 0;
}
uint32_t VobuAddressMap::GetExistingVobu(uint32_t index) const {
  return index >= 1 && index <= existing_.size() ? existing_[index - 1] : 0;
}

uint32_t VobuAddressMap::ReplaceVobu(uint32_t index, uint32_t sector) {
  // Answers kNone rather than 0, because 0 is a valid sector.
  if (index == 0 || index > new_.size()) return kNone;
  uint32_t old = new_[index - 1];
  new_[index - 1] = sector;
  return old;
}

namespace {
uint32_t IndexIn(const std::vector<uint32_t>& list, uint32_t sector) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == sector) return uint32_t(i + 1);
  return uint32_t(list.size() + 1);
}
}  // namespace

uint32_t VobuAddressMap::IndexOfExisting(uint32_t sector) const { return IndexIn(existing_, sector); }
uint32_t VobuAddressMap::IndexOfNew(uint32_t sector) const { return IndexIn(new_, sector); }

uint32_t VobuAddressMap::LastVobuInRange(uint32_t first, uint32_t last) const {
  bool inNew = false;
  // One new entry from first up to, but not including, last selects the new list for the whole
  // search.
  for (uint32_t e : new_)
    if (first <= e && e < last) {
      inNew = true;
      break;
    }
  const std::vector<uint32_t>& list = inNew ? new_ : existing_;
  if (list.empty()) return 0;
  size_t i = 0;
  while (i < list.size() && list[i] != first) ++i;
  // With no VOBU starting exactly at first, the list's last entry is the answer.
  if (i == list.size()) return list.back();
  while (i < list.size() && list[i] != kNone && list[i] <= last) ++i;
  return i > 0 ? list[i - 1] : 0;
}

// New entries replace the existing ones between their first and last sector: existing 0, 10, 22,
// 40 with new 20, 30 gives 0, 10, 20, 30, 40. Entries equal to kNone are dropped from the existing
// list.
std::vector<uint32_t> VobuAddressMap::Merged() const {
  std::vector<uint32_t> out;
  out.reserve(existing_.size() + new_.size());
  if (new_.empty()) {
    for (uint32_t e : existing_)
      if (e != kNone) out.push_back(e);
    return out;
  }
  uint32_t f = new_.front(), l = new_.back();
  size_t i = 0;
  for (; i < existing_.size(); ++i) {
    uint32_t e = existing_[i];
    if (e == kNone) continue;
    if (e >= f) break;
    out.push_back(e);
  }
  out.insert(out.end(), new_.begin(), new_.end());
  for (; i < existing_.size(); ++i)
    if (existing_[i] > l && existing_[i] < kNone) out.push_back(existing_[i]);
  return out;
}

size_t VobuAddressMap::Size() const { return 4 + 4 * Merged().size(); }

size_t VobuAddressMap::Write(uint8_t* buffer, size_t capacity) const {
  std::vector<uint32_t> all = Merged();
  size_t size = 4 + 4 * all.size();
  if (!buffer || capacity < size) return 0;
  bytes::Writer w(buffer, capacity);
  // The end address is that of the last byte: three entries take 16 bytes and store 15.
  w.Be32(uint32_t(size - 1));
  for (uint32_t sector : all) w.Be32(sector);
  return w.ok() ? w.Pos() : 0;
}

bool VobuAddressMap::Read(const uint8_t* buffer, size_t length) {
  bytes::Reader r(buffer, length);
  uint32_t end = r.Be32();
  // An end below 3 would make the subtraction below wrap; exactly 3 is an empty map.
  if (!r.ok() || end < 3 || end >= length) return false;
  std::vector<uint32_t> existing((end - 3) / 4);
  for (uint32_t& sector : existing) sector = r.Be32();
  if (!r.ok()) return false;
  existing_ = std::move(existing);
  return true;
}
