// One program chain (PGC): programs, cells with their sector ranges and
// times, commands, stream controls and a colour table. Built from an
// IfoDomain, or read back from disc bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dvdvideo/ifo/IfoDomain.h"

class Pgc {
 public:
  static constexpr size_t kHeaderSize = 0xEC;  // 236
  static constexpr size_t kCellPlaybackSize = 24;
  static constexpr size_t kCellPositionSize = 4;
  static constexpr size_t kCommandTableHeader = 8;

  struct Cell {
    uint8_t flags0 = 0;  // bit 3 seamless, bit 1 STC discontinuity
    uint8_t flags1 = 0;  // bit 5 set for menu chains
    uint8_t stillTime = 0;
    uint8_t commandNumber = 0;
    uint32_t playbackTime = 0;  // the four time bytes, first byte most significant
    uint32_t firstSector = 0;
    uint32_t firstIlvuEnd = 0;
    uint32_t lastVobuStart = 0;
    uint32_t lastSector = 0;
    uint16_t vobId = 0;
    uint8_t cellId = 0;
  };

  Pgc();

  // Builds the chain from the domain. False when the domain's counts exceed
  // what a chain holds (255 programs, 255 cells), or a program's entry cell
  // lies outside the chain's cells.
  bool Build(IfoDomain& domain, uint8_t menuFlag, uint32_t pgc);
  // The chain's disc bytes as built or read.
  std::vector<uint8_t> Serialise() const;
  size_t Length() const;

  // Builds and copies into buffer; the length, or 0 when the buffer or domain
  // is missing, the buffer is too small or the domain's counts are refused.
  size_t Write(uint8_t* buffer, size_t capacity, IfoDomain* domain, uint8_t menuFlag, uint32_t pgc);
  // Length Write would answer (0 when refused).
  static size_t Size(IfoDomain& domain, uint8_t menuFlag, uint32_t pgc);

  // Reads a chain from length bytes at buffer; false for a short or
  // inconsistent chain (offsets, counts or entry cells out of range), leaving
  // the object empty. With a domain, each cell's time and the chain's last
  // enabled audio stream are reported to it.
  bool Read(const uint8_t* buffer, size_t length, IfoDomain* domain);

  uint32_t ProgramCount() const { return header_[2]; }
  uint32_t CellCount() const { return header_[3]; }
  uint32_t PlaybackTime() const;  // the four time bytes at 0x04
  uint32_t ProhibitedOps() const;  // decoded from its least-significant-first bytes
  const std::array<uint8_t, kHeaderSize>& Header() const { return header_; }
  uint32_t PreCommandCount() const { return preCount_; }
  uint32_t PostCommandCount() const { return postCount_; }
  uint32_t CellCommandCount() const { return cellCommandCount_; }
  // Commands in the order pre, post, cell; 8 bytes each.
  const std::vector<uint8_t>& Commands() const { return commands_; }
  // Entry cell of program 1..ProgramCount(); 0 out of range.
  uint32_t ProgramEntryCell(uint32_t program) const;
  const std::vector<Cell>& Cells() const { return cells_; }

 private:
  void Clear();

  std::array<uint8_t, kHeaderSize> header_{};
  uint32_t preCount_ = 0, postCount_ = 0, cellCommandCount_ = 0;
  std::vector<uint8_t> commands_;
  std::vector<uint8_t> programMap_;
  std::vector<Cell> cells_;
};

// Playback time bytes (BCD hours, minutes, seconds, frame byte with the
// frame-rate code 01 for PAL or 11 for NTSC in bits 7-6), as a chain or cell
// writes them.
uint32_t PgcTimeBytes(uint32_t seconds, uint32_t frames, bool pal);
// Seconds of four time bytes (hours x 3600 + minutes x 60 + seconds).
uint32_t PgcTimeSeconds(uint32_t timeBytes);
