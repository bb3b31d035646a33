/*
 * Moves one VOB's time map between memory and its big-endian form, with the time entries ahead of
 * the VOBU entries both ways. The counts in the header come from the vectors on writing.
 */
#include "dvdvr/VobTimeMap.h"

uint64_t VobTimeMap::SectorSum() const {
  uint64_t sum = 0;
  for (const VrVobuEntry& e : vobus) sum += e.Sectors();
  return sum;
}

bool VobTimeMap::Read(bytes::Reader& r) {
  size_t t = r.Be16();
  size_t v = r.Be16();
  field4 = r.Be16();
  vobAddress = r.Be32();
  // Both counts are checked against the bytes left before they size a vector: 2 time entries and 3
  // VOBU entries need 2 * 7 + 3 * 3 = 23.
  if (!r.ok() || !r.Has(t * VrTimeEntry::kSize + v * VrVobuEntry::kSize)) return false;
  timeEntries.assign(t, VrTimeEntry{});
  for (VrTimeEntry& e : timeEntries) {
    e.vobuNumber = r.Be16();
    e.timeDifference = r.U8();
    e.address = r.Be32();
  }
  vobus.assign(v, VrVobuEntry{});
  for (VrVobuEntry& e : vobus) {
    e.reference = r.U8();
    e.value = r.Be16();
  }
  return r.ok();
}

void VobTimeMap::Write(bytes::Writer& w) const {
  w.Be16(uint16_t(timeEntries.size()));
  w.Be16(uint16_t(vobus.size()));
  w.Be16(field4);
  w.Be32(vobAddress);
  for (const VrTimeEntry& e : timeEntries) {
    w.Be16(e.vobuNumber);
    w.U8(e.timeDifference);
    w.Be32(e.address);
  }
  for (const VrVobuEntry& e : vobus) {
    w.U8(e.reference);
    w.Be16(e.value);
  }
}
