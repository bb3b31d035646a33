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

  // Each table that VTSI_MAT points at must lie in the file and read whole.
  auto at = [&](size_t field, const uint8_t** table, size_t* rest) {
    uint32_t sector = bytes::GetBe32(buffer + field);
    *table = nullptr;
    *rest = 0;
    if (sector == 0) return true;
    uint64_t off = uint64_t(sector) * ifo::kSectorSize;
    if (off >= length) return false;
    *table = buffer + off;
    *rest = length - size_t(off);
    return true;
  };
  const uint8_t* t;
  size_t n;
  bool ok = true;
  ok = ok && at(0xC8, &t, &n) && (!t || parts_.Read(t, n));
  ok = ok && at(0xCC, &t, &n) && (!t || titlePgcs_.Read(t, n, nullptr));
  ok = ok && at(0xD0, &t, &n) && (!t || menuPgcs_.Read(t, n));
  ok = ok && at(0xD4, &t, &n) && (!t || timeMaps_.Read(t, n));
  ok = ok && at(0xD8, &t, &n) && (!t || (hasMenuCells_ = menuCells_.Read(t, n)));
  ok = ok && at(0xDC, &t, &n) && (!t || menuVobus_.Read(t, n));
  ok = ok && at(0xE0, &t, &n) && (!t || (hasTitleCells_ = titleCells_.Read(t, n)));
  ok = ok && at(0xE4, &t, &n) && (!t || titleVobus_.Read(t, n));
  if (!ok) {
    Reset();
    return false;
  }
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
