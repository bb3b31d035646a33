/*
 * Converts the VMGI_MAT block between its bytes and an object. Two tables pair the 32-bit and
 * 16-bit fields with their offsets, and Write and Read both walk them, so a field added there is
 * handled in both directions. Single bytes and the provider text are placed by hand in each. All
 * offsets count from the cursor's position on entry.
 */
#include "dvdvideo/ifo/VmgiMat.h"

#include <algorithm>

#include "dvdvideo/ifo/IfoLayout.h"

namespace {

using Word = ifo::HeaderField<VmgiMat, uint32_t>;
constexpr Word kWords[] = {
    {VmgiMat::kLastVmgSectorAt, &VmgiMat::lastVmgSector},
    {VmgiMat::kLastVmgiSectorAt, &VmgiMat::lastVmgiSector},
    {VmgiMat::kEndAddressAt, &VmgiMat::endAddress},
    {VmgiMat::kFirstPlayAt, &VmgiMat::firstPlay},
    {VmgiMat::kMenuVobsAt, &VmgiMat::menuVobsSector},
    {VmgiMat::kTitleSearchAt, &VmgiMat::titleSearchSector},
    {VmgiMat::kMenuPgcUnitsAt, &VmgiMat::menuPgcUnitsSector},
    {VmgiMat::kVtsAttributesAt, &VmgiMat::vtsAttributesSector},
    {VmgiMat::kMenuCellsAt, &VmgiMat::menuCellsSector},
    {VmgiMat::kMenuVobusAt, &VmgiMat::menuVobusSector},
};
using Half = ifo::HeaderField<VmgiMat, uint16_t>;
constexpr Half kHalves[] = {
    {VmgiMat::kVersionAt, &VmgiMat::version},
    {VmgiMat::kVolumeCountAt, &VmgiMat::volumeCount},
    {VmgiMat::kVolumeNumberAt, &VmgiMat::volumeNumber},
    {VmgiMat::kTitleSetCountAt, &VmgiMat::titleSetCount},
    {VmgiMat::kMenuSubpictureCountAt, &VmgiMat::menuSubpictureCount},
};

}  // namespace

// Copies the text without its terminating zero; the rest of the 32 bytes stay 0.
VmgiMat::VmgiMat() { std::copy(kProvider, kProvider + sizeof kProvider - 1, provider.begin()); }

void VmgiMat::SetFirstPlay(size_t length) {
  firstPlay = kFirstPlayOffset;
  // Address of the last byte, not the length: a 100-byte chain gives 0x3FF + 100 = 1123.
  endAddress = uint32_t(kFirstPlayOffset - 1 + length);
}

bool VmgiMat::Write(bytes::Writer& w) const {
  const size_t base = w.Pos();
  if (!ifo::StartHeader(w, kSize, kIdentifier, kIdentifierSize)) return false;
  ifo::WriteFields(w, base, *this, kHalves);
  ifo::WriteFields(w, base, *this, kWords);
  w.Seek(base + kSideAt);
  w.U8(side);
  w.Seek(base + kProviderAt);
  w.Bytes(provider.data(), provider.size());
  w.Seek(base + kMenuVideoAttributesAt);
  w.U8(menuVideoAttributes);
  // Leaves the cursor just past the table, not after the last field written.
  w.Seek(base + kSize);
  return w.ok();
}

bool VmgiMat::Read(bytes::Reader& r) {
  const size_t base = r.Pos();
  if (!ifo::IsHeaderAt(r, kSize, kIdentifier, kIdentifierSize)) return false;
  // Filled apart from this object, so a read that fails midway changes nothing here.
  VmgiMat m;
  ifo::ReadFields(r, base, m, kHalves);
  ifo::ReadFields(r, base, m, kWords);
  r.Seek(base + kSideAt);
  m.side = r.U8();
  r.Seek(base + kProviderAt);
  r.Bytes(m.provider.data(), m.provider.size());
  r.Seek(base + kMenuVideoAttributesAt);
  m.menuVideoAttributes = r.U8();
  r.Seek(base + kSize);
  if (!r.ok()) return false;
  *this = m;
  return true;
}
