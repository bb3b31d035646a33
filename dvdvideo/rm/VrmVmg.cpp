/*
 * Reads and builds the image of the disc's main IFO. Parse passes the title-set numbers of the
 * stored title list on to the manager. Write puts a fixed block and the first-play chain in sector
 * 0 and the tables in the sectors after it. The builders of the chains get this object and ask it
 * for cells and commands through the IfoDomain methods. Those answers depend on the manager and
 * video standard that Write stores first, and on the menu cells, which therefore have to be added
 * before Write runs.
 */
#include "dvdvideo/rm/VrmVmg.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dvdvideo/ifo/IfoLayout.h"
#include "dvdvideo/ifo/PgcUnitTable.h"
#include "dvdvideo/ifo/TitleSearchTable.h"
#include "dvdvideo/ifo/VmgiMat.h"
#include "dvdvideo/ifo/VtsAttributeTable.h"
#include "dvdvideo/rm/VrmManager.h"
#include "platform/ByteOrder.h"

namespace {

constexpr char kTag[] = "DVDVIDEO-VMG";
constexpr size_t kTagSize = 12;
constexpr char kProvider[] = "DVD-VR01.QUILLOTREX";  // 19 bytes and a 0 byte
constexpr size_t kMenuVideoAt = 0x100;
constexpr size_t kMenuSubpictureCountAt = 0x154;

using Command = std::array<uint8_t, 8>;

Command Cmd(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t f, uint8_t g, uint8_t h) {
  return Command{a, b, c, d, e, f, g, h};
}

// Returns a count of commands, not bytes. A list longer than maxCommands loses its tail, and a
// missing buffer gives 0.
uint32_t CopyCommands(const std::vector<Command>& list, uint8_t* buffer, uint32_t maxCommands) {
  if (!buffer) return 0;
  const uint32_t n = std::min<uint32_t>(uint32_t(list.size()), maxCommands);
  for (uint32_t i = 0; i < n; ++i) std::memcpy(buffer + 8 * size_t(i), list[i].data(), 8);
  return n;
}

}  // namespace

bool VrmVmg::Parse(const uint8_t* data, size_t length, VrmManager* manager) {
  manager_ = manager;
  if (!data || !manager || length < ifo::kSectorSize || !ifo::TagEquals(data, length, kTag, kTagSize))
    return false;
  bytes::Reader r(data, length);
  const uint32_t sector = r.Be32At(VmgiMat::kTitleSearchAt);
  TitleSearchTable titles;
  if (sector != 0) {
    // The product is 64-bit because sector 0x200000 times 2,048 is 2^32, which would wrap to 0 in
    // 32 bits and pass the range check.
    const uint64_t off = uint64_t(sector) * ifo::kSectorSize;
    if (off >= length || !titles.Read(data + off, length - size_t(off))) return false;
  }
  // Each count of title sets names one of the disc's three fixed sets.
  manager->SetTitleSetCount(r.U8At(VmgiMat::kTitleSetCountAt + 1));
  // Record i + 1 takes entry i + 1, so the second listing of the titles is not needed here. The
  // clamp turns a stored 0 into 1 and a 7 into 3.
  for (uint32_t i = 0; i < manager->GetRecordCount() && i < titles.GetTitleCount(); ++i)
    manager->SetTitleSetOfTitle(
        i + 1, uint8_t(std::clamp<uint32_t>(titles.GetTitle(i + 1)->titleSet, 1, VrmManager::kMaxTitleSets)));
  return true;
}

bool VrmVmg::AddMenuCell(uint16_t vobId, uint8_t cellId, uint32_t firstSector, uint32_t lastSector) {
  return menuCells_.AddCell(vobId, cellId, firstSector, lastSector, 0);
}

size_t VrmVmg::Write(uint8_t* buffer, size_t capacity, VrmManager* manager) {
  if (!buffer || !manager || capacity < ifo::kSectorSize) return 0;
  manager_ = manager;
  videoStandard_ = manager->GetVideoStandard();
  mat_.fill(0);
  bytes::Writer m(mat_.data(), mat_.size());
  m.Bytes(kTag, kTagSize);
  m.Seek(VmgiMat::kVersionAt);
  m.Be16(0x0010);
  m.Seek(VmgiMat::kVolumeCountAt);
  m.Be16(1);
  m.Be16(1);
  m.U8(1);
  m.Seek(0x2E);
  m.Be16(1);
  m.Seek(VmgiMat::kTitleSetCountAt);
  m.Be16(uint16_t(manager->GetTitleSetCount()));
  m.Bytes(kProvider, sizeof kProvider);
  std::memset(buffer, 0, capacity);

  // The first-play chain follows the VMGI_MAT in sector 0.
  if (!firstPlay_.Build(*this, 0, 0)) return 0;
  const std::vector<uint8_t> fp = firstPlay_.Serialise();
  if (kMatSize + fp.size() > ifo::kSectorSize) return 0;
  std::memcpy(buffer + kMatSize, fp.data(), fp.size());
  m.Seek(VmgiMat::kEndAddressAt);
  m.Be32(uint32_t(kMatSize + fp.size() - 1));
  m.Be32(uint32_t(kMatSize));

  // s is the next free sector. A table is written at s before place runs, since arguments are
  // evaluated first; place then stores s as the table's pointer and moves s on by the sectors
  // used. An empty result stores 0 and stops the && chain.
  uint32_t s = 1;
  auto place = [&](size_t pointerAt, size_t n) {
    m.Seek(pointerAt);
    m.Be32(n ? s : 0);
    s += ifo::SectorsFor(n);
    return n != 0;
  };
  // Once s is past the buffer, room gives 0 and at gives the buffer's end, so the subtraction
  // cannot wrap and the pointer stays in range.
  auto room = [&]() { return size_t(s) * ifo::kSectorSize < capacity ? capacity - size_t(s) * ifo::kSectorSize : 0; };
  auto at = [&]() { return buffer + std::min(capacity, size_t(s) * ifo::kSectorSize); };
  bool ok = place(VmgiMat::kTitleSearchAt, TitleSearchTable().Write(at(), room(), manager)) &&
            place(VmgiMat::kMenuPgcUnitsAt, PgcUnitTable().Write(at(), room(), this)) &&
            place(VmgiMat::kVtsAttributesAt, VtsAttributeTable().Write(at(), room(), manager));
  if (ok && HasMenu()) {
    m.Seek(VmgiMat::kMenuVobsAt);
    m.Be32(kMenuVobsSector);
    ok = place(VmgiMat::kMenuCellsAt, menuCells_.Write(at(), room())) &&
         place(VmgiMat::kMenuVobusAt, menuVobus_.Write(at(), room()));
  }
  // A table can fit by its bytes while its last whole sector runs past capacity. Clearing the
  // buffer leaves no partial image behind.
  if (!ok || size_t(s) * ifo::kSectorSize > capacity) {
    std::memset(buffer, 0, capacity);
    return 0;
  }
  m.Seek(VmgiMat::kLastVmgiSectorAt);
  m.Be32(s - 1);
  m.Seek(VmgiMat::kLastVmgSectorAt);
  // The backup is an equal copy 7,680 sectors on: with s = 5 the IFO ends at sector 4 and the
  // backup at 7,684.
  m.Be32(s + kBackupDistance - 1);
  mat_[kMenuVideoAt] = uint8_t(0x43 | (videoStandard_ & 3u) << 4);
  bytes::PutBe16(mat_.data() + kMenuSubpictureCountAt, 1);
  // Copied last, because the pointers were filled in as the tables were placed.
  std::memcpy(buffer, mat_.data(), kMatSize);
  return size_t(s) * ifo::kSectorSize;
}

uint32_t VrmVmg::ListedTitles() const { return manager_ ? manager_->GetTitleCount() / 2 : 1; }

uint32_t VrmVmg::GetProgramCount(uint32_t pgc) {
  if (pgc != 1) return 0;
  // The menu VOB's VOB ids, each once.
  uint32_t count = 0;
  // A cell counts only when no earlier cell has its VOB id, so ids 1, 1, 2 give 2.
  for (uint32_t c = 1; c <= menuCells_.GetCellCount(); ++c) {
    bool seen = false;
    for (uint32_t d = 1; d < c && !seen; ++d) seen = menuCells_.GetVobId(d) == menuCells_.GetVobId(c);
    if (!seen) ++count;
  }
  return count;
}

void VrmVmg::FillSubpictureStreamControl(uint32_t pgc, uint8_t* area) {
  if (pgc == 1 && HasMenu() && area) area[0] = uint8_t((area[0] & 0xE0) | 0x80);
}

void VrmVmg::FillColourTable(uint32_t pgc, uint8_t* area) {
  if (!area) return;
  static const uint8_t kMenuColours[4][4] = {
      {0x00, 0x9D, 0x19, 0x6E}, {0x00, 0xEB, 0x80, 0x80}, {0x00, 0x46, 0x80, 0x80}, {0x00, 0x3C, 0x47, 0x93}};
  const bool menu = pgc == 1 && HasMenu();
  for (uint32_t i = 0; i < 16; ++i) {
    uint8_t* e = area + 4 * i;
    if (!menu) {
      e[1] = e[2] = e[3] = 0;
    } else if (i < 4) {
      std::memcpy(e, kMenuColours[i], 4);
    } else {
      e[0] = 0x00;
      e[1] = e[2] = e[3] = 0x7F;
    }
  }
}

uint32_t VrmVmg::GetPreCommands(uint32_t pgc, uint8_t* buffer, uint32_t maxCommands) {
  // An empty title list counts as one title, which keeps n - 1 below from wrapping.
  const uint32_t n = std::max<uint32_t>(ListedTitles(), 1);
  std::vector<Command> list;
  if (pgc == 0) {
    list = {Cmd(0x71, 0, 0, 0x04, 0, 0x01, 0, 0), Cmd(0x30, 0x06, 0, 0x01, 0, 0xC0, 0, 0)};
  } else if (pgc == 2) {
    list.push_back(Cmd(0x20, 0xD4, 0, 0x04, 0, 0x80, 0, 0x03));
    // One pair for each title but the last: 3 titles give the numbers 1, 2 and 2, 3. The first of
    // a pair is the number that VrmVts::GetPreCommands puts in its own command.
    for (uint32_t j = 1; j + 1 <= n; ++j) {
      list.push_back(Cmd(0x71, 0, 0, 0x01, 0, uint8_t(j), 0, 0));
      list.push_back(Cmd(0x30, 0x22, 0, 0, 0, uint8_t(j + 1), 0x04, 0x01));
    }
    list.push_back(Cmd(0x20, 0x04, 0, 0, 0, 0, 0, 0x01));
  } else if (pgc == 3) {
    // The same for the second listing, whose numbers carry 0x80 and whose titles follow the first
    // n: 3 titles give 0x81, 5 and 0x82, 6. Testing j + 2 <= n avoids n - 2, which would wrap for
    // a single title.
    for (uint32_t j = 0; j + 2 <= n; ++j) {
      list.push_back(Cmd(0x71, 0, 0, 0x01, 0, uint8_t(0x81 + j), 0, 0));
      list.push_back(Cmd(0x30, 0x22, 0, 0, 0, uint8_t(n + 2 + j), 0x04, 0x01));
    }
    list.push_back(Cmd(0x20, 0x04, 0, 0, 0, 0, 0, 0x01));
  } else if (!HasMenu()) {
    list.push_back(n > 1 ? Cmd(0x30, 0x02, 0, 0, 0, 0x01, 0, 0) : Cmd(0x30, 0x01, 0, 0, 0, 0, 0, 0));
  } else {
    // The title number held in a general register turns into a menu page
    // and a highlighted button.
    list = {Cmd(0x71, 0xA0, 0x04, 0x04, 0, 0x01, 0, 0), Cmd(0x71, 0, 0, 0x05, 0, 0, 0, 0),
            Cmd(0x61, 0, 0, 0, 0, 0x04, 0, 0),          Cmd(0x79, 0, 0, 0, 0, 0x7F, 0, 0),
            Cmd(0x74, 0, 0, 0, 0, 0x01, 0, 0),          Cmd(0x61, 0, 0, 0x01, 0, 0, 0, 0),
            Cmd(0x77, 0, 0, 0, 0, 0x03, 0, 0),          Cmd(0x73, 0, 0, 0, 0, 0x01, 0, 0),
            Cmd(0x75, 0, 0, 0, 0x04, 0, 0, 0),          Cmd(0x46, 0, 0, 0, 0, 0, 0, 0),
            Cmd(0x76, 0, 0, 0x01, 0, 0x03, 0, 0)};
    // Three titles share a page: 3 titles give 1 page, 4 give 2 and 49 give 17.
    const uint32_t pages = manager_ ? (n - 1) / 3 + 1 : 1;
    for (uint32_t i = 0; i < pages; ++i) list.push_back(Cmd(0x20, 0xA6, 0, 0x01, 0, uint8_t(i), 0, uint8_t(i + 2)));
    list.push_back(Cmd(0x20, 0x06, 0, 0, 0, 0, 0x04, 0x01));
  }
  return CopyCommands(list, buffer, maxCommands);
}

uint32_t VrmVmg::GetPostCommands(uint32_t pgc, uint8_t* buffer, uint32_t maxCommands) {
  if (pgc != 1) return 0;
  return CopyCommands({Cmd(0x30, 0x06, 0, 0, 0, 0, 0, 0)}, buffer, maxCommands);
}

uint32_t VrmVmg::GetCellFirstSector(uint32_t pgc, uint32_t cell) {
  return pgc == 1 ? menuCells_.GetCellFirstSector(cell) : 0;
}

uint32_t VrmVmg::GetCellLastVobuStart(uint32_t pgc, uint32_t cell) {
  if (pgc != 1) return 1;
  return menuVobus_.LastVobuInRange(menuCells_.GetCellFirstSector(cell), menuCells_.GetCellLastSector(cell));
}

uint32_t VrmVmg::GetCellLastSector(uint32_t pgc, uint32_t cell) {
  return pgc == 1 ? menuCells_.GetCellLastSector(cell) : 2;
}

uint32_t VrmVmg::GetCellId(uint32_t pgc, uint32_t cell) { return pgc == 1 ? menuCells_.GetCellId(cell) : 0xFF; }

uint32_t VrmVmg::GetCellVobId(uint32_t pgc, uint32_t cell) { return pgc == 1 ? menuCells_.GetVobId(cell) : 1; }
