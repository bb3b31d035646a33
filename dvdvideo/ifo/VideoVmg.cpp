/*
 * Assembles the video manager's IFO image: the management table and first-play chain in sector 0,
 * then the other tables, each from a fresh sector. Menu cells and VOBUs have to be added before
 * Build, which collects the tables, assigns their sectors and only then writes the image. The Get
 * and Fill methods answer by chain number, with chain 1 as the menu, from the menu tables and the
 * directory that Build stores. Size and Write each run a full Build.
 */
#include "dvdvideo/ifo/VideoVmg.h"

#include <cstring>

#include "dvdvideo/ifo/IfoLayout.h"
#include "dvdvideo/ifo/TempVmgi.h"
#include "dvdvideo/ifo/TitleSequenceCommands.h"
#include "platform/ByteOrder.h"

namespace {
constexpr size_t kFirstPlayOffset = VmgiMat::kFirstPlayOffset;

// The cursor moves a full 8-byte command whatever the list's length, so a list must not be longer
// than that.
void Put(uint8_t*& p, std::initializer_list<uint8_t> c) {
  std::memcpy(p, c.begin(), c.size());
  p += 8;
}
}  // namespace

VideoVmg::VideoVmg() = default;
VideoVmg::~VideoVmg() = default;

bool VideoVmg::AddMenuCell(uint16_t vobId, uint8_t cellId, uint32_t firstSector, uint32_t lastSector) {
  if (menuCells_.GetCellCount() >= ifo::kMaxCells) return false;
  return menuCells_.AddCell(vobId, cellId, firstSector, lastSector, 0);
}

uint32_t VideoVmg::AddMenuVobu(uint32_t sector) { return menuVobus_.AddVobu(sector); }

// Replaces the top three bits with 100 and keeps the low five, so 0x1F becomes 0x9F.
void VideoVmg::FillSubpictureStreamControl(uint32_t pgc, uint8_t* area) {
  // Disc byte 0 of the first word: stream 0 available.
  if (pgc == 1 && HasMenu()) area[0] = uint8_t((area[0] & 0xE0) | 0x80);
}

// Each of the 16 colours takes 4 bytes, the first left zero: entries 0-3 come from kFirst, 4-14
// are grey and 15 is last. Chains other than 1 get an all-zero table.
void VideoVmg::FillColourTable(uint32_t pgc, uint8_t* area) {
  std::memset(area, 0, 64);
  if (pgc != 1) return;
  static const uint8_t kFirst[4][3] = {{0x9D, 0x19, 0x6E}, {0xEB, 0x80, 0x80}, {0x46, 0x80, 0x80}, {0x3C, 0x47, 0x93}};
  for (int i = 0; i < 16; ++i) {
    const uint8_t* c = i < 4 ? kFirst[i] : nullptr;
    uint8_t grey[3] = {0x7F, 0x7F, 0x7F}, last[3] = {0xD2, 0x92, 0x10};
    if (!c) c = i == 15 ? last : grey;
    std::memcpy(area + 4 * i + 1, c, 3);
  }
}

// Commands are collected in a scratch list with room for 64 and copied out at the end, except for
// chain 2, which is written straight to buffer. The longest list is the menu's: 12 commands plus
// one a page, 45 for 99 titles.
uint32_t VideoVmg::GetPreCommands(uint32_t pgc, uint8_t* buffer, uint32_t maxCommands) {
  uint32_t n = directory_ ? directory_->GetTitleCount() : 0;
  std::vector<uint8_t> c(8 * 64, 0);
  uint8_t* p = c.data();
  if (pgc == 0) {
    Put(p, {0x71, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00});
    Put(p, {0x30, 0x06, 0x00, 0x01, 0x00, 0xC0, 0x00, 0x00});
  } else if (pgc == 2) {
    return WriteTitleSequenceCommands(n, buffer, maxCommands);
  } else if (pgc == 1 && !HasMenu()) {
    if (n == 0) Put(p, {0x30, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    else Put(p, {0x30, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00});
  } else if (pgc == 1) {
    // Three titles share a page, rounded up: 7 titles give (7 - 1) / 3 + 1 = 3 pages, and no
    // titles still give one.
    uint32_t pages = n == 0 ? 1 : (n - 1) / 3 + 1;
    Put(p, {0x71, 0xA0, 0x04, 0x04, 0x00, 0x01, 0x00, 0x00});
    Put(p, {0x71, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00});
    Put(p, {0x61, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00});
    Put(p, {0x79, 0x00, 0x00, 0x00, 0x00, 0x7F, 0x00, 0x00});
    Put(p, {0x74, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00});
    Put(p, {0x61, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00});
    Put(p, {0x77, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00});
    Put(p, {0x73, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00});
    Put(p, {0x75, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00});
    Put(p, {0x46, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    Put(p, {0x76, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00});
    // One command a page pairs k with k + 2: three pages give 0 with 2, 1 with 3 and 2 with 4.
    for (uint32_t k = 0; k < pages; ++k) Put(p, {0x20, 0xA6, 0x00, 0x01, 0x00, uint8_t(k), 0x00, uint8_t(k + 2)});
    Put(p, {0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x04, 0x01});
  }
  uint32_t count = uint32_t(p - c.data()) / 8;
  // A smaller maxCommands drops commands from the end of the list.
  if (count > maxCommands) count = maxCommands;
  std::memcpy(buffer, c.data(), 8 * count);
  return count;
}

uint32_t VideoVmg::GetPostCommands(uint32_t pgc, uint8_t* buffer, uint32_t maxCommands) {
  if (pgc != 1 || maxCommands < 1) return 0;
  static const uint8_t kCommand[8] = {0x30, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  std::memcpy(buffer, kCommand, 8);
  return 1;
}

uint32_t VideoVmg::GetCellFirstSector(uint32_t pgc, uint32_t cell) {
  return pgc == 1 ? menuCells_.GetCellFirstSector(cell) : 0;
}
uint32_t VideoVmg::GetCellLastVobuStart(uint32_t pgc, uint32_t cell) {
  if (pgc != 1) return 1;
  return menuVobus_.LastVobuInRange(menuCells_.GetCellFirstSector(cell), menuCells_.GetCellLastSector(cell));
}
uint32_t VideoVmg::GetCellLastSector(uint32_t pgc, uint32_t cell) {
  return pgc == 1 ? menuCells_.GetCellLastSector(cell) : 2;
}
uint32_t VideoVmg::GetCellId(uint32_t pgc, uint32_t cell) { return pgc == 1 ? menuCells_.GetCellId(cell) : 0xFF; }
uint32_t VideoVmg::GetCellVobId(uint32_t pgc, uint32_t cell) { return pgc == 1 ? menuCells_.GetVobId(cell) : 1; }

bool VideoVmg::Build(TempVmgi* dir, std::vector<uint8_t>& out) {
  if (!dir) return false;
  // Stored before the chains are built, because they are given *this and GetPreCommands counts the
  // titles through directory_.
  directory_ = dir;
  videoStandard_ = uint8_t(dir->GetVideoStandard());
  mat_ = VmgiMat();
  mat_.titleSetCount = uint16_t(dir->GetTitleSetCount());

  if (!firstPlay_.Build(*this, 0, 0)) return false;
  std::vector<uint8_t> fp = firstPlay_.Serialise();
  // The other tables start at sector 1, so the first-play chain must end within sector 0.
  if (kFirstPlayOffset + fp.size() > ifo::kSectorSize) return false;
  mat_.SetFirstPlay(fp.size());

  if (!titles_.Build(*dir) || !menus_.Build(*this) || !attributes_.Build(*dir)) return false;
  std::vector<uint8_t> ttSrpt(titles_.Length()), pgciUt = menus_.Serialise(), atrt(attributes_.Length());
  titles_.Write(ttSrpt.data(), ttSrpt.size(), dir);
  attributes_.Write(atrt.data(), atrt.size(), dir);
  std::vector<uint8_t> cadt, admap;
  if (HasMenu()) {
    cadt.resize(menuCells_.Size());
    menuCells_.Write(cadt.data(), cadt.size());
    admap.resize(menuVobus_.Size());
    menuVobus_.Write(admap.data(), admap.size());
  }
  struct Placed {
    const std::vector<uint8_t>* table;
    uint32_t VmgiMat::*field;
    uint32_t sector;
  } placed[] = {{&ttSrpt, &VmgiMat::titleSearchSector, 0}, {&pgciUt, &VmgiMat::menuPgcUnitsSector, 0},
                {&atrt, &VmgiMat::vtsAttributesSector, 0},  {&cadt, &VmgiMat::menuCellsSector, 0},
                {&admap, &VmgiMat::menuVobusSector, 0}};
  // Sectors are handed out in list order and an empty table takes none: after a one-sector ttSrpt
  // and a two-sector pgciUt, atrt starts at sector 4.
  uint32_t s = 1;
  for (Placed& p : placed) {
    if (p.table->empty()) continue;
    p.sector = s;
    mat_.*p.field = s;
    s += ifo::SectorsFor(p.table->size());
  }
  if (HasMenu()) {
    mat_.menuVobsSector = kMenuVobsSector;
    mat_.menuSubpictureCount = 1;
    // The mask keeps the standard within bits 5-4: standard 1 gives 0x40 | 0x10 | 0x03 = 0x53.
    mat_.menuVideoAttributes = uint8_t(0x40 | (videoStandard_ & 3) << 4 | 0x03);
  }
  mat_.lastVmgSector = kLastVmgSector;
  mat_.lastVmgiSector = s - 1;

  // The zero fill also pads each table to the end of its last sector.
  out.assign(size_t(s) * ifo::kSectorSize, 0);
  bytes::Writer w(out.data(), out.size());
  if (!mat_.Write(w)) return false;
  w.Seek(kFirstPlayOffset);
  w.Bytes(fp.data(), fp.size());
  for (const Placed& p : placed) {
    if (p.table->empty()) continue;
    w.Seek(size_t(p.sector) * ifo::kSectorSize);
    w.Bytes(p.table->data(), p.table->size());
  }
  return w.ok();
}

size_t VideoVmg::Size(TempVmgi* directory) {
  std::vector<uint8_t> out;
  return Build(directory, out) ? out.size() : 0;
}

size_t VideoVmg::Write(uint8_t* buffer, size_t capacity, TempVmgi* directory) {
  if (!buffer) return 0;
  std::vector<uint8_t> out;
  if (!Build(directory, out)) return 0;
  return ifo::CopyOut(out, buffer, capacity);
}
