// The video manager (VIDEO_TS.IFO and its identical BUP) of a disc with a
// recording manager: its title list comes from the recording manager, its
// menu domain holds the thumbnail menu whose VOB is VIDEO_TS.VOB, and its
// layout follows the disc's fixed sectors (menu VOBs 1,024 sectors and the
// backup 7,680 sectors after the start of VIDEO_TS.IFO). Read back at every
// open, it gives the recording manager its title-set map.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dvdvideo/ifo/CellAddressTable.h"
#include "dvdvideo/ifo/IfoDomain.h"
#include "dvdvideo/ifo/Pgc.h"
#include "dvdvideo/ifo/VobuAddressMap.h"

class VrmManager;

class VrmVmg : public IfoDomain {
 public:
  static constexpr size_t kMatSize = 1024;
  static constexpr size_t kMaxImageSize = 32768;
  static constexpr uint32_t kMenuVobsSector = 1024;
  static constexpr uint32_t kBackupDistance = 7680;

  VrmVmg() = default;

  // Keeps the manager. False, the manager's map unchanged, when data or
  // manager is missing, the tag is wrong, or the title search table lies
  // outside the file or is refused. Otherwise the manager takes the number
  // of title sets and each record's set from the title search table, both
  // held to 1..3.
  bool Parse(const uint8_t* data, size_t length, VrmManager* manager);
  bool AddMenuCell(uint16_t vobId, uint8_t cellId, uint32_t firstSector, uint32_t lastSector);
  uint32_t AddMenuVobu(uint32_t sector) { return menuVobus_.AddVobu(sector); }
  // The IFO's size in bytes (a multiple of 2,048), or 0 when buffer or
  // manager is missing, a table is refused or the image does not fit.
  size_t Write(uint8_t* buffer, size_t capacity, VrmManager* manager);

  // IfoDomain: chain 0 is the first-play chain, 1 to 3 the menu chains.
  uint32_t GetVideoStandard() override { return videoStandard_; }
  uint32_t GetPgcCount(uint8_t) override { return 3; }
  uint8_t GetMenuType(uint32_t pgc) override { return pgc == 1 ? 2 : 0; }
  uint32_t GetPgcPlaybackTime(uint32_t pgc) override { return pgc == 1 ? 0xFFFFFFFFu : 0; }
  uint32_t GetProgramCount(uint32_t pgc) override;
  uint32_t GetCellCount(uint32_t pgc) override { return pgc == 1 ? menuCells_.GetCellCount() : 0; }
  uint32_t GetProhibitedOps(uint32_t pgc) override { return pgc == 1 ? 0xE7FF0900u : 0xE7FFFF01u; }
  void FillAudioStreamControl(uint32_t, uint8_t*) override {}
  void FillSubpictureStreamControl(uint32_t pgc, uint8_t* area) override;
  void FillColourTable(uint32_t pgc, uint8_t* area) override;
  uint32_t GetProgramEntryCell(uint32_t pgc, uint32_t program) override { return pgc == 1 ? program : 0; }
  uint32_t GetPreCommands(uint32_t pgc, uint8_t* buffer, uint32_t maxCommands) override;
  uint32_t GetPostCommands(uint32_t pgc, uint8_t* buffer, uint32_t maxCommands) override;
  uint32_t IsSeamless(uint32_t, uint32_t) override { return 0; }
  uint32_t HasStcDiscontinuity(uint32_t pgc, uint32_t) override { return pgc == 1; }
  uint32_t GetCellFirstSector(uint32_t pgc, uint32_t cell) override;
  uint32_t GetCellLastVobuStart(uint32_t pgc, uint32_t cell) override;
  uint32_t GetCellLastSector(uint32_t pgc, uint32_t cell) override;
  uint32_t GetCellPlaybackTime(uint32_t, uint32_t) override { return 0xFFFFFFFFu; }
  uint32_t GetCellId(uint32_t pgc, uint32_t cell) override;
  uint32_t GetCellVobId(uint32_t pgc, uint32_t cell) override;
  uint32_t IsTimeInTicks() override { return 0; }

  const CellAddressTable& MenuCells() const { return menuCells_; }

 private:
  bool HasMenu() const { return menuCells_.GetCellCount() > 0; }
  // Half the manager's title count: the record count with the double listing.
  uint32_t ListedTitles() const;

  uint8_t videoStandard_ = 0;
  std::array<uint8_t, kMatSize> mat_{};
  Pgc firstPlay_;
  CellAddressTable menuCells_;
  VobuAddressMap menuVobus_;
  VrmManager* manager_ = nullptr;
};
