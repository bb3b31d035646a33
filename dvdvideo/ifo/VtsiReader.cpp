#include "dvdvideo/ifo/VtsiReader.h"

#include <cstring>

#include "dvdvideo/ifo/IfoLayout.h"
#include "platform/ByteOrder.h"

VtsiReader::VtsiReader() = default;
VtsiReader::~VtsiReader() = default;

void VtsiReader::Reset() {
  titleSet_ = 0;
  mat_.reset();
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
  if (!ifo::TagEquals(buffer, length, "DVDVIDEO-VTS", 12) || length < kMatSize) return false;
  auto mat = std::make_unique<std::array<uint8_t, kMatSize>>();
  std::memcpy(mat->data(), buffer, kMatSize);

  // The table that VTSI_MAT's field points at, with the bytes from there to
  // the end of the file; null when the field is 0 or points past the file.
  auto at = [&](size_t field, size_t* rest) -> const uint8_t* {
    uint64_t off = uint64_t(bytes::GetBe32(buffer + field)) * ifo::kSectorSize;
    *rest = 0;
    if (off == 0 || off >= length) return nullptr;
    *rest = length - size_t(off);
    return buffer + off;
  };
  size_t n;
  // The video manager takes the set's titles and parts from the part-of-title
  // table: a file whose table is there but cannot be read is refused.
  const uint8_t* t = at(0xC8, &n);
  if (bytes::GetBe32(buffer + 0xC8) != 0 && (!t || !parts_.Read(t, n))) {
    Reset();
    return false;
  }
  // Any other table that lies outside the file or does not read is left
  // empty: the titles stay known however odd the rest of the file is.
  t = at(0xCC, &n);
  if (t && !titlePgcs_.Read(t, n, nullptr)) titlePgcs_ = PgcTable();
  t = at(0xD0, &n);
  if (t && !menuPgcs_.Read(t, n)) menuPgcs_ = PgcUnitTable();
  t = at(0xD4, &n);
  if (t && !timeMaps_.Read(t, n)) timeMaps_ = TimeMapTable();
  t = at(0xD8, &n);
  if (t && !(hasMenuCells_ = menuCells_.Read(t, n))) menuCells_ = CellAddressTable();
  t = at(0xDC, &n);
  if (t && !menuVobus_.Read(t, n)) menuVobus_ = VobuAddressMap();
  t = at(0xE0, &n);
  if (t && !(hasTitleCells_ = titleCells_.Read(t, n))) titleCells_ = CellAddressTable();
  t = at(0xE4, &n);
  if (t && !titleVobus_.Read(t, n)) titleVobus_ = VobuAddressMap();
  mat_ = std::move(mat);
  titleSet_ = titleSet;
  return true;
}

void VtsiReader::GetAttributes(uint8_t* area) const {
  if (!area) return;
  if (mat_) std::memcpy(area, mat_->data() + 0x100, kAttributeAreaSize);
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
