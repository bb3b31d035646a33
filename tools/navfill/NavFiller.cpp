/*
 * Makes the navigation packs of an in-memory program stream agree with what the stream holds. A
 * first pass gathers video bytes, audio packets and navigation packs into a temporary Analysis,
 * finds the pictures and their times, and condenses the result into vobus_, one entry per
 * navigation pack. A second pass works from vobus_ and overwrites the PCI and DSI bodies in place,
 * so the stream keeps its size. The first pass must be complete before the second starts, because
 * search pointers and the cell end depend on later VOBUs.
 */
#include "tools/navfill/NavFiller.h"

#include <algorithm>

#include "mpeg/NavPackBuilder.h"
#include "mpeg/PsPrimitives.h"

namespace {

constexpr size_t kPack = 2048;
constexpr uint64_t kHalfSecond = 45000;  // the unit of the VOBU search intervals
// Intervals (in half seconds) of the forward entries fwda[0..18] and the
// backward entries bwda[0..18] as the DSI orders them.
constexpr int kForward[19] = {240, 120, 60, 20, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
constexpr int kBackward[19] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20, 60, 120, 240};
constexpr uint32_t kEntryExists = 0x80000000u;

// The audio stream a packet belongs to: MPEG audio by stream id, private
// stream 1 audio by sub-stream; -1 for any other packet.
int AudioKey(uint8_t streamId, const uint8_t* payload, const uint8_t* end) {
  if (streamId >= 0xC0 && streamId <= 0xDF) return streamId;
  // Setting 0x100 keeps sub-stream keys apart from MPEG audio ids and sorts them behind: id 0xC0
  // gives 0xC0, sub-stream 0x80 gives 0x180.
  if (streamId == 0xBD && payload < end && payload[0] >= 0x80 && payload[0] <= 0xAF) return 0x100 | payload[0];
  return -1;
}

// A navigation pack whose PCI and DSI bodies both lie inside the pack, so
// that they can be rewritten in place.
bool IsWholeNavPack(const uint8_t* pack, const uint8_t* end) {
  const uint8_t* pci = FindNavPacket(pack, end, 1);
  const uint8_t* dsi = FindNavPacket(pack, end, 0);
  // The 7 bytes are the start code (4), the packet length (2) and the sub-stream number (1) that
  // precede each body.
  return pci && dsi && end - pci >= 7 + kNavPciBodySize && end - dsi >= 7 + kNavDsiBodySize;
}

}  // namespace

bool NavFiller::Fill(std::vector<uint8_t>& stream) {
  // A failed analysis returns before the first write, so the caller's buffer is then unchanged.
  if (!Analyse(stream)) return false;
  Write(stream);
  return true;
}

// What the analysis gathers from the stream before the VOBUs are built.
struct NavFiller::Analysis {
  struct VideoChunk {
    size_t pack;
    size_t esBegin;
    size_t esEnd;
    bool hasPts;
    uint64_t pts;
  };
  size_t packs = 0;
  std::vector<uint8_t> es;  // the video elementary stream
  std::vector<VideoChunk> chunks;
  std::vector<size_t> navPacks;
  std::vector<std::vector<std::pair<int, size_t>>> audioPerPack;  // (key, pack)
  std::vector<int> audioKeys;
  std::vector<Picture> pictures;     // in decode order
  std::vector<size_t> pictureEnds;   // last ES byte of each picture
  std::vector<size_t> sequenceEnds;  // ES offsets of sequence end codes

  // The pack that carries an elementary-stream byte.
  size_t PackOf(size_t esOffset) const {
    // Chunks lie in stream order, so their esEnd values ascend and a binary search works. With
    // chunks ending at 2000 and 4000, offset 1999 is in the first and 2000 in the second. An empty
    // chunk ends where its predecessor does and is passed over. An offset beyond the last chunk
    // falls back to the last pack; chunks must not be empty then.
    auto it = std::upper_bound(chunks.begin(), chunks.end(), esOffset,
                               [](size_t off, const VideoChunk& c) { return off < c.esEnd; });
    return it == chunks.end() ? chunks.back().pack : it->pack;
  }
};

bool NavFiller::Analyse(const std::vector<uint8_t>& stream) {
  vobus_.clear();
  Analysis a;
  if (!ScanPacks(stream, a) || !FindPictures(a)) return false;
  DerivePictureTimes(a);
  BuildVobus(a);
  return true;
}

bool NavFiller::ScanPacks(const std::vector<uint8_t>& stream, Analysis& a) {
  if (stream.empty() || stream.size() % kPack) {
    error_ = "the stream is not a whole number of 2048-byte packs";
    return false;
  }
  a.packs = stream.size() / kPack;
  a.audioPerPack.resize(a.packs);
  for (size_t i = 0; i < a.packs; ++i) {
    const uint8_t* pack = stream.data() + i * kPack;
    const uint8_t* end = pack + kPack;
    if (pack[0] != 0 || pack[1] != 0 || pack[2] != 1 || pack[3] != 0xBA || (pack[4] & 0xC0) != 0x40) {
      error_ = "pack " + std::to_string(i) + " is no MPEG-2 pack";
      return false;
    }
    if (IsWholeNavPack(pack, end)) a.navPacks.push_back(i);
    // The low three bits of byte 13 count the stuffing bytes after the 14-byte pack header; the
    // first packet follows them.
    ScanPackets(i, pack + 14 + (pack[13] & 7), end, a);
  }
  // Demanding a navigation pack at index 0 leaves no packs outside a VOBU and guarantees that
  // vobus_ is not empty when Write takes its front and back.
  if (a.navPacks.empty() || a.navPacks[0] != 0) {
    error_ = "the stream does not begin with a navigation pack";
    return false;
  }
  // The position in this sorted list is the audio stream's slot in each VOBU's audioSync, whatever
  // order the packets came in. Streams beyond the eighth are dropped.
  std::sort(a.audioKeys.begin(), a.audioKeys.end());
  if (a.audioKeys.size() > 8) a.audioKeys.resize(8);
  return true;
}

// The video payloads of one pack go to the elementary stream, its audio
// packets to the pack's list of audio streams.
void NavFiller::ScanPackets(size_t pack, const uint8_t* p, const uint8_t* end, Analysis& a) {
  while (end - p >= 9 && p[0] == 0 && p[1] == 0 && p[2] == 1) {
    const uint8_t id = p[3];
    const uint32_t len = PesPacketLength(p, end);
    // A packet must end within its pack; otherwise the rest of the pack is skipped.
    if (len == 0 || len > size_t(end - p)) break;
    if (id == 0xBD || (id >= 0xC0 && id <= 0xEF)) {
      const uint8_t* payload = p + 9 + p[8];
      const uint8_t* pend = p + len;
      if (payload > pend) break;
      if (id >= 0xE0) {
        Analysis::VideoChunk c{pack, a.es.size(), a.es.size() + size_t(pend - payload), false, 0};
        // The top bit of byte 7 announces a PTS, which takes the first 5 bytes of the optional
        // header.
        if ((p[7] & 0x80) && p[8] >= 5) {
          c.hasPts = true;
          ReadTimeStamp(p + 9, &c.pts);
        }
        a.es.insert(a.es.end(), payload, pend);
        c.esEnd = a.es.size();
        a.chunks.push_back(c);
      } else {
        const int key = AudioKey(id, payload, pend);
        if (key >= 0) {
          a.audioPerPack[pack].push_back({key, pack});
          if (std::find(a.audioKeys.begin(), a.audioKeys.end(), key) == a.audioKeys.end())
            a.audioKeys.push_back(key);
        }
      }
    }
    p += len;
  }
}

bool NavFiller::FindPictures(Analysis& a) {
  size_t gop = 0;
  size_t chunk = 0;
  // Set once the current chunk's time stamp is taken, so a second picture starting in that chunk
  // is left for DerivePictureTimes.
  bool chunkPtsUsed = false;
  const uint8_t* esBegin = a.es.data();
  const uint8_t* esEnd = a.es.data() + a.es.size();
  for (const uint8_t* sc = FindStartCode(esBegin, esEnd); sc; sc = FindStartCode(sc + 4, esEnd)) {
    const size_t off = size_t(sc - esBegin);
    const uint8_t code = sc[3];
    if (code == 0x00 || code == 0xB3 || code == 0xB8 || code == 0xB7) {
      // The size test gives each picture one end, set by the first of these codes after it. For a
      // picture followed by a sequence header at 5000 and a GOP header at 5012, the end is 4999
      // and the GOP header adds nothing.
      if (a.pictureEnds.size() < a.pictures.size()) a.pictureEnds.push_back(off - 1);
    }
    if (code == 0xB3 && esEnd - sc >= 8) {
      const int rate = sc[7] & 0x0F;
      // Ticks are of the 90 kHz clock: 90000 / 25 = 3600. A rate code not handled here leaves the
      // previous values standing.
      if (rate == 3) frameTicks_ = 3600, frameRateCode_ = kNavFrameRate25;
      if (rate == 4 || rate == 5) frameTicks_ = 3003, frameRateCode_ = kNavFrameRate30;
    } else if (code == 0xB8) {
      ++gop;
    } else if (code == 0xB7) {
      a.sequenceEnds.push_back(off);
    } else if (code == 0x00 && esEnd - sc >= 6) {
      Picture pic;
      pic.esOffset = off;
      pic.pack = a.PackOf(off);
      pic.temporalRef = sc[4] << 2 | sc[5] >> 6;
      pic.type = (sc[5] >> 3) & 7;
      pic.gop = gop;
      // A PES time stamp belongs to the first picture that starts in its packet.
      while (chunk + 1 < a.chunks.size() && a.chunks[chunk].esEnd <= off) ++chunk, chunkPtsUsed = false;
      if (a.chunks[chunk].hasPts && !chunkPtsUsed && off >= a.chunks[chunk].esBegin) {
        pic.hasPts = true;
        pic.pts = a.chunks[chunk].pts;
        chunkPtsUsed = true;
      }
      a.pictures.push_back(pic);
    }
  }
  if (a.pictures.empty()) {
    error_ = "no MPEG video pictures";
    return false;
  }
  while (a.pictureEnds.size() < a.pictures.size()) a.pictureEnds.push_back(a.es.size() - 1);
  return true;
}

// Pictures without a time stamp get theirs from the temporal reference.
void NavFiller::DerivePictureTimes(Analysis& a) const {
  std::vector<Picture>& pictures = a.pictures;
  for (size_t first = 0; first < pictures.size();) {
    size_t last = first;
    while (last < pictures.size() && pictures[last].gop == pictures[first].gop) ++last;
    int64_t base = -1;
    // The base is the time of temporal reference 0, taken from the GOP's first usable stamp. At
    // 3003 ticks, a stamp of 99009 on reference 3 gives 90000, so reference 1 gets 93003. A GOP
    // without a usable stamp leaves its unstamped pictures without a time, and SetVobuTimes passes
    // over them.
    for (size_t k = first; k < last && base < 0; ++k)
      if (pictures[k].hasPts) base = int64_t(pictures[k].pts) - int64_t(pictures[k].temporalRef * frameTicks_);
    for (size_t k = first; k < last; ++k)
      if (!pictures[k].hasPts && base >= 0) {
        pictures[k].pts = uint64_t(base + int64_t(pictures[k].temporalRef * frameTicks_));
        pictures[k].hasPts = true;
      }
    first = last;
  }
}

void NavFiller::BuildVobus(const Analysis& a) {
  for (size_t v = 0; v < a.navPacks.size(); ++v) {
    Vobu vobu;
    vobu.navPack = a.navPacks[v];
    vobu.packCount = (v + 1 < a.navPacks.size() ? a.navPacks[v + 1] : a.packs) - a.navPacks[v];
    // Must run before this VOBU is pushed: without pictures it reads the previous one through
    // vobus_.back().
    SetVobuTimes(a, vobu);
    const size_t lastPack = vobu.navPack + vobu.packCount;
    for (size_t off : a.sequenceEnds) {
      const size_t pk = a.PackOf(off);
      if (pk >= vobu.navPack && pk < lastPack) vobu.sequenceEnd = true;
    }
    SetAudioSync(a, vobu);
    vobus_.push_back(vobu);
  }
}

// The VOBU's presentation span and the end packs of its first reference
// pictures; a VOBU without pictures takes the end of the one before.
void NavFiller::SetVobuTimes(const Analysis& a, Vobu& vobu) const {
  const size_t lastPack = vobu.navPack + vobu.packCount;
  bool any = false;
  uint64_t lo = 0, hi = 0;
  for (size_t k = 0; k < a.pictures.size(); ++k) {
    const Picture& pic = a.pictures[k];
    if (pic.pack < vobu.navPack || pic.pack >= lastPack || !pic.hasPts) continue;
    // Pictures come in decode order, so both extremes are tracked. Times 90000, 99009, 93003,
    // 96006 at 3003 ticks give a span from 90000 to 99009 + 3003 = 102012.
    if (!any || pic.pts < lo) lo = pic.pts;
    if (!any || pic.pts > hi) hi = pic.pts;
    any = true;
    if ((pic.type == 1 || pic.type == 2) && vobu.referenceEnds.size() < 3)
      vobu.referenceEnds.push_back(uint32_t(a.PackOf(a.pictureEnds[k]) - vobu.navPack));
  }
  if (any) {
    vobu.startPtm = lo;
    vobu.endPtm = hi + frameTicks_;
  } else if (!vobus_.empty()) {
    vobu.startPtm = vobu.endPtm = vobus_.back().endPtm;
  }
}

// For each audio stream, the first pack of the VOBU that carries it (0 when
// none does).
void NavFiller::SetAudioSync(const Analysis& a, Vobu& vobu) const {
  const size_t lastPack = vobu.navPack + vobu.packCount;
  for (int key : a.audioKeys) {
    uint32_t at = 0;
    // Zero also means "not found yet", so a match in the navigation pack itself, at offset 0, does
    // not end the search.
    for (size_t pk = vobu.navPack; pk < lastPack && !at; ++pk)
      for (const auto& entry : a.audioPerPack[pk])
        if (entry.first == key) {
          at = uint32_t(pk - vobu.navPack);
          break;
        }
    vobu.audioSync.push_back(at);
  }
}

void NavFiller::Write(std::vector<uint8_t>& stream) const {
  const uint64_t cellStart = vobus_.front().startPtm;
  const uint64_t cellEnd = vobus_.back().endPtm;
  for (size_t v = 0; v < vobus_.size(); ++v) {
    const Vobu& vobu = vobus_[v];
    uint8_t* pack = stream.data() + vobu.navPack * kPack;
    // Neither lookup can fail, since ScanPacks listed only packs that passed IsWholeNavPack.
    uint8_t* pci = FindNavPacket(pack, pack + kPack, 1);
    uint8_t* dsi = FindNavPacket(pack, pack + kPack, 0);

    auto rel = [&](size_t target) {
      const size_t a = vobus_[target].navPack, b = vobu.navPack;
      // The distance is unsigned, the slot implying the direction: navigation packs 100 and 340
      // are 240 apart both ways, stored as 0x800000F0.
      return kEntryExists | uint32_t(a > b ? a - b : b - a);
    };
    uint32_t search[kVobuSearchEntryCount];
    std::fill(search, search + kVobuSearchEntryCount, kVobuSearchNone);
    const bool hasNext = v + 1 < vobus_.size();
    if (hasNext) search[0] = search[20] = rel(v + 1);
    if (v > 0) search[21] = search[41] = rel(v - 1);
    for (int k = 0; k < 19; ++k) {
      const uint64_t t = vobu.startPtm + uint64_t(kForward[k]) * kHalfSecond;
      if (hasNext && t < cellEnd) {
        // Picks the last VOBU starting at or before t, but at least the next one. With starts 0,
        // 36036 and 72072, one half second from the first (45000) leads to the second VOBU, two
        // (90000) to the third.
        size_t target = v + 1;
        while (target + 1 < vobus_.size() && vobus_[target + 1].startPtm <= t) ++target;
        search[1 + k] = rel(target);
      }
      const uint64_t back = uint64_t(kBackward[k]) * kHalfSecond;
      // Adding to cellStart instead of subtracting from startPtm avoids unsigned wrap-around near
      // the cell's start. Slots that fail the test keep kVobuSearchNone.
      if (v > 0 && vobu.startPtm >= cellStart + back) {
        const uint64_t tb = vobu.startPtm - back;
        size_t target = v - 1;
        while (target > 0 && vobus_[target].startPtm > tb) --target;
        search[22 + k] = rel(target);
      }
    }

    NavPackInfo info;
    info.vobuStartTime = vobu.startPtm;
    info.vobuEndTime = vobu.endPtm;
    info.sequenceEndTime = vobu.sequenceEnd ? vobu.endPtm : 0;
    info.cellElapsedTime = int64_t(vobu.startPtm - cellStart);
    info.logicalBlockNumber = options_.firstLbn + uint32_t(vobu.navPack);
    info.frameRateCode = frameRateCode_;
    info.vobVideoStartTime = cellStart;
    info.vobVideoEndTime = cellEnd;
    info.vobNumber = options_.vobNumber;
    info.cellNumber = options_.cellNumber;
    uint64_t scr = 0;
    // The pack header is not rewritten; its own clock value is passed on to the new bodies.
    DecodeScr(pack + 4, &scr, nullptr);
    info.scr = scr;
    // The address is relative to the navigation pack, so a VOBU of 12 packs ends at 11.
    info.vobuEndAddress = uint32_t(vobu.packCount - 1);
    // SetVobuTimes stops at three entries, and ScanPacks limits the audio list copied below to
    // eight.
    for (size_t k = 0; k < vobu.referenceEnds.size(); ++k) info.referenceEndAddress[k] = vobu.referenceEnds[k];
    info.referenceCount = uint32_t(vobu.referenceEnds.size());
    for (size_t k = 0; k < vobu.audioSync.size(); ++k) info.audioSyncOffset[k] = vobu.audioSync[k];
    info.audioSyncCount = uint32_t(vobu.audioSync.size());
    // Points at this iteration's local array, so both builders must run before the iteration ends.
    info.vobuSearch = search;
    info.vobuSearchCount = kVobuSearchEntryCount;
    BuildNavPci(pci + 7, &info);
    BuildNavDsi(dsi + 7, &info);
  }
}
