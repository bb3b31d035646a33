// What a writer reads back from an existing BDAV tree so that a new
// recording is appended to it: INFO.BDAV, its playlists in order, the clip
// information files they name and the menu thumbnail index. The writer reads
// the files; the index parses them and numbers the new recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bdav/BdavClipInfo.h"
#include "bdav/BdavInfoFile.h"
#include "bdav/BdavPlayListFile.h"
#include "bdav/BdavThumbnailIndex.h"

class BdavDiscIndex {
 public:
  // Replaces the INFO.BDAV model; false (and no playlists) for bytes that do not parse.
  bool LoadInfo(const uint8_t* data, size_t size);
  // Playlists INFO.BDAV lists; 0 without a readable INFO.BDAV.
  size_t PlayListCount() const { return info_ ? info_->PlayListCount() : 0; }
  // The number of the index-th playlist; false unless its name is five digits and ".rpls".
  bool PlayListNumber(size_t index, uint32_t* number) const;
  // The playlist file of INFO.BDAV's index-th name.
  bool AddPlayList(size_t index, const uint8_t* data, size_t size);
  size_t LoadedPlayLists() const { return playLists_.size(); }
  const BdavPlayListFile* PlayList(size_t position) const;
  // A clip information file of this number, "M2TS" or "DVSD" kind.
  bool AddClip(uint32_t clipNumber, const char* codecId, const uint8_t* data, size_t size);
  size_t ClipCount() const { return clips_.size(); }
  bool LoadThumbnailIndex(const uint8_t* data, size_t size);
  const BdavThumbnailIndex* ThumbnailIndex() const { return thumbnails_.get(); }

  // Numbers of the new recording: above every playlist and clip present (1
  // on a tree without playlists, or firstNumber when given).
  uint32_t NextPlayListNumber(uint32_t firstNumber = 1) const;
  uint32_t NextClipNumber(uint32_t firstNumber = 1) const;
  std::vector<uint16_t> PlayListNumbers() const;

 private:
  std::unique_ptr<BdavInfoFile> info_;
  std::vector<std::unique_ptr<BdavPlayListFile>> playLists_;
  std::vector<std::unique_ptr<BdavClipInfo>> clips_;
  std::unique_ptr<BdavThumbnailIndex> thumbnails_;
};
