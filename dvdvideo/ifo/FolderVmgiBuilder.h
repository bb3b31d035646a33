// Builds the video manager information (VIDEO_TS.IFO / .BUP) of a DVD-Video
// folder from the title-set files it holds, and keeps the folder's title
// information file "tt.ifo". It is the TitleDirectory of its own tables.
//
// File names are matched without regard to case (the probes use lower-case
// names, the writers create upper-case ones).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dvdvideo/ifo/TitleDirectory.h"
#include "dvdvideo/ifo/TitleSearchTable.h"
#include "dvdvideo/ifo/VmgiMat.h"
#include "dvdvideo/ifo/VtsAttributeTable.h"
#include "dvdvideo/ifo/VtsiReader.h"

class FolderVmgiBuilder : public TitleDirectory {
 public:
  static constexpr uint32_t kMaxTitleSets = 99;
  static constexpr size_t kMatSize = VmgiMat::kSize;
  // The largest VMGI a folder can give: VMGI_MAT with FP_PGC, TT_SRPT and
  // VMGM_PGCI_UT a sector each (99 titles, a chain 2 of 128 commands), and
  // VTS_ATRT of 99 title sets in 38 sectors.
  static constexpr size_t kMaxVmgiBytes = 41 * 2048;
  // Title information record: in-use byte, playback type, length in
  // milliseconds (least-significant byte first), angles, 128-byte name.
  static constexpr size_t kTitleInfoRecordSize = 135;
  static constexpr size_t kTitleInfoBlockSize = kMaxTitleSets * kTitleInfoRecordSize;  // 13365
  static constexpr char kTitleInfoTag[] = "TEMP_TT_INFO";
  static constexpr size_t kTitleInfoTagSize = 12;
  static constexpr char kTitleInfoName[] = "tt.ifo";

  FolderVmgiBuilder();
  ~FolderVmgiBuilder() override;

  // Reads the folder's title sets and writes the VMGI into buffer; its
  // length (a multiple of 2048), or 0 when the buffer is missing or too
  // small, or the folder holds no title-set IFO. compact != 0 gives the sets
  // found consecutive slots; otherwise slot u is file number u.
  size_t Build(const char* folder, uint8_t* buffer, size_t capacity, uint8_t compact);
  // Copies the 13365-byte title information block; false when none was loaded.
  bool GetTitleInfo(uint8_t* destination) const;
  // Writes "tt.ifo" anew (the tag and the block) in the folder of the last
  // Build, keeps a copy; false when the file cannot be written.
  bool WriteTitleInfo(const uint8_t* block);

  // The highest title-set file number present at the last Build (0 for
  // none): a new title set takes the number after it, never a gap's.
  uint32_t GetHighestFileNumber() const { return highestFileNumber_; }
  // File number of slot v (1-based); 0 out of range.
  uint32_t GetFileNumber(uint32_t slot) const;
  // Size of slot v in sectors (IFO twice, menu VOB, title VOB parts 1-9).
  uint32_t GetSlotSectors(uint32_t slot) const;
  const VtsiReader* GetReader(uint32_t slot) const;

  // Helpers for the title information record.
  static void PutTitleInfoRecord(uint8_t* block, uint32_t title, uint8_t type, uint32_t milliseconds,
                                 uint8_t angles, const char* name);

  // TitleDirectory
  uint32_t GetTitleSetCount() override { return titleSetCount_; }
  uint32_t GetTitleCount() override;
  uint32_t GetTitleOfTitleSet(uint32_t titleSet, uint32_t n) override;
  uint32_t GetTitleNumberInSet(uint32_t title) override;
  uint32_t GetTitleSetOfTitle(uint32_t title) override;
  uint32_t GetTitleCountOfSet(uint32_t titleSet) override;
  uint32_t GetPartTotalOfSet(uint32_t titleSet) override;
  uint32_t GetPartCount(uint32_t title) override;
  uint8_t GetTitleType(uint32_t title) override;
  uint32_t GetAngleCount(uint32_t title) override;
  uint32_t GetTitleSetStartSector(uint32_t titleSet) override;
  uint32_t GetTitleSetLastSector(uint32_t titleSet) override;
  uint32_t GetTitleVobsStart(uint32_t titleSet) override;
  void GetTitleSetAttributes(uint32_t titleSet, uint8_t* area) override;

 private:
  uint32_t TitlesBefore(uint32_t slot) const;
  const uint8_t* InfoRecord(uint32_t title) const;

  uint32_t titleSetCount_ = 0;
  std::vector<std::unique_ptr<VtsiReader>> readers_;
  VmgiMat mat_;
  TitleSearchTable titles_;
  VtsAttributeTable attributes_;
  std::vector<uint8_t> fileNumbers_;
  std::vector<uint32_t> slotSectors_;
  std::vector<uint8_t> titleInfo_;
  bool titleInfoLoaded_ = false;
  std::string folder_;
  uint32_t highestFileNumber_ = 0;
};
