/*
 * Turns file bytes that the caller has read from an existing tree into parsed models, and derives
 * from them the first free playlist and clip numbers. The playlist list must be loaded first,
 * because a playlist file takes its number from there and is refused without it. A model is kept
 * only after its bytes have parsed completely, so a bad file leaves no half-filled object behind.
 */
#include "bdav/BdavDiscIndex.h"

#include <strings.h>

#include "bdav/BdavClipInfoDvsd.h"
#include "bdav/BdavClipInfoM2ts.h"

bool BdavDiscIndex::LoadInfo(const uint8_t* data, size_t size) {
  info_.reset();
  if (!data || size == 0) return false;
  auto info = std::make_unique<BdavInfoFile>();
  bytes::Reader r(data, size);
  if (!info->Read(r)) return false;
  info_ = std::move(info);
  return true;
}

// Without a loaded list this returns false and leaves *number unset, so callers must test the
// result before using it.
bool BdavDiscIndex::PlayListNumber(size_t index, uint32_t* number) const {
  return info_ && info_->PlayListNumber(index, number);
}

// Files are kept in the order they were added, and a refused one leaves no gap. The position taken
// by PlayList() can therefore be lower than the index given here.
bool BdavDiscIndex::AddPlayList(size_t index, const uint8_t* data, size_t size) {
  uint32_t number;
  if (!data || size == 0 || !PlayListNumber(index, &number)) return false;
  auto p = std::make_unique<BdavPlayListFile>();
  bytes::Reader r(data, size);
  if (!p->Read(r)) return false;
  p->SetPlayListNumber(uint16_t(number));
  playLists_.push_back(std::move(p));
  return true;
}

const BdavPlayListFile* BdavDiscIndex::PlayList(size_t position) const {
  return position < playLists_.size() ? playLists_[position].get() : nullptr;
}

bool BdavDiscIndex::AddClip(uint32_t clipNumber, const char* codecId, const uint8_t* data, size_t size) {
  if (!codecId || !data || size == 0) return false;
  std::unique_ptr<BdavClipInfo> c;
  // Only the first four characters are compared, without regard to case, so "m2ts" selects the
  // transport stream kind too.
  if (strncasecmp(codecId, "M2TS", 4) == 0) c = std::make_unique<BdavClipInfoM2ts>(clipNumber);
  else if (strncasecmp(codecId, "DVSD", 4) == 0) c = std::make_unique<BdavClipInfoDvsd>(clipNumber);
  else return false;
  bytes::Reader r(data, size);
  if (!c->Read(r)) return false;
  clips_.push_back(std::move(c));
  return true;
}

bool BdavDiscIndex::LoadThumbnailIndex(const uint8_t* data, size_t size) {
  thumbnails_.reset();
  if (!data || size == 0) return false;
  auto t = std::make_unique<BdavThumbnailIndex>();
  bytes::Reader r(data, size);
  if (!t->Read(r)) return false;
  thumbnails_ = std::move(t);
  return true;
}

// Gaps are not filled: playlists 1, 2 and 7 give 8. Names that yield no number are skipped, and
// firstNumber is returned only when no name yields one.
uint32_t BdavDiscIndex::NextPlayListNumber(uint32_t firstNumber) const {
  uint32_t highest = 0;
  bool any = false;
  for (size_t i = 0; i < PlayListCount(); ++i) {
    uint32_t n;
    if (PlayListNumber(i, &n)) {
      highest = std::max(highest, n);
      any = true;
    }
  }
  return any ? highest + 1 : firstNumber;
}

// Play items count as well as the added clips, since a playlist may name a clip whose information
// file was not added. With a play item naming clip 9 and added clips up to 6 the result is 10.
uint32_t BdavDiscIndex::NextClipNumber(uint32_t firstNumber) const {
  uint32_t highest = 0;
  bool any = false;
  for (const auto& p : playLists_)
    for (const BdavPlayListFile::PlayItem& i : p->Items()) {
      highest = std::max(highest, i.clipNumber);
      any = true;
    }
  for (const auto& c : clips_) {
    highest = std::max(highest, c->ClipNumber());
    any = true;
  }
  return any ? highest + 1 : firstNumber;
}

// Names without a readable number are left out, so a position in the result need not match the
// playlist's index.
std::vector<uint16_t> BdavDiscIndex::PlayListNumbers() const {
  std::vector<uint16_t> out;
  for (size_t i = 0; i < PlayListCount(); ++i) {
    uint32_t n;
    if (PlayListNumber(i, &n)) out.push_back(uint16_t(n));
  }
  return out;
}
