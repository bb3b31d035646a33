/*
 * Reads and writes one movie VOB record, whose length varies with its optional parts.
 */
#include "dvdvr/MovieVob.h"

VrTimeStamp MovieVob::Stamp(size_t offset) const {
  VrTimeStamp s;
  s.ptm = bytes::GetBe32(general.data() + offset);
  s.extension = bytes::GetBe16(general.data() + offset + 4);
  return s;
}

void MovieVob::SetStamp(size_t offset, const VrTimeStamp& s) {
  bytes::PutBe32(general.data() + offset, s.ptm);
  bytes::PutBe16(general.data() + offset + 4, s.extension);
}

bool MovieVob::Read(bytes::Reader& r) {
  r.Bytes(general.data(), general.size());
  // Cleared on reading, so a record taken from the disc is written back with zeros here.
  general[kDroppedOffset] = 0;
  general[kDroppedOffset + 1] = 0;
  seamless.reset();
  gap.reset();
  if (Type() & kSeamlessBit) {
    seamless.emplace();
    r.Bytes(seamless->data(), seamless->size());
  }
  if (Type() & kGapBits) {
    gap.emplace();
    r.Bytes(gap->data(), gap->size());
  }
  return r.ok() && timeMap.Read(r);
}

void MovieVob::Write(bytes::Writer& w) const {
  w.Bytes(general.data(), general.size());
  // The presence of the parts decides here, not the type, so the two must agree for the record to
  // read back correctly.
  if (seamless) w.Bytes(seamless->data(), seamless->size());
  if (gap) w.Bytes(gap->data(), gap->size());
  timeMap.Write(w);
}
