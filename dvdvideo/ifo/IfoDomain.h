// The query interface from which program chains and time maps are built: the
// owner of a domain (a title set, a video manager) answers for its chains.
// Chain numbers are 1-based; 0 stands for a menu domain's single chain, and
// several answers treat it as the domain as a whole. Cell numbers are 1-based
// within the chain.
#pragma once

#include <cstdint>

class IfoDomain {
 public:
  virtual ~IfoDomain() = default;

  // Non-zero: PAL (25 frames a second, 3600 ticks a frame); zero: NTSC.
  virtual uint32_t GetVideoStandard() = 0;
  // menu 0: title domain, 1: menu domain.
  virtual uint32_t GetPgcCount(uint8_t menu) = 0;
  // Menu kind for bits 6-0 of a menu search pointer.
  virtual uint8_t GetMenuType(uint32_t pgc) = 0;
  // 0xFFFFFFFF when no time is known.
  virtual uint32_t GetPgcPlaybackTime(uint32_t pgc) = 0;
  virtual uint32_t GetProgramCount(uint32_t pgc) = 0;
  virtual uint32_t GetCellCount(uint32_t pgc) = 0;
  virtual uint32_t GetProhibitedOps(uint32_t pgc) = 0;
  // 8 words, 16 bytes.
  virtual void FillAudioStreamControl(uint32_t pgc, uint8_t* area) = 0;
  // 32 words, 128 bytes.
  virtual void FillSubpictureStreamControl(uint32_t pgc, uint8_t* area) = 0;
  // 16 entries, 64 bytes.
  virtual void FillColourTable(uint32_t pgc, uint8_t* area) = 0;
  virtual uint32_t GetProgramEntryCell(uint32_t pgc, uint32_t program) = 0;
  // Write at most maxCommands commands of 8 bytes into buffer; answer how
  // many were written.
  virtual uint32_t GetPreCommands(uint32_t pgc, uint8_t* buffer, uint32_t maxCommands) = 0;
  virtual uint32_t GetPostCommands(uint32_t pgc, uint8_t* buffer, uint32_t maxCommands) = 0;
  virtual uint32_t GetCellCommands(uint32_t, uint8_t*, uint32_t) { return 0; }
  virtual uint32_t IsSeamless(uint32_t pgc, uint32_t cell) = 0;
  virtual uint32_t HasStcDiscontinuity(uint32_t pgc, uint32_t cell) = 0;
  virtual uint32_t GetCellFirstSector(uint32_t pgc, uint32_t cell) = 0;
  virtual uint32_t GetCellLastVobuStart(uint32_t pgc, uint32_t cell) = 0;
  virtual uint32_t GetCellLastSector(uint32_t pgc, uint32_t cell) = 0;
  // 0xFFFFFFFF when no time is known.
  virtual uint32_t GetCellPlaybackTime(uint32_t pgc, uint32_t cell) = 0;
  virtual uint32_t GetCellId(uint32_t pgc, uint32_t cell) = 0;
  virtual uint32_t GetCellVobId(uint32_t pgc, uint32_t cell) = 0;
  // Told by the chain reader; only domains that keep read-back times use them.
  virtual void SetCellPlaybackTime(uint32_t /*cellId*/, uint32_t /*time*/) {}
  virtual void SetCellAudioStream(uint32_t /*cellId*/, uint32_t /*stream*/) {}
  // Non-zero: times are 90 kHz ticks; zero: whole seconds.
  virtual uint32_t IsTimeInTicks() { return 0; }
};
