// Writes the video manager information (VIDEO_TS.IFO and the identical
// VIDEO_TS.BUP) of a disc being finalised: VMGI_MAT, first-play chain, title
// search pointers, menu chains, title-set attributes and, with a menu, the
// menu cell and VOBU tables. It is the IfoDomain of its own chains: 0 first
// play, 1 the title menu, 2 the chain that plays the titles one after another.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dvdvideo/ifo/CellAddressTable.h"
#include "dvdvideo/ifo/IfoDomain.h"
#include "dvdvideo/ifo/Pgc.h"
#include "dvdvideo/ifo/PgcUnitTable.h"
#include "dvdvideo/ifo/TitleSearchTable.h"
#include "dvdvideo/ifo/VobuAddressMap.h"
#include "dvdvideo/ifo/VmgiMat.h"
#include "dvdvideo/ifo/VtsAttributeTable.h"

class TempVmgi;

class VideoVmg : public IfoDomain {
 public:
  static constexpr size_t kMatSize = VmgiMat::kSize;
  static constexpr uint32_t kLastVmgSector = 9967;
  static constexpr uint32_t kMenuVobsSector = 80;

  VideoVmg();
  ~VideoVmg() override;

  // The VMGI's length (a multiple of 2048), or 0 when the buffer or
  // directory is missing, a table is refused or the buffer is too small.
  size_t Write(uint8_t* buffer, size_t capacity, TempVmgi* directory);
  size_t Size(TempVmgi* directory);
  bool AddMenuCell(uint16_t vobId, uint8_t cellId, uint32_t firstSector, uint32_t lastSector);
  uint32_t AddMenuVobu(uint32_t sector);
  bool HasMenu() const { return menuCells_.GetCellCount() > 0; }

  // IfoDomain
  uint32_t GetVideoStandard() override { return videoStandard_; }
  uint32_t GetPgcCount(uint8_t) override { return 2; }
  uint8_t GetMenuType(uint32_t pgc) override { return pgc == 1 ? 2 : 0; }
  uint32_t GetPgcPlaybackTime(uint32_t pgc) override { return pgc == 1 ? 0xFFFFFFFFu : 0; }
  uint32_t GetProgramCount(uint32_t pgc) override { return pgc == 1 ? menuCells_.GetVobIdCount() : 0; }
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

 private:
  bool Build(TempVmgi* directory, std::vector<uint8_t>& out);

  uint8_t videoStandard_ = 0;
  VmgiMat mat_;
  Pgc firstPlay_;
  TitleSearchTable titles_;
  PgcUnitTable menus_;
  VtsAttributeTable attributes_;
  CellAddressTable menuCells_;
  VobuAddressMap menuVobus_;
  TempVmgi* directory_ = nullptr;
};
