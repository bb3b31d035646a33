/*
 * Converts the title set's management table to and from its 2,048-byte disc form. Two tables pair
 * the offset of each numeric field with the member that holds it, so Write and Read share one
 * layout. Both work relative to the cursor's position on entry, copy the attribute area
 * separately, and on success leave the cursor just past the table.
 */
#include "dvdvideo/ifo/VtsiMat.h"

#include "dvdvideo/ifo/IfoLayout.h"

namespace {

using Word = ifo::HeaderField<VtsiMat, uint32_t>;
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
using Half = ifo::HeaderField<VtsiMat, uint16_t>;
constexpr Half kHalves[] = {{VtsiMat::kVersionAt, &VtsiMat::version}};

}  // namespace

bool VtsiMat::Write(bytes::Writer& w) const {
  const size_t base = w.Pos();
  if (!ifo::StartHeader(w, kSize, kIdentifier, kIdentifierSize)) return false;
  ifo::WriteFields(w, base, *this, kHalves);
  ifo::WriteFields(w, base, *this, kWords);
  w.Seek(base + kAttributesAt);
  w.Bytes(attributes.data(), attributes.size());
  w.Seek(base + kSize);
  return w.ok();
}

bool VtsiMat::Read(bytes::Reader& r) {
  const size_t base = r.Pos();
  if (!ifo::IsHeaderAt(r, kSize, kIdentifier, kIdentifierSize)) return false;
  // The fields go into a fresh table first, so a read that runs short leaves this object as it
  // was; it is replaced only once ok() has held.
  VtsiMat m;
  ifo::ReadFields(r, base, m, kHalves);
  ifo::ReadFields(r, base, m, kWords);
  r.Seek(base + kAttributesAt);
  r.Bytes(m.attributes.data(), m.attributes.size());
  r.Seek(base + kSize);
  if (!r.ok()) return false;
  *this = m;
  return true;
}
