// The clip information of a DV clip: the DV system (525 or 625 lines) and a
// time map of frames and byte counts over the DIF stream.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "bdav/BdavClipInfo.h"
#include "bdav/BdavClipRecord.h"

class BdavClipInfoDvsd : public BdavClipInfo {
 public:
  static constexpr size_t kHeaderSize = 40;
  static constexpr uint8_t kSystem525 = 0x01;  // flag bits of the DV system
  static constexpr uint8_t kSystem625 = 0x02;

  struct TimeMapEntry {
    uint32_t startFrame = 0;
    uint32_t frames = 0;
    uint32_t bytesBeforeHeader = 0;
    uint32_t incompleteFrameBytes = 0;
  };

  explicit BdavClipInfoDvsd(uint32_t clipNumber) : BdavClipInfo(clipNumber) {}
  // dvSystem 1: 525 lines / 60 fields, 2: 625 lines / 50 fields.
  BdavClipInfoDvsd(uint32_t clipNumber, const BdavClipRecord& clip, uint32_t dvSystem);

  const char* CodecId() const override { return "DVSD"; }
  size_t Size() const override;
  bool Write(bytes::Writer& w) const override;
  bool Read(bytes::Reader& r) override;

  uint8_t SystemFlags() const { return systemFlags_; }
  const std::vector<TimeMapEntry>& TimeMap() const { return timeMap_; }

  int64_t TimeToPosition(uint64_t pts) const override;
  int64_t TimeToPositionByMap(uint64_t) const override { return kNotFound; }
  bool PositionToTime(uint32_t group, uint64_t position, uint64_t* pts, uint32_t* frame) const override;
  bool SnapToEntryPoint(uint32_t group, uint64_t* position, uint32_t mode) const override;

 private:
  size_t InfoSize() const { return streamType_ == 1 ? 8 : 36; }
  // The 90 kHz ticks and the bytes of one frame of the DV system, false without one.
  bool FrameGeometry(uint64_t* ticks, uint64_t* bytes) const;
  // The time-map entry holding a byte offset, with the offset of its first
  // byte and of its first frame; false past the last entry.
  bool EntryAt(uint64_t position, const TimeMapEntry** entry, uint64_t* firstFrame) const;

  uint8_t streamType_ = 1;
  uint8_t systemFlags_ = 0;
  std::array<uint8_t, 28> extra_{};  // DV information of other clip stream types, carried
  std::vector<TimeMapEntry> timeMap_;
  std::vector<uint8_t> clipMark_;
};
