// INFO.BDAV, the root of a BDAV recording tree: the names of its playlist
// files in playing order, behind a 320-byte header with the UI block, and an
// optional maker-private data block that is carried as it stands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bdav/BdavMakersData.h"
#include "platform/ByteOrder.h"

class BdavInfoFile {
 public:
  static constexpr size_t kHeaderSize = 320;
  static constexpr size_t kEmptySize = 328;  // header and 8 zero bytes
  static constexpr uint32_t kTableStart = 0x400;
  static constexpr size_t kNameSize = 10;  // "%05d.rpls", no terminator
  static constexpr uint32_t kUiBlockLength = 276;
  static constexpr size_t kUiBlockOffset = 44;
  static constexpr uint16_t kMaxPlayLists = 0xFFFF;
  static constexpr uint8_t kWriterCode = 0x10;

  BdavInfoFile() = default;
  // A file naming the playlists of these numbers; codeByte is the UI block's
  // code (the writers give 0x10).
  BdavInfoFile(const std::vector<uint16_t>& playListNumbers, uint8_t codeByte);

  size_t Size() const;
  bool Write(bytes::Writer& w) const;
  bool Read(bytes::Reader& r);

  size_t PlayListCount() const { return names_.size(); }
  // The index-th name as it stands in the file (10 characters).
  std::string PlayListName(size_t index) const;
  // The number of the index-th name; false unless it is five digits and ".rpls".
  bool PlayListNumber(size_t index, uint32_t* number) const;
  uint8_t CodeByte() const { return uiBlock_[2]; }

 private:
  using Name = std::array<char, kNameSize>;
  uint32_t tableStart_ = 0;
  std::array<uint8_t, kUiBlockLength> uiBlock_{};
  std::vector<Name> names_;
  BdavMakersData makers_;
};
