/*
 * Reads and writes the play-list search pointers. ComputeAddresses must run before Write when
 * records were added or removed, since Write copies the header as it stands.
 */
#include "dvdvr/PlayListTable.h"

#include "dvdvr/VrText.h"

bool PlayListTable::Read(bytes::Reader& r) {
  r.Bytes(header.data(), header.size());
  size_t n = header[kCountOffset];
  if (!r.ok() || !r.Has(n * kRecordSize)) return false;
  records.assign(n, Record{});
  for (Record& rec : records) r.Bytes(rec.data(), rec.size());
  return r.ok();
}

void PlayListTable::ComputeAddresses() {
  header[kCountOffset] = uint8_t(records.size());
  // The end address is that of the last byte: 2 records give 8 + 292 - 1 = 299.
  bytes::PutBe32(header.data() + kEndAddressOffset, uint32_t(Size() - 1));
}

void PlayListTable::Write(bytes::Writer& w, uint32_t charSet, bool hasTextData) const {
  w.Bytes(header.data(), header.size());
  for (const Record& rec : records) {
    w.Bytes(rec.data(), kTextOffset);
    VrText::Write(w, rec.data() + kTextOffset, charSet);
    if (hasTextData) {
      w.Bytes(rec.data() + kItemTextOffset, 2);
    } else {
      w.Be16(0);
    }
    w.Bytes(rec.data() + kItemTextOffset + 2, kRecordSize - kItemTextOffset - 2);
  }
}
