#include "dvdvideo/ifo/VtsiReader.h"

#include <algorithm>
#include <cstring>

#include "dvdvideo/ifo/IfoLayout.h"
#include "dvdvideo/ifo/StreamAttributes.h"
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
  movedTitleVobus_.clear();
  movedMenuVobus_.clear();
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

namespace {
// A program chain's stream control words: 8 audio words of 2 bytes, then 32
// sub-picture words of 4; bit 7 of a word's first byte marks the stream
// available, and the low bits of that byte give the stream's number.
constexpr size_t kPgcAudioControlAt = 0x0C, kPgcSubpictureControlAt = 0x1C;
constexpr uint32_t kAudioControls = 8, kSubpictureControls = 32;
constexpr uint8_t kAvailable = 0x80, kAudioNumberMask = 0x07, kSubpictureNumberMask = 0x1F;
// The title attributes in the attribute area (VTSI_MAT 0x100-0x3FF): the
// audio stream count and 8-byte records (coding in bits 7-5 of the first
// byte), then the sub-picture stream count.
constexpr size_t kAreaAudioCount = 0x102, kAreaAudio = 0x104, kAudioRecordSize = 8, kAreaSubpictureCount = 0x154;

// The coding code 7 of an audio record, which has no StreamAttributes coding:
// SDDS, carried on private stream 1.
constexpr uint8_t kSddsCoding = 7;
// PES stream IDs of the DVD streams.
constexpr uint8_t kPrivateStream1 = 0xBD, kMpegAudio = 0xC0, kMpegAudioExtension = 0xD0;
constexpr uint8_t kAc3SubStream = 0x80, kDtsSubStream = 0x88, kSddsSubStream = 0x90, kLpcmSubStream = 0xA0,
                  kSubpictureSubStream = 0x20;

// The sector as its four bytes lie on disc.
uint32_t DiscOrder(uint32_t sector) {
  uint8_t b[4];
  bytes::PutBe32(b, sector);
  uint32_t out;
  std::memcpy(&out, b, sizeof out);
  return out;
}

// The cell number with exactly this VOB ID and cell ID; 0 when none (the
// table's own search answers its cell count then).
uint32_t FindCellByIds(const CellAddressTable& cells, uint16_t vobId, uint8_t cellId) {
  uint32_t c = cells.FindCell(vobId, cellId, 0);
  return c >= 1 && cells.GetVobId(c) == vobId && cells.GetCellId(c) == cellId ? c : 0;
}
}  // namespace

VtsiReader::DomainTables VtsiReader::Tables(Domain domain) const {
  if (domain == Domain::kMenu) return {menuCells_, menuVobus_, movedMenuVobus_, GetMenuVobsSize()};
  return {titleCells_, titleVobus_, movedTitleVobus_, GetTitleVobsSize()};
}

uint32_t VtsiReader::MapFirst(const DomainTables& d, uint32_t cell) const {
  if (cell < 1 || cell > d.cells.GetCellCount()) return kNotFound;
  uint32_t first = d.cells.GetOriginalFirstSector(cell);
  if (first == VobuAddressMap::kNone || d.vobus.IndexOfExisting(first) > d.vobus.GetExistingCount())
    return kNotFound;
  auto moved = d.moved.find(first);
  return moved != d.moved.end() ? moved->second : first;
}

uint32_t VtsiReader::MapLast(const DomainTables& d, uint32_t cell) const {
  if (MapFirst(d, cell) == kNotFound) return kNotFound;
  uint32_t last = d.cells.GetOriginalLastSector(cell);
  uint32_t count = d.vobus.GetExistingCount();
  uint32_t i = d.vobus.IndexOfExisting(d.cells.GetOriginalFirstSector(cell));
  // The VOBUs of the cell run from its first sector up to its last.
  while (i < count && d.vobus.GetExistingVobu(i + 1) != VobuAddressMap::kNone &&
         d.vobus.GetExistingVobu(i + 1) <= last)
    ++i;
  if (i >= count || d.vobus.GetExistingVobu(i + 1) == VobuAddressMap::kNone) return d.vobsSize - 1;
  uint32_t next = d.vobus.GetExistingVobu(i + 1);
  auto moved = d.moved.find(next);
  return (moved != d.moved.end() ? moved->second : next) - 1;
}

uint32_t VtsiReader::MapByIds(Domain domain, uint16_t vobId, uint8_t cellId) const {
  DomainTables d = Tables(domain);
  return MapFirst(d, FindCellByIds(d.cells, vobId, cellId));
}

uint8_t VtsiReader::GetCellFlag(Domain domain, uint16_t vobId, uint8_t cellId) const {
  if (domain == Domain::kMenu) return 0;
  uint32_t c = FindCellByIds(titleCells_, vobId, cellId);
  return c ? uint8_t(titleCells_.GetCellFlag(c)) : kUnknownCellFlag;
}

uint32_t VtsiReader::MapCellFirstSector(uint16_t vobId, uint8_t cellId) const {
  return DiscOrder(MapByIds(Domain::kTitle, vobId, cellId));
}

uint32_t VtsiReader::MapMenuCellFirstSector(uint16_t vobId, uint8_t cellId) const {
  return DiscOrder(MapByIds(Domain::kMenu, vobId, cellId));
}

uint32_t VtsiReader::MapCellLastSector(Domain domain, uint16_t vobId, uint8_t cellId) const {
  DomainTables d = Tables(domain);
  return DiscOrder(MapLast(d, FindCellByIds(d.cells, vobId, cellId)));
}

uint32_t VtsiReader::MapUnflaggedCellFirstSector(Domain domain, uint16_t vobId, uint8_t cellId) const {
  if (GetCellFlag(domain, vobId, cellId) != 0) return 0;
  DomainTables d = Tables(domain);
  uint32_t c = FindCellByIds(d.cells, vobId, cellId);
  if (c && d.cells.GetOriginalFirstSector(c) == 0) return 0;
  return DiscOrder(MapFirst(d, c));
}

bool VtsiReader::ReplaceVobu(Domain domain, uint32_t oldSector, uint32_t newSector) {
  const VobuAddressMap& vobus = domain == Domain::kMenu ? menuVobus_ : titleVobus_;
  if (oldSector == VobuAddressMap::kNone || vobus.IndexOfExisting(oldSector) > vobus.GetExistingCount())
    return false;
  (domain == Domain::kMenu ? movedMenuVobus_ : movedTitleVobus_)[oldSector] = newSector;
  return true;
}

uint32_t VtsiReader::MapMenuSector(uint32_t sector) const {
  DomainTables d = Tables(Domain::kMenu);
  uint32_t c = d.cells.FindCellBySector(sector);
  // The table's search answers its last cell for a sector beyond every cell.
  if (c < 1 || sector < d.cells.GetOriginalFirstSector(c) || sector > d.cells.GetOriginalLastSector(c))
    return kNotFound;
  uint32_t first = MapFirst(d, c);
  if (first == kNotFound) return kNotFound;
  return DiscOrder(first + (sector - d.cells.GetOriginalFirstSector(c)));
}

std::vector<VtsiReader::AvailableStream> VtsiReader::AvailableStreams(uint32_t title) const {
  std::vector<AvailableStream> out;
  const Pgc* chain = mat_ ? GetPgcOfPart(title, 1, 1) : nullptr;
  if (!chain) return out;
  const uint8_t* control = chain->Header().data();
  const uint8_t* area = mat_->attributes.data();
  uint32_t audio = std::min(uint32_t(bytes::GetBe16(area + kAreaAudioCount)), kAudioControls);
  uint32_t subpictures = std::min(uint32_t(bytes::GetBe16(area + kAreaSubpictureCount)), kSubpictureControls);
  for (uint32_t i = 0; i < audio; ++i) {
    uint8_t word = control[kPgcAudioControlAt + 2 * i];
    if (word & kAvailable) out.push_back({true, i, uint8_t(word & kAudioNumberMask)});
  }
  for (uint32_t i = 0; i < subpictures; ++i) {
    uint8_t word = control[kPgcSubpictureControlAt + 4 * i];
    if (word & kAvailable) out.push_back({false, i, uint8_t(word & kSubpictureNumberMask)});
  }
  return out;
}

uint32_t VtsiReader::GetAvailableStreamCount(uint32_t title) const {
  return uint32_t(AvailableStreams(title).size());
}

bool VtsiReader::GetAvailableStreamId(uint32_t title, uint32_t n, uint8_t* streamId, uint8_t* subStreamId) const {
  std::vector<AvailableStream> streams = AvailableStreams(title);
  if (!streamId || !subStreamId || n >= streams.size()) return false;
  const AvailableStream& s = streams[n];
  uint8_t id = kPrivateStream1, sub = 0;
  if (!s.audio) {
    sub = uint8_t(kSubpictureSubStream | s.number);
  } else {
    using Coding = StreamAttributes::AudioCoding;
    switch (mat_->attributes[kAreaAudio + kAudioRecordSize * s.index] >> 5) {
      case uint8_t(Coding::kAc3): sub = uint8_t(kAc3SubStream | s.number); break;
      case uint8_t(Coding::kMpeg1): id = uint8_t(kMpegAudio | s.number); break;
      case uint8_t(Coding::kMpeg2Ext): id = uint8_t(kMpegAudioExtension | s.number); break;
      case uint8_t(Coding::kLpcm): sub = uint8_t(kLpcmSubStream | s.number); break;
      case uint8_t(Coding::kDts): sub = uint8_t(kDtsSubStream | s.number); break;
      case kSddsCoding: sub = uint8_t(kSddsSubStream | s.number); break;
      default: return false;
    }
  }
  *streamId = id;
  *subStreamId = sub;
  return true;
}
