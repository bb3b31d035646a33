// A clip information file (CLIPINF/%05d.CLPI) of either kind: transport
// stream ("M2TS") or DV ("DVSD").
#pragma once

#include <cstddef>
#include <cstdint>

#include "bdav/BdavClipRecord.h"
#include "platform/ByteOrder.h"

class BdavClipInfo {
 public:
  explicit BdavClipInfo(uint32_t clipNumber) : clipNumber_(clipNumber) {}
  virtual ~BdavClipInfo() = default;
  virtual const char* CodecId() const = 0;  // four characters
  virtual size_t Size() const = 0;
  virtual bool Write(bytes::Writer& w) const = 0;
  virtual bool Read(bytes::Reader& r) = 0;
  uint32_t ClipNumber() const { return clipNumber_; }

  // The codec identifier into out when *size is at least 4; *size becomes 4
  // either way, so a caller with a shorter buffer learns what it needs.
  bool GetCodecId(char* out, uint32_t* size) const;
  bool IsClipNumber(uint32_t number) const { return number == clipNumber_; }
  virtual bool HasEpMap() const { return true; }
  // The streams of the first program and the programs; a DV clip answers two
  // streams and one program, and describes neither.
  virtual uint32_t GetStreamCount() const { return 2; }
  virtual bool GetStream(uint32_t /*index*/, uint16_t* /*pid*/, BdavClipRecord::StreamCoding* /*coding*/) const {
    return false;
  }
  virtual uint32_t GetProgramCount() const { return 1; }
  virtual bool GetProgram(uint32_t /*index*/, uint32_t* /*spnStart*/, uint16_t* /*pmtPid*/,
                          uint32_t* /*streamCount*/) const {
    return false;
  }

  // Look-ups over the clip's maps. Positions are source packet numbers for a
  // transport-stream clip; for a DV clip TimeToPosition answers in 64-byte
  // units and the other operations take byte offsets in the stream file.
  static constexpr int64_t kNotFound = -1;
  // The position of the entry point for a 90 kHz PTS, kNotFound when none.
  virtual int64_t TimeToPosition(uint64_t pts) const = 0;
  // The position a time map gives for a time, kNotFound without one.
  virtual int64_t TimeToPositionByMap(uint64_t time) const = 0;
  // The 90 kHz PTS for a position, and the STC id of the sequence holding it
  // (for a DV clip: the frame number). group picks a stream group of the program.
  virtual bool PositionToTime(uint32_t group, uint64_t position, uint64_t* pts, uint32_t* stcId) const = 0;
  // Moves a position to the entry point at or before it (mode 0), at or after
  // it (mode 1) or at or after it with an I-end offset (mode 2); false and
  // unchanged when there is none.
  virtual bool SnapToEntryPoint(uint32_t group, uint64_t* position, uint32_t mode) const = 0;

 private:
  uint32_t clipNumber_;
};
