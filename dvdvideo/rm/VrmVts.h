// One editable title set of a disc with a recording manager
// (VIDEO_TS\VTS_0N_0.IFO, N = 1 to 3, one set per picture size). Rebuilt from
// the disc at every open, given the cells of the new recording while it is
// written, and written whole at the close: one program chain per title of the
// set (in the recording manager's doubled listing), one program per chapter,
// one cell per recorded cell, and a menu chain that returns to the disc menu.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dvdvideo/ifo/IfoDomain.h"
#include "dvdvideo/ifo/PgcTable.h"
#include "dvdvideo/ifo/VobuAddressMap.h"
#include "dvdvideo/rm/EditableCellTable.h"
#include "dvdvideo/rm/VrmCellCounter.h"

class VrmManager;

class VrmVts : public IfoDomain {
 public:
  static constexpr size_t kMatSize = 2048;
  static constexpr uint32_t kSectorSize = 2048;
  // The room of a set's IFO area: sets 1 and 2 lie 256 sectors apart, set 3
  // has 512 sectors before the recording area.
  static size_t MaxImageSize(uint32_t titleSet);

  VrmVts();
  VrmVts(const VrmVts&) = delete;
  VrmVts& operator=(const VrmVts&) = delete;

  // The writer's one VOBU map (all sets' VOBs cover the same sectors) and
  // its cell counter; both stay the caller's.
  void AttachVobuMap(VobuAddressMap* map) { vobus_ = map; }
  void AttachCellCounter(VrmCellCounter* counter) { counter_ = counter ? counter : &ownCounter_; }

  // Reads VTS_0N_0.IFO. False when data, manager or VOBU map is missing, the
  // tag is wrong, or a table pointer lies outside the file or its table is
  // refused; the set is then as before.
  bool Parse(const uint8_t* data, size_t length, VrmManager* manager, uint32_t titleSet);
  void SetTitleSet(uint32_t titleSet) { titleSet_ = uint8_t(titleSet); }
  uint32_t GetTitleSet() const { return titleSet_; }
  uint32_t GetPictureSizeCode() const { return pictureSizeCode_; }
  void SetPictureSizeCode(uint32_t code) { pictureSizeCode_ = code; }
  // The set's IFO image, sector-aligned tables after the VTSI_MAT. The size
  // in bytes, or 0 when set, buffer, manager or map is missing, a table is
  // refused, or the image would not fit the buffer or the set's IFO area.
  size_t Write(uint8_t* buffer, size_t capacity, VrmManager* manager);
  uint32_t SetCell(uint32_t cellId, uint32_t first, uint32_t last, uint32_t clearTo, uint32_t time, uint8_t audio);
  void AddVobu(uint32_t sector);
  // The sectors of the cells of chain p's title: the first cell's first
  // sector (all-ones when none) and the last cell's last sector (0 when none).
  void GetTitleCellRange(uint32_t pgc, uint32_t* first, uint32_t* last, VrmManager* manager = nullptr);
  uint32_t NextCellId() { return counter_->Next(); }
  const EditableCellTable& Cells() const { return cells_; }
  const uint8_t* Mat() const { return mat_.data(); }

  // IfoDomain
  uint32_t GetVideoStandard() override { return videoStandard_; }
  uint32_t GetPgcCount(uint8_t menu) override;
  uint8_t GetMenuType(uint32_t pgc) override { return pgc == 1 ? 3 : 0; }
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
  uint32_t IsSeamless(uint32_t pgc, uint32_t cell) override { return pgc != 0 && cell > 1; }
  uint32_t HasStcDiscontinuity(uint32_t pgc, uint32_t cell) override;
  uint32_t GetCellFirstSector(uint32_t pgc, uint32_t cell) override;
  uint32_t GetCellLastVobuStart(uint32_t pgc, uint32_t cell) override;
  uint32_t GetCellLastSector(uint32_t pgc, uint32_t cell) override;
  uint32_t GetCellPlaybackTime(uint32_t pgc, uint32_t cell) override;
  uint32_t GetCellId(uint32_t pgc, uint32_t cell) override;
  uint32_t GetCellVobId(uint32_t, uint32_t) override { return 1; }
  void SetCellPlaybackTime(uint32_t cellId, uint32_t time) override { cells_.SetCellTime(cellId, time); }
  void SetCellAudioStream(uint32_t cellId, uint32_t stream) override;
  uint32_t IsTimeInTicks() override { return 1; }

 private:
  // Chain p's title: its record, and whether p is of the second listing.
  // False for the menu chain, without a manager, or past the set's titles.
  bool Resolve(uint32_t pgc, uint32_t* record, bool* second) const;
  bool IsEmpty(uint32_t pgc) const;
  uint32_t EmptyTime() const { return videoStandard_ != 0 ? 90000 : 90090; }
  // The cell id of chain p's cell-th cell; 0xFF when none.
  uint32_t CellIdOf(uint32_t pgc, uint32_t cell);

  uint8_t videoStandard_ = 3;
  uint8_t titleSet_ = 1;
  std::array<uint8_t, kMatSize> mat_{};
  PgcTable titlePgcs_;
  VobuAddressMap* vobus_ = nullptr;
  EditableCellTable cells_;
  VrmManager* manager_ = nullptr;
  uint32_t pictureSizeCode_ = 0;
  VrmCellCounter ownCounter_;
  VrmCellCounter* counter_ = &ownCounter_;
};
