#include "bdav/BdavRecordingTable.h"

#include "bdav/BdavClipInfoDvsd.h"
#include "bdav/BdavClipInfoM2ts.h"
#include "bdav/BdavThumbnailIndex.h"

namespace {
template <class Model>
bool Serialise(const Model& m, std::vector<uint8_t>* out) {
  if (!out) return false;
  out->assign(m.Size(), 0);
  bytes::Writer w(out->data(), out->size());
  return m.Write(w) && w.Pos() == out->size();
}
}  // namespace

bool BdavRecordingTable::AddEntry(uint16_t playListNumber, uint16_t clipNumber, uint8_t codeByte,
                                  uint32_t* index) {
  if (!index || entries_.size() >= kMaxEntries) return false;
  Entry e;
  e.clipNumber = clipNumber;
  e.playList = BdavPlayListFile(playListNumber);
  e.playList.SetCodeByte(codeByte);
  *index = uint32_t(entries_.size());
  entries_.push_back(std::move(e));
  return true;
}

BdavClipRecord* BdavRecordingTable::Clip(uint32_t index) {
  return index < entries_.size() ? &entries_[index].clip : nullptr;
}

bool BdavRecordingTable::AddEntryPoint(uint32_t index, const BdavEntryPoint& entryPoint) {
  if (index >= entries_.size()) return false;
  entries_[index].clip.entryPoints.push_back(entryPoint);
  return true;
}

bool BdavRecordingTable::SetThumbnailNumber(uint32_t index, uint16_t number) {
  if (index >= entries_.size()) return false;
  entries_[index].thumbnail = number;
  return true;
}

bool BdavRecordingTable::AddThumbnail(int list, const BdavThumbnailRecord& record) {
  if (list == 0) menu1_.push_back(record);
  else if (list == 1) menu2_.push_back(record);
  else return false;
  return true;
}

bool BdavRecordingTable::BuildPlaylist(uint32_t index, std::vector<uint8_t>* out) {
  if (index >= entries_.size() || !out) return false;
  Entry& e = entries_[index];
  if (!e.playList.Build(e.clipNumber, e.clip, dvSystem_, e.thumbnail)) return false;
  return Serialise(e.playList, out);
}

bool BdavRecordingTable::BuildClipInfo(uint32_t index, std::vector<uint8_t>* out) const {
  if (index >= entries_.size() || !out) return false;
  const Entry& e = entries_[index];
  if (e.clip.kind == BdavClipRecord::kDv) return Serialise(BdavClipInfoDvsd(e.clipNumber, e.clip, dvSystem_), out);
  return Serialise(BdavClipInfoM2ts(e.clipNumber, e.clip), out);
}

bool BdavRecordingTable::BuildMenuIndex(std::vector<uint8_t>* out) const {
  return Serialise(BdavThumbnailIndex(menu1_, menu2_, kThumbnailCode), out);
}

bool BdavRecordingTable::BuildMarkIndex(std::vector<uint8_t>* out) const {
  return Serialise(BdavThumbnailIndex({}, {}, kThumbnailCode), out);
}
