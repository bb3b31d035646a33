/*
 * Parses and writes the movie file information, with the VOB table as an optional part: an absent
 * table is not the same as one without VOBs. After a change to the stream records or VOBs,
 * ComputeAddresses must run before Write, which copies the header and addresses as they stand.
 */
#include "dvdvr/MovieFileTable.h"

size_t MovieFileTable::Size() const {
  size_t size = kHeaderSize + kStiSize * stis.size();
  if (vobs) {
    size += 2 + 4 * vobs->records.size();
    for (const MovieVob& v : vobs->records) size += v.Size();
  }
  return size;
}

bool MovieFileTable::Read(bytes::Reader& r) {
  r.Bytes(header.data(), header.size());
  size_t s = header[kStiCountOffset];
  if (!r.ok() || !r.Has(s * kStiSize)) return false;
  stis.assign(s, Sti{});
  for (Sti& sti : stis) r.Bytes(sti.data(), sti.size());
  vobs.reset();
  if (header[kPresenceOffset] == 0) return r.ok();
  MovieVobTable table;
  size_t m = r.Be16();
  if (!r.ok() || !r.Has(4 * m)) return false;
  table.addresses.resize(m);
  for (uint32_t& a : table.addresses) a = r.Be32();
  table.records.resize(m);
  for (size_t i = 0; i < m; ++i) {
    // Records are found by their addresses, not by following one another. This check covers the
    // fixed part; the record's own Read reports a shortage after it.
    if (!r.HasAt(table.addresses[i], MovieVob::kGeneralSize)) return false;
    r.Seek(table.addresses[i]);
    if (!table.records[i].Read(r)) return false;
  }
  vobs = std::move(table);
  return r.ok();
}

void MovieFileTable::ComputeAddresses() {
  header[kPresenceOffset] = vobs ? 1 : 0;
  header[kStiCountOffset] = uint8_t(stis.size());
  bytes::PutBe32(header.data() + kEndAddressOffset, uint32_t(Size() - 1));
  if (!vobs) return;
  size_t m = vobs->records.size();
  vobs->addresses.resize(m);
  // With 1 stream record and 2 VOBs the first VOB record starts at 8 + 60 + 2 + 8 = 78.
  uint32_t at = uint32_t(kHeaderSize + kStiSize * stis.size() + 2 + 4 * m);
  for (size_t i = 0; i < m; ++i) {
    vobs->addresses[i] = at;
    at += uint32_t(vobs->records[i].Size());
  }
}

void MovieFileTable::Write(bytes::Writer& w) const {
  w.Bytes(header.data(), header.size());
  for (const Sti& sti : stis) w.Bytes(sti.data(), sti.size());
  if (!vobs) return;
  w.Be16(uint16_t(vobs->records.size()));
  for (uint32_t a : vobs->addresses) w.Be32(a);
  for (const MovieVob& v : vobs->records) v.Write(w);
}
