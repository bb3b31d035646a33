// The title-set attribute table (VTS_ATRT) of a video manager: each title
// set's 768-byte attribute area, as at VTSI_MAT 0x100-0x3FF of its VTSI.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class TitleDirectory;

class VtsAttributeTable {
 public:
  static constexpr size_t kHeaderSize = 8;
  static constexpr size_t kAreaSize = 768;
  static constexpr size_t kEntrySize = 776;
  static constexpr uint32_t kMaxSets = 99;

  bool Build(TitleDirectory& directory);
  size_t Length() const { return kHeaderSize + (4 + kEntrySize) * areas_.size(); }
  // 780 x sets + 8, or 0 for missing arguments, too many sets or a short buffer.
  size_t Write(uint8_t* buffer, size_t capacity, TitleDirectory* directory);
  static size_t Size(TitleDirectory& directory);
  bool Read(const uint8_t* buffer, size_t length);

  uint32_t GetTitleSetCount() const { return uint32_t(areas_.size()); }
  const uint8_t* GetAttributes(uint32_t titleSet) const {
    return titleSet >= 1 && titleSet <= areas_.size() ? areas_[titleSet - 1].data() : nullptr;
  }

 private:
  std::vector<std::array<uint8_t, kAreaSize>> areas_;
};
