/*
 * Parses and writes the manufacturer table and adds this system's entry to it. Write emits the
 * stored addresses, so ComputeAddresses must run after a change to the entries, as it does in
 * AddOurEntry.
 */
#include "dvdvr/MakerTable.h"

#include <cstring>

#include "dvdvr/VrText.h"

size_t MakerTable::Size() const {
  size_t size = kHeaderSize + 2 * entries.size();
  for (const MakerEntry& e : entries) size += e.Size();
  return size;
}

bool MakerTable::Read(bytes::Reader& r) {
  size_t n = r.Be16();
  uint32_t end = r.Be32();
  r.Bytes(lastName.data(), lastName.size());
  if (!r.ok() || !r.Has(2 * n)) return false;
  entryAddresses.assign(n, 0);
  for (uint16_t& a : entryAddresses) a = r.Be16();
  // The end address is that of the table's last byte; the 64-bit sum keeps 0xFFFFFFFF from
  // wrapping to 0 before the comparison with the data's size.
  if (n > 0 && (uint64_t(end) + 1 > r.Size() || end + 1 < entryAddresses[n - 1])) return false;
  entries.assign(n, MakerEntry{});
  for (size_t i = 0; i < n; ++i) {
    size_t from = entryAddresses[i];
    size_t to = i + 1 < n ? entryAddresses[i + 1] : size_t(end) + 1;
    // An entry may not start inside the header or the address list: with 2 entries, a start below
    // 42 is refused.
    if (from < kHeaderSize + 2 * n || to < from || to - from < MakerEntry::kFixedSize || !r.HasAt(from, to - from)) {
      return false;
    }
    // A reader over the entry's own bytes makes Remaining the length of the maker's data, which
    // may be 0.
    bytes::Reader e(r.Data() + from, to - from);
    MakerEntry& entry = entries[i];
    e.Bytes(entry.name.data(), entry.name.size());
    e.Bytes(entry.time.data(), entry.time.size());
    entry.data.resize(e.Remaining());
    if (!entry.data.empty()) e.Bytes(entry.data.data(), entry.data.size());
  }
  return true;
}

bool MakerTable::ComputeAddresses() {
  entryAddresses.resize(entries.size());
  size_t at = kHeaderSize + 2 * entries.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (at > 0xFFFF) return false;
    entryAddresses[i] = uint16_t(at);
    at += entries[i].Size();
  }
  return true;
}

void MakerTable::Write(bytes::Writer& w) const {
  w.Be16(uint16_t(entries.size()));
  w.Be32(uint32_t(Size() - 1));
  w.Bytes(lastName.data(), lastName.size());
  for (uint16_t a : entryAddresses) w.Be16(a);
  for (const MakerEntry& e : entries) {
    w.Bytes(e.name.data(), e.name.size());
    w.Bytes(e.time.data(), e.time.size());
    if (!e.data.empty()) w.Bytes(e.data.data(), e.data.size());
  }
}

void MakerTable::AddOurEntry() {
  std::array<uint8_t, kNameSize> ours{};
  std::memcpy(ours.data(), kOurName, sizeof kOurName - 1);
  if (entries.size() >= kMaxEntriesForOurs) return;
  // Names are compared over all 32 bytes, zero padding included. An entry already there keeps its
  // time, and lastName stays as it was.
  for (const MakerEntry& e : entries) {
    if (e.name == ours) return;
  }
  MakerEntry entry;
  entry.name = ours;
  VrText::PutNow(entry.time.data());
  entries.push_back(entry);
  lastName = ours;
  ComputeAddresses();
}
