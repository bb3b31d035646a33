/*
 * Collects what is known of each recording and turns it into the bytes of the navigation files.
 * AddEntry hands out the index that the other calls use; samples then pass through PrepareSample,
 * which gathers entry points or DV counts. EndClip moves the analyzer's totals into the clip
 * record and has to precede the playlist and clip information builds that depend on them. The DV
 * system is held once for the whole table, not for each entry.
 */
#include "bdav/BdavRecordingTable.h"

#include "bdav/BdavClipInfoDvsd.h"
#include "bdav/BdavClipInfoM2ts.h"
#include "bdav/BdavThumbnailIndex.h"
#include "bdav/TsAnalyzer.h"

#include <cstring>

namespace {
// The buffer is sized by the model's Size, and Write must end exactly at its end, so a model whose
// Size and Write disagree fails here.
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
  // The playlist takes its record time from the clock here, so later rebuilds keep the time the
  // entry was added.
  e.playList = BdavPlayListFile(playListNumber);
  e.playList.SetCodeByte(codeByte);
  *index = uint32_t(entries_.size());
  entries_.push_back(std::move(e));
  return true;
}

BdavClipRecord* BdavRecordingTable::Clip(uint32_t index) {
  // The pointer leads into the table's own entry, so changes made through it show in the next
  // build.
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
  // The playlist is derived afresh from the clip on every call, so entry points and a thumbnail
  // number added since the last build are picked up.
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
  // Both lists are empty here whatever AddThumbnail has collected; those records go to the menu
  // index.
  return Serialise(BdavThumbnailIndex({}, {}, kThumbnailCode), out);
}

int64_t BdavRecordingTable::PrepareSample(uint32_t index, TsAnalyzer& analyzer, bool transportStream,
                                          const uint8_t* data, uint32_t length, std::vector<uint8_t>* out,
                                          const uint8_t** bytes) {
  if (transportStream) {
    // The transport stream is repacked into out, and the return value, not the size of out, tells
    // how many bytes are valid.
    const int64_t kept = AnalyseSample(index, analyzer, data, length, out);
    *bytes = out ? out->data() : nullptr;
    return kept;
  }
  // Checked before any block is counted, so a refused sample leaves the DV counters alone.
  if (length % TsAnalyzer::kDifBlockSize) return kNotWholeDvBlocks;
  for (uint32_t i = 0; i < length; i += TsAnalyzer::kDifBlockSize) analyzer.CountDvBlock(data + i);
  *bytes = data;
  // DV data are passed through uncopied: bytes points at the caller's buffer and lives no longer
  // than it does.
  return length;
}

int64_t BdavRecordingTable::AnalyseSample(uint32_t index, TsAnalyzer& analyzer, const uint8_t* data, uint32_t length,
                                          std::vector<uint8_t>* out) {
  size_t unit = TsAnalyzer::PacketSizeOf(data, length);
  if (unit == 0 || !out || index >= entries_.size()) return -1;
  // Room for every packet of the sample; out is not shrunk afterwards. If 3 of 10 packets are
  // dropped, it holds 1920 bytes and 1344 is returned.
  out->resize(size_t(length / unit) * TsAnalyzer::kSourcePacketSize);
  size_t kept = 0;
  for (size_t i = 0; i < length; i += unit) {
    // The last 188 bytes of each unit are the packet, so a 192-byte unit is entered at offset 4
    // and a 188-byte one at 0. A rejected packet does not advance kept, and the next one reuses
    // its slot.
    if (!analyzer.ProcessPacket(data + i + unit - TsAnalyzer::kTsPacketSize, out->data() + kept, true)) continue;
    BdavEntryPoint ep;
    if (analyzer.GetEntryPoint(&ep.pts, &ep.packetNumber, &ep.flag)) {
      ep.sequence = analyzer.GetStcSequence();
      entries_[index].clip.entryPoints.push_back(ep);
    }
    kept += TsAnalyzer::kSourcePacketSize;
  }
  return int64_t(kept);
}

bool BdavRecordingTable::EndClip(uint32_t index, const TsAnalyzer& analyzer, uint32_t packetCount) {
  if (index >= entries_.size()) return false;
  BdavClipRecord& clip = entries_[index].clip;
  if (clip.kind == BdavClipRecord::kDv) {
    analyzer.GetDvCounters(&clip.dvBytesBeforeHeader, &clip.dvIncompleteFrameBytes, &clip.dvFrames);
    // 1 selects the 29.97 Hz frame length when the playlist is built, 2 the 25 Hz one.
    dvSystem_ = analyzer.GetDvSystem() ? 2 : 1;
    return true;
  }
  uint8_t registration[5] = {};
  analyzer.GetRegistration(registration);
  // Four zero bytes mean no registration was found, and the clip keeps the format id it has.
  if (registration[0] | registration[1] | registration[2] | registration[3]) std::memcpy(clip.formatId, registration, 4);
  analyzer.GetStreamStatus(&clip.streamStatus);
  clip.packetCount = packetCount;
  // One end time for each STC sequence, with 0 standing for an end the analyzer cannot give.
  clip.presentationEnds.assign(analyzer.GetStcSequenceCount(), 0);
  for (uint32_t i = 0; i < clip.presentationEnds.size(); ++i)
    if (!analyzer.GetPresentationEnd(&clip.presentationEnds[i], i)) clip.presentationEnds[i] = 0;
  clip.videoPid = analyzer.GetVideoPid();
  clip.pmtPid = analyzer.GetPmtPid();
  clip.pcrPid = analyzer.GetPcrPid();
  clip.groupCount = 1;
  // Cleared so that ending the same clip again replaces the stream lists instead of extending
  // them.
  clip.streamPids.clear();
  clip.streamCodings.clear();
  // One coding entry carried from stream to stream: each stream sets its
  // type and the attributes of its own kind.
  BdavClipRecord::StreamCoding coding;
  // Starting values for attributes that no stream has set yet.
  coding.streamType = 0xA0;
  coding.videoFormat = 4;
  coding.frameRate = 4;
  coding.aspectRatio = 3;
  coding.presentationType = 3;
  coding.samplingFrequency = 2;
  for (int i = 0; i < analyzer.GetStreamCount(); ++i) {
    // Unlike the coding entry, the PID starts from 0 for each stream.
    uint16_t pid = 0;
    analyzer.GetStreamInfo(i, &pid, &coding.streamType);
    analyzer.GetVideoAttributes(i, &coding.videoFormat, &coding.frameRate, &coding.aspectRatio);
    analyzer.GetAudioAttributes(i, &coding.presentationType, &coding.samplingFrequency);
    clip.streamPids.push_back(pid);
    clip.streamCodings.push_back(coding);
  }
  return true;
}
