// A playlist file of a BDAV tree (PLAYLIST/%05d.RPLS): a 1546-byte header
// with the UI block (record time, duration), the PlayList block of play
// items at 0x1000 and the PlayListMark block at 0x1100. One recording has one
// playlist with one play item over its clip and one mark.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bdav/BdavClipRecord.h"
#include "bdav/BdavMakersData.h"
#include "platform/ByteOrder.h"

class BdavPlayListFile {
 public:
  static constexpr size_t kHeaderSize = 1546;
  static constexpr uint32_t kPlayListStart = 0x1000;
  static constexpr uint32_t kMarkStart = 0x1100;
  // play items of 22 bytes that fit between the PlayList and the PlayListMark
  static constexpr size_t kMaxPlayItems = 11;
  static constexpr uint32_t kUiBlockLength = 1502;
  static constexpr size_t kMarkSize = 46;
  static constexpr uint16_t kNoThumbnail = 0xFFFF;
  static constexpr size_t kMaxItemBytes = kMarkStart - kPlayListStart - 10;

  struct PlayItem {
    uint32_t clipNumber = 0;
    char codecId[4] = {'M', '2', 'T', 'S'};
    uint8_t connectionCondition = 1;
    uint8_t stcId = 0;
    uint32_t inTime = 0;   // 45 kHz
    uint32_t outTime = 0;  // 45 kHz
    size_t Size() const { return connectionCondition == 3 ? 32 : 22; }
  };
  struct Mark {
    uint8_t type = 5;
    uint16_t playItemRef = 0;
    uint32_t time = 0;  // 45 kHz
    uint16_t reference = 0xFFFF;
    uint16_t thumbnail = kNoThumbnail;
  };

  BdavPlayListFile() = default;
  // A new file of this playlist number, its record time from the local clock.
  explicit BdavPlayListFile(uint16_t playListNumber);

  // The play item and mark of a clip: from its first to its last entry
  // point, or over its DV frames (dvSystem 1: 29.97 frames a second, else
  // 25). A clip without entry points still gets its play item.
  bool Build(uint32_t clipNumber, const BdavClipRecord& clip, uint32_t dvSystem, uint16_t thumbnailNumber);

  size_t Size() const;
  bool Write(bytes::Writer& w) const;
  bool Read(bytes::Reader& r);

  void SetCodeByte(uint8_t code) { codeByte_ = code; }
  uint16_t PlayListNumber() const { return playListNumber_; }
  void SetPlayListNumber(uint16_t n) { playListNumber_ = n; }
  const std::vector<PlayItem>& Items() const { return items_; }
  const std::vector<Mark>& Marks() const { return marks_; }
  const std::array<uint8_t, 7>& RecordTime() const { return recordTime_; }
  // OUT of the last play item minus IN of the first, 90 kHz.
  uint64_t Duration() const;

 private:
  uint16_t playListNumber_ = 0;
  uint8_t codeByte_ = 0x10;
  uint8_t secondCode_ = 0x10;
  std::array<uint8_t, 7> recordTime_{};  // BCD century, year, month, day, hour, minute, second
  uint32_t playListStart_ = 0;
  uint32_t markStart_ = 0;
  uint8_t playListCode_ = 1;
  std::vector<PlayItem> items_;
  std::vector<Mark> marks_;
  BdavMakersData makers_;
};
