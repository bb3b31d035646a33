// The query interface through which the IFO writers learn the disc's title
// sets and titles. Titles count over the whole disc from 1, title sets from
// 1, a title's number within its set from 1; out of range answers 0 unless an
// implementation says otherwise.
#pragma once

#include <cstdint>

class TitleDirectory {
 public:
  virtual ~TitleDirectory() = default;

  virtual uint32_t GetTitleSetCount() = 0;
  virtual uint32_t GetTitleCount() = 0;
  virtual uint32_t GetTitleOfTitleSet(uint32_t titleSet, uint32_t n) = 0;
  virtual uint32_t GetTitleNumberInSet(uint32_t title) = 0;
  virtual uint32_t GetTitleSetOfTitle(uint32_t title) = 0;
  virtual uint32_t GetTitleCountOfSet(uint32_t titleSet) = 0;
  virtual uint32_t GetPartTotalOfSet(uint32_t titleSet) = 0;
  virtual uint32_t GetPartCount(uint32_t title) = 0;
  // The title playback type byte.
  virtual uint8_t GetTitleType(uint32_t title) = 0;
  virtual uint32_t GetAngleCount(uint32_t title) = 0;
  // First sector of the set, counted as the title search table wants it.
  virtual uint32_t GetTitleSetStartSector(uint32_t titleSet) = 0;
  // Last sector of the set, relative to its first sector.
  virtual uint32_t GetTitleSetLastSector(uint32_t titleSet) = 0;
  // First sector of the set's title VOBS, relative to the set's first sector.
  virtual uint32_t GetTitleVobsStart(uint32_t titleSet) = 0;
  // Fills 768 bytes laid out as VTSI_MAT 0x100-0x3FF.
  virtual void GetTitleSetAttributes(uint32_t titleSet, uint8_t* area) = 0;
};
