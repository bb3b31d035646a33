#include "dvdvideo/ifo/VmgiMat.h"

#include <algorithm>

#include "dvdvideo/ifo/IfoLayout.h"

namespace {

// The 32-bit fields, each at its offset; Write and Read go through the same list.
struct Word {
  size_t at;
  uint32_t VmgiMat::*field;
};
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
struct Half {
  size_t at;
  uint16_t VmgiMat::*field;
};
constexpr Half kHalves[] = {
    {VmgiMat::kVersionAt, &VmgiMat::version},
    {VmgiMat::kVolumeCountAt, &VmgiMat::volumeCount},
    {VmgiMat::kVolumeNumberAt, &VmgiMat::volumeNumber},
    {VmgiMat::kTitleSetCountAt, &VmgiMat::titleSetCount},
    {VmgiMat::kMenuSubpictureCountAt, &VmgiMat::menuSubpictureCount},
};

}  // namespace

VmgiMat::VmgiMat() { std::copy(kProvider, kProvider + sizeof kProvider - 1, provider.begin()); }

void VmgiMat::SetFirstPlay(size_t length) {
  firstPlay = kFirstPlayOffset;
  endAddress = uint32_t(kFirstPlayOffset - 1 + length);
}

bool VmgiMat::Write(bytes::Writer& w) const {
  const size_t base = w.Pos();
  w.Fill(0, kSize);
  if (!w.ok()) return false;
  w.Seek(base + kIdentifierAt);
  w.Bytes(kIdentifier, kIdentifierSize);
  for (const Half& half : kHalves) {
    w.Seek(base + half.at);
    w.Be16(this->*half.field);
  }
  for (const Word& word : kWords) {
    w.Seek(base + word.at);
    w.Be32(this->*word.field);
  }
  w.Seek(base + kSideAt);
  w.U8(side);
  w.Seek(base + kProviderAt);
  w.Bytes(provider.data(), provider.size());
  w.Seek(base + kMenuVideoAttributesAt);
  w.U8(menuVideoAttributes);
  w.Seek(base + kSize);
  return w.ok();
}

bool VmgiMat::Read(bytes::Reader& r) {
  const size_t base = r.Pos();
  if (!r.Has(kSize) || !ifo::TagEquals(r.Data() + base, kIdentifierSize, kIdentifier, kIdentifierSize)) return false;
  VmgiMat m;
  for (const Half& half : kHalves) {
    r.Seek(base + half.at);
    m.*half.field = r.Be16();
  }
  for (const Word& word : kWords) {
    r.Seek(base + word.at);
    m.*word.field = r.Be32();
  }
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
