// A clip information file (CLIPINF/%05d.CLPI) of either kind: transport
// stream ("M2TS") or DV ("DVSD").
#pragma once

#include <cstddef>
#include <cstdint>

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

 private:
  uint32_t clipNumber_;
};
