// Reads back the BDAV tree a recording is appended to (INFO.BDAV, its
// playlists, the clip information files they name, MENU.TIDX) through a
// file-reading function of the writer's, and numbers the new recording above
// every playlist and clip present.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bdav/BdavThumbnailRecord.h"
#include "platform/ComBase.h"

class BdavTreeLoader {
 public:
  static constexpr uint32_t kMaxNumber = 0xFFFF;  // playlist and clip numbers are 16 bits in the files

  // Reads a file of the tree (path as "BDAV/PLAYLIST/00001.RPLS"): S_OK with
  // its bytes, S_FALSE when it does not exist, a failure otherwise.
  using ReadFile = std::function<HRESULT(const std::string& path, std::vector<uint8_t>* data)>;

  // A clip the tree names, with where it was named.
  struct ClipRef {
    uint32_t playList = 0;  // position in INFO.BDAV
    uint32_t item = 0;
    uint32_t clipNumber = 0;
    char codecId[5] = {};
  };

  // firstNumber numbers the first recording of a new tree. Failures: a named
  // playlist or clip file that does not read, a playlist that does not
  // parse or a name that is not five digits (E_FAIL); numbers past 65535
  // (QTX_E_LIMIT). Nothing is changed on disc.
  HRESULT Load(const ReadFile& read, uint32_t firstNumber);

  bool TreeExists() const { return treeExists_; }
  uint16_t PlayListNumber() const { return uint16_t(playListNumber_); }
  uint16_t ClipNumber() const { return uint16_t(clipNumber_); }
  // The playlists INFO.BDAV lists, in its order.
  const std::vector<uint16_t>& PlayListNumbers() const { return playListNumbers_; }
  const std::vector<std::string>& PlayListPaths() const { return playListPaths_; }
  const std::vector<ClipRef>& Clips() const { return clips_; }
  const std::vector<BdavThumbnailRecord>& MenuThumbnails(int table) const { return table == 2 ? menu2_ : menu1_; }

  static std::string PlayListPath(uint32_t number);
  static std::string ClipInfoPath(uint32_t number);
  static std::string StreamPath(uint32_t number, const char* codecId);

 private:
  bool treeExists_ = false;
  uint32_t playListNumber_ = 0;
  uint32_t clipNumber_ = 0;
  std::vector<uint16_t> playListNumbers_;
  std::vector<std::string> playListPaths_;
  std::vector<ClipRef> clips_;
  std::vector<BdavThumbnailRecord> menu1_, menu2_;
};
