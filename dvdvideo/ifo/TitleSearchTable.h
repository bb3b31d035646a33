// The title search pointer table (TT_SRPT) of a video manager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TitleDirectory;

class TitleSearchTable {
 public:
  static constexpr size_t kHeaderSize = 8;
  static constexpr size_t kEntrySize = 12;
  static constexpr uint32_t kMaxTitles = 99;

  struct Title {
    uint8_t playbackType = 0;
    uint8_t angles = 0;
    uint16_t parts = 0;
    uint16_t parentalMask = 0;
    uint8_t titleSet = 0;
    uint8_t titleInSet = 0;
    uint32_t titleSetStartSector = 0;
  };

  // False when the directory has more titles than a disc holds.
  bool Build(TitleDirectory& directory);
  size_t Length() const { return kHeaderSize + kEntrySize * titles_.size(); }
  // 12 x titles + 8, or 0 for missing arguments, too many titles or a short buffer.
  size_t Write(uint8_t* buffer, size_t capacity, TitleDirectory* directory);
  static size_t Size(TitleDirectory& directory);
  bool Read(const uint8_t* buffer, size_t length);

  uint32_t GetTitleCount() const { return uint32_t(titles_.size()); }
  // Title 1..count; null out of range.
  const Title* GetTitle(uint32_t title) const {
    return title >= 1 && title <= titles_.size() ? &titles_[title - 1] : nullptr;
  }

 private:
  std::vector<Title> titles_;
};
