// UD_PGCIT, the user-defined program chains that the play lists play: a
// 6-byte header (a byte written as 0, the chain count, the end address), one
// start address per chain (from the table's start), then the chains. The
// chain count is the play-list count of PL_SRPT.
#pragma once

#include <cstdint>
#include <vector>

#include "dvdvr/VrProgramChain.h"
#include "platform/ByteOrder.h"

class UserChainTable {
 public:
  static constexpr size_t kHeaderSize = 6;

  std::vector<uint32_t> chainAddresses;
  std::vector<VrProgramChain> chains;

  size_t Size() const;
  bool Read(bytes::Reader& r, size_t chainCount);
  void ComputeAddresses();
  void Write(bytes::Writer& w, uint32_t charSet, bool hasTextData) const;
};
