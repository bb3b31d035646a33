// A program chain of VR_MANGR.IFO (ORG_PGCI, and each chain of UD_PGCIT): a
// 4-byte header (a copied byte, the program count, the cell count), 142-byte
// programs that take the cells in order, one start address per cell (from
// the chain's start), then the cell records.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dvdvr/VrText.h"
#include "dvdvr/VrTimeStamp.h"
#include "platform/ByteOrder.h"

struct VrEntryPoint {
  static constexpr uint8_t kTextType = 64;  // types from 64 on carry a text block
  uint8_t type = 0;
  VrTimeStamp time;          // movie cell
  uint8_t stillEntry = 0;    // still cell
  VrTextBlock text{};
};

struct VrCell {
  static constexpr uint8_t kMovie = 0;
  static constexpr uint8_t kStill = 1;
  static constexpr size_t kMovieSize = 18;
  static constexpr size_t kStillSize = 8;
  uint8_t cellType = kMovie;  // bits 7-5 of the cell's byte 1
  uint16_t vobNumber = 0;     // 1-based M_VOBI (movie) or still group (still)
  VrTimeStamp start, end;     // movie cell
  uint8_t firstStill = 0, lastStill = 0;  // still cell
  std::vector<VrEntryPoint> entryPoints;
  int32_t programNumber = 0;  // only while programs are rebuilt

  bool IsMovie() const { return cellType == kMovie; }
  size_t Size() const;
};

class VrProgramChain {
 public:
  static constexpr size_t kHeaderSize = 4;
  static constexpr size_t kProgramSize = 142;
  static constexpr size_t kProgramCellCountOffset = 2;
  static constexpr size_t kProgramTextOffset = 4;
  static constexpr size_t kProgramItemTextOffset = 132;
  static constexpr size_t kProgramThumbnailOffset = 134;
  static constexpr size_t kThumbnailSize = 8;

  using Program = std::array<uint8_t, kProgramSize>;

  uint8_t header0 = 0;
  std::vector<Program> programs;
  std::vector<uint32_t> cellAddresses;
  std::vector<VrCell> cells;

  static uint16_t ProgramCellCount(const Program& p) {
    return bytes::GetBe16(p.data() + kProgramCellCountOffset);
  }
  static void SetProgramCellCount(Program& p, uint16_t n) {
    bytes::PutBe16(p.data() + kProgramCellCountOffset, n);
  }
  // A new program of n cells: the date text, item-text number 0, no thumbnail.
  static Program NewProgram(uint16_t cellCount, uint32_t charSet);

  size_t Size() const;
  bool Read(bytes::Reader& r);
  // The packed cell start addresses.
  void ComputeAddresses();
  void Write(bytes::Writer& w, uint32_t charSet, bool hasTextData) const;

 private:
  bool ReadCell(bytes::Reader& r, VrCell& cell);
};
