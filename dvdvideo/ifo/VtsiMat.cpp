#include "dvdvideo/ifo/VtsiMat.h"

#include "dvdvideo/ifo/IfoLayout.h"

namespace {

// The 32-bit fields, each at its offset; Write and Read go through the same list.
struct Word {
  size_t at;
  uint32_t VtsiMat::*field;
};
constexpr Word kWords[] = {
    {VtsiMat::kLastSetSectorAt, &VtsiMat::lastSetSector},
    {VtsiMat::kLastVtsiSectorAt, &VtsiMat::lastVtsiSector},
    {VtsiMat::kEndAddressAt, &VtsiMat::endAddress},
    {VtsiMat::kMenuVobsAt, &VtsiMat::menuVobsSector},
    {VtsiMat::kTitleVobsAt, &VtsiMat::titleVobsSector},
    {VtsiMat::kPartOfTitleAt, &VtsiMat::partOfTitleSector},
    {VtsiMat::kTitlePgcsAt, &VtsiMat::titlePgcsSector},
    {VtsiMat::kMenuPgcUnitsAt, &VtsiMat::menuPgcUnitsSector},
    {VtsiMat::kTimeMapsAt, &VtsiMat::timeMapsSector},
    {VtsiMat::kMenuCellsAt, &VtsiMat::menuCellsSector},
    {VtsiMat::kMenuVobusAt, &VtsiMat::menuVobusSector},
    {VtsiMat::kTitleCellsAt, &VtsiMat::titleCellsSector},
    {VtsiMat::kTitleVobusAt, &VtsiMat::titleVobusSector},
};

}  // namespace

bool VtsiMat::Write(bytes::Writer& w) const {
  const size_t base = w.Pos();
  w.Fill(0, kSize);
  if (!w.ok()) return false;
  w.Seek(base + kIdentifierAt);
  w.Bytes(kIdentifier, kIdentifierSize);
  w.Seek(base + kVersionAt);
  w.Be16(version);
  for (const Word& word : kWords) {
    w.Seek(base + word.at);
    w.Be32(this->*word.field);
  }
  w.Seek(base + kAttributesAt);
  w.Bytes(attributes.data(), attributes.size());
  w.Seek(base + kSize);
  return w.ok();
}

bool VtsiMat::Read(bytes::Reader& r) {
  const size_t base = r.Pos();
  if (!r.Has(kSize) || !ifo::TagEquals(r.Data() + base, kIdentifierSize, kIdentifier, kIdentifierSize)) return false;
  VtsiMat m;
  r.Seek(base + kVersionAt);
  m.version = r.Be16();
  for (const Word& word : kWords) {
    r.Seek(base + word.at);
    m.*word.field = r.Be32();
  }
  r.Seek(base + kAttributesAt);
  r.Bytes(m.attributes.data(), m.attributes.size());
  r.Seek(base + kSize);
  if (!r.ok()) return false;
  *this = m;
  return true;
}
