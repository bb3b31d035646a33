#include "dvdvideo/ifo/VtsiReader.h"

#include <cstring>

#include "dvdvideo/ifo/IfoLayout.h"
#include "platform/ByteOrder.h"

VtsiReader::VtsiReader() = default;
VtsiReader::~VtsiReader() = default;

void VtsiReader::Reset() {
  titleSet_ = 0;
  mat_.reset();
  matBytes_.reset();
  parts_ = PartOfTitleTable();
  titlePgcs_ = PgcTable();
  menuPgcs_ = PgcUnitTable();
  timeMaps_ = TimeMapTable();
  menuCells_ = CellAddressTable();
  menuVobus_ = VobuAddressMap();
  titleCells_ = CellAddressTable();
  titleVobus_ = VobuAddressMap();
  hasMenuCells_ = hasTitleCells_ = false;
}

bool VtsiReader::Parse(const uint8_t* buffer, size_t length, uint8_t titleSet) {
  Reset();
  bytes::Reader r(buffer, length);
  auto mat = std::make_unique<VtsiMat>();
  if (!mat->Read(r)) return false;

  // The table at `sector`, with the bytes from there to the end of the
  // file; null when the sector is 0 or lies past the file.
  size_t n = 0;
  auto at = [&](uint32_t sector) -> const uint8_t* {
    uint64_t off = uint64_t(sector) * ifo::kSectorSize;
    n = 0;
    if (off == 0 || off >= length) return nullptr;
    n = length - size_t(off);
    return buffer + off;
  };
  // The video manager takes the set's titles and parts from the part-of-title
  // table: a file whose table is there but cannot be read is refused.
  const uint8_t* t = at(mat->partOfTitleSector);
  if (mat->partOfTitleSector != 0 && (!t || !parts_.Read(t, n))) {
    Reset();
    return false;
  }
  // Any other table that lies outside the file or does not read is left
  // empty: the titles stay known however odd the rest of the file is.
  if ((t = at(mat->titlePgcsSector)) && !titlePgcs_.Read(t, n, nullptr)) titlePgcs_ = PgcTable();
  if ((t = at(mat->menuPgcUnitsSector)) && !menuPgcs_.Read(t, n)) menuPgcs_ = PgcUnitTable();
  if ((t = at(mat->timeMapsSector)) && !timeMaps_.Read(t, n)) timeMaps_ = TimeMapTable();
  if ((t = at(mat->menuCellsSector)) && !(hasMenuCells_ = menuCells_.Read(t, n))) menuCells_ = CellAddressTable();
  if ((t = at(mat->menuVobusSector)) && !menuVobus_.Read(t, n)) menuVobus_ = VobuAddressMap();
  if ((t = at(mat->titleCellsSector)) && !(hasTitleCells_ = titleCells_.Read(t, n))) titleCells_ = CellAddressTable();
  if ((t = at(mat->titleVobusSector)) && !titleVobus_.Read(t, n)) titleVobus_ = VobuAddressMap();
  matBytes_ = std::make_unique<std::array<uint8_t, kMatSize>>();
  std::memcpy(matBytes_->data(), buffer, kMatSize);
  mat_ = std::move(mat);
  titleSet_ = titleSet;
  return true;
}

void VtsiReader::GetAttributes(uint8_t* area) const {
  if (!area) return;
  if (mat_) std::memcpy(area, mat_->attributes.data(), kAttributeAreaSize);
  else std::memset(area, 0, kAttributeAreaSize);
}

namespace {
uint32_t VobsSize(const CellAddressTable& cells) {
  uint32_t largest = 0;
  for (uint32_t c = 1; c <= cells.GetCellCount(); ++c)
    if (cells.GetOriginalLastSector(c) > largest) largest = cells.GetOriginalLastSector(c);
  return cells.GetCellCount() ? largest + 1 : 0;
}
}  // namespace

uint32_t VtsiReader::GetMenuVobsSize() const { return hasMenuCells_ ? VobsSize(menuCells_) : 0; }
uint32_t VtsiReader::GetTitleVobsSize() const { return hasTitleCells_ ? VobsSize(titleCells_) : 0; }

const Pgc* VtsiReader::GetPgcOfPart(uint32_t title, uint32_t part, uint32_t alternative) const {
  uint32_t pgc = parts_.GetPgcOfPart(title, part);
  return pgc ? titlePgcs_.GetPgc(pgc, alternative) : nullptr;
}
