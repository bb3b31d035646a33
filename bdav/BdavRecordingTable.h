// What a BDAV writer collects while it records: one clip record per entry
// (its entry points, the analyser's results or DV counters), the menu
// thumbnails, and the bytes of the navigation files built from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bdav/BdavClipRecord.h"
#include "bdav/BdavPlayListFile.h"
#include "bdav/BdavThumbnailRecord.h"

class TsAnalyzer;

class BdavRecordingTable {
 public:
  static constexpr uint32_t kMaxEntries = 99999;
  static constexpr uint16_t kThumbnailCode = 16;

  // A new clip entry; index receives its position.
  bool AddEntry(uint16_t playListNumber, uint16_t clipNumber, uint8_t codeByte, uint32_t* index);
  size_t EntryCount() const { return entries_.size(); }
  // The clip record of an entry, for the writer to fill; null for a bad index.
  BdavClipRecord* Clip(uint32_t index);
  bool AddEntryPoint(uint32_t index, const BdavEntryPoint& entryPoint);
  bool SetThumbnailNumber(uint32_t index, uint16_t number);
  // 1: 525 lines / 60 fields, 2: 625 lines / 50 fields.
  void SetDvSystem(uint32_t system) { dvSystem_ = system; }
  uint32_t DvSystem() const { return dvSystem_; }
  // list 0: menu thumbnail table 1, list 1: table 2.
  bool AddThumbnail(int list, const BdavThumbnailRecord& record);
  size_t MenuThumbnailCount() const { return menu1_.size() + menu2_.size(); }

  // Runs a sample of whole transport packets (188 or 192 bytes, told by
  // their sync bytes) through the analyser into out as source packets, and
  // adds the entry points found; -1 for a sample that is not whole packets.
  int64_t AnalyseSample(uint32_t index, TsAnalyzer& analyzer, const uint8_t* data, uint32_t length,
                        std::vector<uint8_t>* out);
  // What a writer sends to the stream file for one sample: a transport
  // stream sample through AnalyseSample (*bytes into out), a DV sample as it
  // stands with its DIF blocks counted. Answers the byte count, -1 for a
  // transport stream sample that is not whole packets, -2 for a DV sample
  // that is not whole DIF blocks.
  int64_t PrepareSample(uint32_t index, TsAnalyzer& analyzer, bool transportStream, const uint8_t* data,
                        uint32_t length, std::vector<uint8_t>* out, const uint8_t** bytes);
  static constexpr int64_t kNotWholeDvBlocks = -2;
  // The analyser's results (or DV counters) into the clip record when the
  // clip ends; packetCount is the stream file's source packets.
  bool EndClip(uint32_t index, const TsAnalyzer& analyzer, uint32_t packetCount);

  bool BuildPlaylist(uint32_t index, std::vector<uint8_t>* out);
  bool BuildClipInfo(uint32_t index, std::vector<uint8_t>* out) const;
  bool BuildMenuIndex(std::vector<uint8_t>* out) const;
  bool BuildMarkIndex(std::vector<uint8_t>* out) const;

 private:
  struct Entry {
    uint16_t clipNumber = 0;
    BdavClipRecord clip;
    BdavPlayListFile playList;
    uint16_t thumbnail = BdavPlayListFile::kNoThumbnail;
  };
  std::vector<Entry> entries_;
  std::vector<BdavThumbnailRecord> menu1_, menu2_;
  uint32_t dvSystem_ = 1;
};
