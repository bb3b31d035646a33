// What VR_MANGR.IFO needs to describe one VOB while it is recorded: its
// start and end in time and in sectors of VR_MOVIE.VRO, its video and audio
// attributes, and one record per VOBU, turned at the VOB's end into the
// 3-byte VOBU entries and the 7-byte time entries of its time map (one time
// entry every 10 seconds of video).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dvdvr/VobTimeMap.h"

class VobInfoBuilder {
 public:
  struct VobuRecord {
    uint64_t startTime = 0;    // relative to startPtm
    uint64_t endTime = 0;
    uint64_t startSector = 0;  // relative to startSector
    uint64_t endSector = 0;    // the next VOBU's start
    uint32_t referenceSize = 0;
  };
  static constexpr uint32_t kUnit60 = 600;  // 10 s of fields at 60 fields/s
  static constexpr uint32_t kUnit50 = 500;

  uint32_t updateMode = 0;
  uint64_t startPtm = 0;
  uint64_t endPtm = 0;
  uint64_t startSector = 0;
  uint64_t endSector = 0;
  std::vector<VobuRecord> vobuRecords;
  uint16_t videoAttribute = 0x4000;
  std::array<uint8_t, 3> audioAttribute{0x40, 0x01, 0x00};
  std::vector<VrVobuEntry> vobuEntries;
  uint32_t timeUnit = 0;
  std::vector<VrTimeEntry> timeEntries;

  // 0 for 525 lines / 60 fields, non-zero for 625 / 50 (bits 13-12).
  uint8_t GetTvSystem() const { return uint8_t((videoAttribute >> 12) & 3); }
  void SetTvSystem(uint8_t value);
  void SetAc3Audio(uint8_t rateCode);
  void SetMpegAudio(uint8_t rateCode);
  void SetLpcmAudio();
  // Codes 0-9 but 8 go into bits 3-0 of audio byte 1; others change nothing.
  void SetAudioAttributeCode(int32_t code);
  // Codes 0-5 (of code & 7) into bits 5-3 of the video attribute, else 0.
  void SetResolution(uint32_t code);
  void BeginVob(uint64_t startSector, uint64_t startTime);
  bool AddVobu(uint64_t start, uint64_t nextStart, uint64_t startTime, uint64_t endTime, uint32_t firstRefEnd);
  void BuildTimeMap(uint64_t endSector, uint64_t endTime);

  // The time entries of a VOB from its VOBU entries, for the field unit
  // (600 or 500): (1, 0, 0), then one at each VOBU that passes the next unit.
  static std::vector<VrTimeEntry> TimeEntriesFor(const std::vector<VrVobuEntry>& vobus, uint32_t unit);
};
