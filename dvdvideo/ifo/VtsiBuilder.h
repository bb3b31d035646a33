// Collects the cells, VOBUs and programs of one title set while its title is
// recorded, and writes the title set's information file (VTS_nn_0.IFO, and
// the identical VTS_nn_0.BUP). It is the IfoDomain of the set's chains; its
// title directory is the writer's TempVmgi.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dvdvideo/ifo/CellAddressTable.h"
#include "dvdvideo/ifo/IfoDomain.h"
#include "dvdvideo/ifo/PartOfTitleTable.h"
#include "dvdvideo/ifo/PgcTable.h"
#include "dvdvideo/ifo/PgcUnitTable.h"
#include "dvdvideo/ifo/StreamAttributes.h"
#include "dvdvideo/ifo/TimeMapTable.h"
#include "dvdvideo/ifo/VobuAddressMap.h"
#include "dvdvideo/ifo/VtsiMat.h"

class TempVmgi;

class VtsiBuilder : public IfoDomain {
 public:
  static constexpr size_t kMatSize = VtsiMat::kSize;
  static constexpr size_t kAttributeAreaSize = VtsiMat::kAttributeAreaSize;
  static constexpr uint32_t kMaxPrograms = 99;
  static constexpr uint32_t kMaxCells = 255;  // a chain's cell count is a byte
  static constexpr uint32_t kRefused = 0xFFFFFFFFu;

  VtsiBuilder();
  ~VtsiBuilder() override;

  // Adds a cell (VOB ID 1) and keeps the audio type and picture size code;
  // answers lastSector, or kRefused when the title already has kMaxCells
  // cells (the writer then stops splitting cells: see IsCellLimitReached).
  uint32_t AddCell(uint8_t cellId, uint32_t firstSector, uint32_t lastSector, uint32_t time, uint32_t audioType,
                   uint32_t pictureSize);
  // True once one more cell would be refused.
  bool IsCellLimitReached() const { return cells_.GetCellCount() >= kMaxCells; }
  // The new VOBU count, or 0 when the map is full.
  uint32_t AddVobu(uint32_t sector);
  // False for pgc 0, past kMaxPrograms programs, and for an entry cell not
  // after the previous program's: count a chapter only when this answers
  // true. A program whose cell is never added is left out when written.
  bool AddProgram(uint8_t pgc, uint32_t entryCell);
  uint32_t GetAddedProgramCount() const { return programCount_; }
  uint32_t GetNextCellNumber() const { return cells_.GetNextCellNumber(); }
  uint32_t GetNextVobId() const { return cells_.GetNextVobId(); }
  void SetVideoStandard(uint8_t standard) { videoStandard_ = standard; }
  void SetMenuProhibitedOps(uint32_t ops) { menuProhibitedOps_ = ops; }
  // What the title's streams are, as learnt from them. A part that is known
  // replaces the fixed attribute bytes (MPEG-2 4:3 video; one 2-channel
  // stream of the cells' audio type) and, for the audio, the chain's audio
  // stream controls; a part not known keeps them.
  void SetStreamAttributes(const StreamAttributes& attributes);
  // The 768-byte attribute area (VTSI_MAT 0x100-0x3FF).
  void FillAttributes(uint8_t* area) const;

  // Size of the VTSI Write would produce (a multiple of 2048), 0 when refused.
  size_t Size(uint8_t titleSet, TempVmgi* directory);
  // Writes the VTSI; its length (a multiple of 2048), or 0 when the buffer
  // or directory is missing, titleSet is 0 or beyond the directory's title
  // sets, a table is refused, or the buffer is too small.
  //
  // When the directory puts the title VOBS at the set's first sector (the
  // folder layout IFO, VOB, BUP, where nothing is reserved in front), the
  // VOBS start is the VTSI's own sectors and the set ends at 2 x VTSI
  // sectors + VOB sectors - 1.
  size_t Write(uint8_t* buffer, size_t capacity, uint8_t titleSet, TempVmgi* directory);

  const CellAddressTable& Cells() const { return cells_; }
  const VobuAddressMap& Vobus() const { return vobus_; }

  // IfoDomain
  uint32_t GetVideoStandard() override { return videoStandard_; }
  uint32_t GetPgcCount(uint8_t menu) override;
  uint8_t GetMenuType(uint32_t) override { return 3; }
  uint32_t GetPgcPlaybackTime(uint32_t pgc) override;
  uint32_t GetProgramCount(uint32_t pgc) override;
  uint32_t GetCellCount(uint32_t pgc) override;
  uint32_t GetProhibitedOps(uint32_t pgc) override;
  void FillAudioStreamControl(uint32_t pgc, uint8_t* area) override;
  void FillSubpictureStreamControl(uint32_t pgc, uint8_t* area) override;
  void FillColourTable(uint32_t pgc, uint8_t* area) override;
  uint32_t GetProgramEntryCell(uint32_t pgc, uint32_t program) override;
  uint32_t GetPreCommands(uint32_t pgc, uint8_t* buffer, uint32_t maxCommands) override;
  uint32_t GetPostCommands(uint32_t pgc, uint8_t* buffer, uint32_t maxCommands) override;
  uint32_t IsSeamless(uint32_t pgc, uint32_t cell) override;
  uint32_t HasStcDiscontinuity(uint32_t pgc, uint32_t cell) override;
  uint32_t GetCellFirstSector(uint32_t pgc, uint32_t cell) override;
  uint32_t GetCellLastVobuStart(uint32_t pgc, uint32_t cell) override;
  uint32_t GetCellLastSector(uint32_t pgc, uint32_t cell) override;
  uint32_t GetCellPlaybackTime(uint32_t pgc, uint32_t cell) override;
  uint32_t GetCellId(uint32_t pgc, uint32_t cell) override;
  uint32_t GetCellVobId(uint32_t pgc, uint32_t cell) override;

 private:
  bool Build(uint8_t titleSet, TempVmgi* directory, std::vector<uint8_t>& out);

  uint8_t videoStandard_ = 0;
  uint8_t titleSet_ = 1;
  VtsiMat mat_;
  PgcTable titlePgcs_;
  PgcUnitTable menuPgcs_;
  CellAddressTable cells_;
  VobuAddressMap vobus_;
  TimeMapTable timeMaps_;
  PartOfTitleTable parts_;
  TempVmgi* directory_ = nullptr;
  StreamAttributes attributes_;
  uint32_t audioType_ = 255;
  uint32_t pictureSize_ = 255;
  uint32_t programCount_ = 0;
  uint32_t menuProhibitedOps_ = 0xE7FFFF00u;
  std::array<uint32_t, kMaxPrograms> entryCells_;
};
