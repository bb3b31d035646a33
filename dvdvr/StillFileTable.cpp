/*
 * Turns the still file table into vectors and writes it back closely packed. Read takes the
 * header, the fixed-size records, the groups, the list and the audio groups in that order and
 * finds each group through its stored address. Those addresses are not kept: Write works new ones
 * out from the sizes of what is held. ComputeAddresses must run before Write once a vector has
 * changed, because Write copies the counts, flags and end address from the headers as they stand.
 */
#include "dvdvr/StillFileTable.h"

// The shift leaves 0 to 3, so the index stays inside the table; a type byte of 0x80 gives 2 and so
// a 5-byte entry.
size_t StillGroup::EntrySize(uint8_t type) {
  static constexpr size_t kSizes[4] = {2, 6, 5, 9};
  return kSizes[type >> 6];
}

size_t StillGroup::Size() const {
  size_t size = kHeaderSize;
  for (const auto& e : entries) size += e.size();
  return size;
}

size_t StillFileTable::Size() const {
  size_t size = kHeaderSize + kStiSize * stis.size() + 2 * list.size();
  if (groups) {
    // The 2 is the 16-bit group count and the 4 one 32-bit address per group, the same sum
    // WriteGroups uses for its first address.
    size += 2 + 4 * groups->size();
    for (const StillGroup& g : *groups) size += g.Size();
  }
  if (audio) {
    size += 2 + 4 * audio->size();
    for (const StillAudioGroup& a : *audio) size += a.Size();
  }
  return size;
}

// Adds up all that Write puts out ahead of the audio groups, so a change in Write's order or sizes
// has to be made here and in Size() too.
uint32_t StillFileTable::AudioStart() const {
  size_t at = GroupsStart() + 2 * list.size();
  if (groups) {
    at += 2 + 4 * groups->size();
    for (const StillGroup& g : *groups) at += g.Size();
  }
  return uint32_t(at);
}

bool StillFileTable::Read(bytes::Reader& r) {
  r.Bytes(header.data(), header.size());
  size_t s = header[kStiCountOffset];
  if (!r.ok() || !r.Has(s * kStiSize)) return false;
  stis.assign(s, Sti{});
  for (Sti& sti : stis) {
    r.Bytes(sti.data(), sti.size());
    // Write copies the records unchanged, so the zero it must put out is set here.
    sti[kStiDroppedOffset] = 0;
    sti[kStiDroppedOffset + 1] = 0;
  }
  // Drops what an earlier Read left, since a flag of 0 skips the reading below.
  groups.reset();
  audio.reset();
  if (header[kGroupsPresentOffset] != 0 && !ReadGroups(r)) return false;
  size_t u = header[kListCountOffset];
  if (!r.Has(2 * u)) return false;
  list.assign(u, 0);
  for (uint16_t& v : list) v = r.Be16();
  if (header[kAudioPresentOffset] != 0 && !ReadAudio(r)) return false;
  return r.ok();
}

// The list of 16-bit numbers follows the last group; the reader is left there.
bool StillFileTable::ReadGroups(bytes::Reader& r) {
  size_t g = r.Be16();
  if (!r.ok() || !r.Has(4 * g)) return false;
  std::vector<uint32_t> addresses(g);
  for (uint32_t& a : addresses) a = r.Be32();
  // Starts behind the address list, which is where the reader must stand when there are no groups.
  // Groups may be stored in any order, so the furthest end is kept rather than that of the last
  // one read.
  size_t end = r.Pos();
  std::vector<StillGroup> read(g);
  for (size_t i = 0; i < g; ++i) {
    if (!r.HasAt(addresses[i], StillGroup::kHeaderSize)) return false;
    r.Seek(addresses[i]);
    StillGroup& group = read[i];
    r.Bytes(group.header.data(), group.header.size());
    group.entries.resize(group.header[0]);
    for (auto& e : group.entries) {
      if (!r.Has(1)) return false;
      // The type byte is looked at by position because it belongs to the entry and is copied with
      // it below.
      size_t n = StillGroup::EntrySize(r.U8At(r.Pos()));
      if (!r.Has(n)) return false;
      e.resize(n);
      r.Bytes(e.data(), n);
    }
    if (r.Pos() > end) end = r.Pos();
  }
  groups = std::move(read);
  r.Seek(end);
  return r.ok();
}

bool StillFileTable::ReadAudio(bytes::Reader& r) {
  size_t a = r.Be16();
  if (!r.ok() || !r.Has(4 * a)) return false;
  std::vector<uint32_t> addresses(a);
  for (uint32_t& v : addresses) v = r.Be32();
  std::vector<StillAudioGroup> read(a);
  for (size_t i = 0; i < a; ++i) {
    if (!r.HasAt(addresses[i], StillAudioGroup::kHeaderSize)) return false;
    r.Seek(addresses[i]);
    StillAudioGroup& group = read[i];
    r.Bytes(group.header.data(), group.header.size());
    size_t k = group.header[0];
    if (!r.Has(k * StillAudioGroup::kEntrySize)) return false;
    group.entries.resize(k);
    for (auto& e : group.entries) r.Bytes(e.data(), e.size());
  }
  audio = std::move(read);
  return r.ok();
}

void StillFileTable::ComputeAddresses() {
  header[kGroupsPresentOffset] = groups ? 1 : 0;
  header[kAudioPresentOffset] = audio ? 1 : 0;
  header[kStiCountOffset] = uint8_t(stis.size());
  header[kListCountOffset] = uint8_t(list.size());
  // The end address is the offset of the last byte, hence the 1 taken off: a table with nothing
  // but its header is 8 bytes long and gets 7.
  bytes::PutBe32(header.data() + kEndAddressOffset, uint32_t(Size() - 1));
  if (groups) {
    for (StillGroup& g : *groups) g.header[0] = uint8_t(g.entries.size());
  }
  if (audio) {
    for (StillAudioGroup& a : *audio) a.header[0] = uint8_t(a.entries.size());
  }
}

namespace {

// A count, one start address per group (from the table's start, packed from
// `start` on), then the groups: their header and entries.
template <class Group>
void WriteGroups(bytes::Writer& w, const std::vector<Group>& groups, uint32_t start) {
  w.Be16(uint16_t(groups.size()));
  // With start 62 and two groups, the first address is 62 + 2 + 8 = 72; if that group takes 24
  // bytes, the second is at 96.
  uint32_t at = start + 2 + 4 * uint32_t(groups.size());
  for (const Group& g : groups) {
    w.Be32(at);
    at += uint32_t(g.Size());
  }
  for (const Group& g : groups) {
    w.Bytes(g.header.data(), g.header.size());
    for (const auto& e : g.entries) w.Bytes(e.data(), e.size());
  }
}

}  // namespace

void StillFileTable::Write(bytes::Writer& w) const {
  w.Bytes(header.data(), header.size());
  for (const Sti& sti : stis) w.Bytes(sti.data(), sti.size());
  if (groups) WriteGroups(w, *groups, GroupsStart());
  for (uint16_t v : list) w.Be16(v);
  if (audio) WriteGroups(w, *audio, AudioStart());
}
