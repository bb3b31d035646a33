/*
 * Walks a recording tree from its index down: each listed playlist, the clip files its items name,
 * then the menu thumbnails, all through the caller's read function. The new numbers are asked of
 * the index last, once the playlists and clips present have been added. A failure can leave the
 * lists partly filled, so they count only after S_OK.
 */
#include "bdav/BdavTreeLoader.h"

#include <algorithm>
#include <cstring>

#include "bdav/BdavDiscIndex.h"
#include "bdav/BdavName.h"

std::string BdavTreeLoader::PlayListPath(uint32_t number) { return "BDAV/PLAYLIST/" + bdavname::Make(number, ".RPLS"); }
std::string BdavTreeLoader::ClipInfoPath(uint32_t number) { return "BDAV/CLIPINF/" + bdavname::Make(number, ".CLPI"); }
std::string BdavTreeLoader::StreamPath(uint32_t number, const char* codecId) {
  return "BDAV/STREAM/" + bdavname::Make(number, ".") + std::string(codecId, 4);
}

HRESULT BdavTreeLoader::Load(const ReadFile& read, uint32_t firstNumber) {
  *this = BdavTreeLoader();
  BdavDiscIndex index;
  std::vector<uint8_t> data;
  HRESULT hr = read("BDAV/INFO.BDAV", &data);
  if (FAILED(hr)) return hr;
  // S_FALSE passes the FAILED test above, so a missing INFO.BDAV means a new tree, not an error.
  treeExists_ = hr == S_OK;
  // An empty or short INFO.BDAV lists nothing.
  if (treeExists_) index.LoadInfo(data.data(), data.size());

  std::vector<uint32_t> seen;
  for (size_t i = 0; i < index.PlayListCount(); ++i) {
    uint32_t number;
    if (!index.PlayListNumber(i, &number) || number > kMaxNumber) return E_FAIL;
    std::string path = PlayListPath(number);
    if (read(path, &data) != S_OK) return E_FAIL;
    if (!index.AddPlayList(i, data.data(), data.size())) return E_FAIL;
    playListNumbers_.push_back(uint16_t(number));
    playListPaths_.push_back(path);
    const BdavPlayListFile* p = index.PlayList(index.LoadedPlayLists() - 1);
    for (size_t j = 0; j < p->Items().size(); ++j) {
      const BdavPlayListFile::PlayItem& item = p->Items()[j];
      ClipRef ref;
      ref.playList = uint32_t(i);
      ref.item = uint32_t(j);
      ref.clipNumber = item.clipNumber;
      std::memcpy(ref.codecId, item.codecId, 4);
      // A clip named by several play items is read and listed once, under the first.
      if (std::find(seen.begin(), seen.end(), item.clipNumber) != seen.end()) continue;
      seen.push_back(item.clipNumber);
      if (read(ClipInfoPath(item.clipNumber), &data) != S_OK) return E_FAIL;
      index.AddClip(item.clipNumber, ref.codecId, data.data(), data.size());
      clips_.push_back(ref);
    }
  }
  // A menu index that is missing or does not load is no failure; the tables just stay empty.
  if (treeExists_ && read("BDAV/MENU.TIDX", &data) == S_OK && index.LoadThumbnailIndex(data.data(), data.size())) {
    menu1_ = index.ThumbnailIndex()->Table(1);
    menu2_ = index.ThumbnailIndex()->Table(2);
  }
  playListNumber_ = index.NextPlayListNumber(firstNumber);
  clipNumber_ = index.NextClipNumber(firstNumber);
  // Checked in 32 bits, since the 16-bit getters would turn 65536 into 0.
  if (playListNumber_ > kMaxNumber || clipNumber_ > kMaxNumber || playListNumbers_.size() >= 0xFFFF)
    return QTX_E_LIMIT;
  return S_OK;
}
