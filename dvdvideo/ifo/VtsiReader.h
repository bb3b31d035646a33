// Reads a title set's information file (VTSI) back from a file image: title
// counts, parts, sizes and attributes for the folder's video manager.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "dvdvideo/ifo/CellAddressTable.h"
#include "dvdvideo/ifo/PartOfTitleTable.h"
#include "dvdvideo/ifo/PgcTable.h"
#include "dvdvideo/ifo/PgcUnitTable.h"
#include "dvdvideo/ifo/TimeMapTable.h"
#include "dvdvideo/ifo/VobuAddressMap.h"
#include "dvdvideo/ifo/VtsiMat.h"

class VtsiReader {
 public:
  static constexpr size_t kMatSize = VtsiMat::kSize;
  static constexpr size_t kAttributeAreaSize = VtsiMat::kAttributeAreaSize;

  VtsiReader();
  ~VtsiReader();

  // False when the buffer is missing, does not begin with "DVDVIDEO-VTS"
  // (any case), is shorter than VTSI_MAT, or its part-of-title table (which
  // gives the titles and parts) lies outside the buffer or cannot be read;
  // the reader is then empty. Any other table that lies outside the buffer
  // or does not read is left empty.
  bool Parse(const uint8_t* buffer, size_t length, uint8_t titleSet);
  bool IsParsed() const { return mat_ != nullptr; }
  uint8_t GetTitleSetNumber() const { return titleSet_; }

  uint32_t GetTitleCount() const { return parts_.GetTitleCount(); }
  uint32_t GetPartTotal() const { return parts_.GetPartTotal(); }
  uint32_t GetPartCount(uint32_t title) const { return parts_.GetPartCountOfTitle(title); }
  // 768 bytes from VTSI_MAT 0x100, or zeros when nothing was parsed.
  void GetAttributes(uint8_t* area) const;
  // Largest last sector of the menu (title) cells + 1; 0 without cells.
  uint32_t GetMenuVobsSize() const;
  uint32_t GetTitleVobsSize() const;
  // The chain that part `part` of title `title` points at; null when none.
  const Pgc* GetPgcOfPart(uint32_t title, uint32_t part, uint32_t alternative) const;

  // The VTSI_MAT parsed, by field; null when nothing was parsed.
  const VtsiMat* Header() const { return mat_.get(); }
  // Its kMatSize bytes as read; null when nothing was parsed.
  const uint8_t* Mat() const { return matBytes_ ? matBytes_->data() : nullptr; }
  const PartOfTitleTable& Parts() const { return parts_; }
  const PgcTable& TitlePgcs() const { return titlePgcs_; }
  const PgcUnitTable& MenuPgcs() const { return menuPgcs_; }
  const TimeMapTable& TimeMaps() const { return timeMaps_; }
  const CellAddressTable& TitleCells() const { return titleCells_; }
  const VobuAddressMap& TitleVobus() const { return titleVobus_; }
  const CellAddressTable& MenuCells() const { return menuCells_; }

 private:
  void Reset();

  uint8_t titleSet_ = 0;
  std::unique_ptr<VtsiMat> mat_;
  std::unique_ptr<std::array<uint8_t, kMatSize>> matBytes_;
  PartOfTitleTable parts_;
  PgcTable titlePgcs_;
  PgcUnitTable menuPgcs_;
  TimeMapTable timeMaps_;
  CellAddressTable menuCells_;
  VobuAddressMap menuVobus_;
  CellAddressTable titleCells_;
  VobuAddressMap titleVobus_;
  bool hasMenuCells_ = false;
  bool hasTitleCells_ = false;
};
