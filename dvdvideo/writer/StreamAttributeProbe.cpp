#include "dvdvideo/writer/StreamAttributeProbe.h"

#include <algorithm>

#include "mpeg/AudioProbe.h"
#include "mpeg/PacketProbe.h"
#include "mpeg/VideoProbe.h"
#include "platform/ByteOrder.h"

namespace {

constexpr size_t kPackSize = 2048;
constexpr uint8_t kPrivateStream1 = 0xBD;
constexpr uint8_t kPrivateStream2 = 0xBF;
// Payload gathered per stream before its header counts as unreadable.
constexpr size_t kMaxGathered = 8192;
// Whole VOBUs seen before the probe calls itself complete.
constexpr uint32_t kVobusToSee = 2;

using Coding = StreamAttributes::AudioCoding;

// A 32-bit window of bits from a bounded byte cursor, most significant first.
class Bits {
 public:
  explicit Bits(bytes::Reader& r) : r_(r) {}
  uint32_t Take(int n) {
    uint32_t v = 0;
    while (n-- > 0) {
      if (bit_ == 0) {
        byte_ = r_.U8();
        bit_ = 8;
      }
      v = v << 1 | ((byte_ >> --bit_) & 1);
    }
    return v;
  }

 private:
  bytes::Reader& r_;
  uint8_t byte_ = 0;
  int bit_ = 0;
};

// The sequence header's fields and whether a sequence extension (MPEG-2)
// follows it; false until both the header and the next start code lie in
// [begin, end).
bool ReadVideo(const uint8_t* begin, const uint8_t* end, StreamAttributes::Video* v) {
  uint8_t header[12] = {};
  if (!ReadSequenceHeader(begin, end, header)) return false;
  const uint8_t* at = nullptr;
  for (const uint8_t* p = begin; end - p >= 4; ++p)
    if (p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xB3) {
      at = p;
      break;
    }
  if (!at) return false;
  bytes::Reader r(header, 10);
  r.Skip(4);
  uint32_t size = r.Be24();
  uint8_t rates = r.U8();
  int width = int(size >> 12), height = int(size & 0xFFF);
  int aspect = rates >> 4, frameRate = rates & 0x0F;
  // The next start code after the header (its quantiser matrices hold no
  // zero bytes): 00 00 01 B5 with extension id 1 is the sequence extension.
  const uint8_t* next = nullptr;
  for (const uint8_t* p = at + 12; end - p >= 5; ++p)
    if (p[0] == 0 && p[1] == 0 && p[2] == 1) {
      next = p;
      break;
    }
  if (!next) return false;
  v->mpegVersion = next[3] == 0xB5 && (next[4] >> 4) == 1 ? 2 : 1;
  if (frameRate < 1 || frameRate > 8) return false;
  v->standard = frameRate == 3 || frameRate == 6 ? StreamAttributes::Standard::kPal : StreamAttributes::Standard::kNtsc;
  if (v->mpegVersion == 2) {
    if (aspect < 1 || aspect > 4) return false;
    v->aspect = aspect == 3 ? StreamAttributes::Aspect::k16x9 : StreamAttributes::Aspect::k4x3;
  } else {
    // MPEG-1 codes the pixel aspect: 3 and 6 are the 16:9 ones of 625 and 525 lines.
    if (aspect < 1 || aspect > 14) return false;
    v->aspect = aspect == 3 || aspect == 6 ? StreamAttributes::Aspect::k16x9 : StreamAttributes::Aspect::k4x3;
  }
  if (width == 720 && height >= 480) v->pictureSizeCode = 0;
  else if (width == 704 && height >= 480) v->pictureSizeCode = 1;
  else if (width == 352) v->pictureSizeCode = height >= 480 ? 2 : 3;
  else return false;  // no DVD picture size: leave the fixed attributes
  v->known = true;
  return true;
}

// The first AC-3 sync frame at or after `from`: acmod and lfeon give the
// channels, fscod the rate.
enum class Read { kDone, kMore, kBad };

Read ReadAc3(const std::vector<uint8_t>& b, size_t from, StreamAttributes::AudioStream* a) {
  for (size_t i = from; i + 8 <= b.size(); ++i) {
    if (b[i] != 0x0B || b[i + 1] != 0x77) continue;
    bytes::Reader r(b.data() + i, b.size() - i);
    r.Skip(4);  // sync word, crc1
    Bits bits(r);
    uint32_t fscod = bits.Take(2), frmsizecod = bits.Take(6), bsid = bits.Take(5);
    bits.Take(3);  // bsmod
    uint32_t acmod = bits.Take(3);
    if (fscod == 3 || frmsizecod >= 38 || bsid > 10) continue;
    if ((acmod & 1) && acmod != 1) bits.Take(2);  // cmixlev
    if (acmod & 4) bits.Take(2);                  // surmixlev
    if (acmod == 2) bits.Take(2);                 // dsurmod
    uint32_t lfe = bits.Take(1);
    if (!r.ok()) return Read::kMore;
    static const uint8_t kChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
    static const uint32_t kRates[3] = {48000, 44100, 32000};
    a->coding = Coding::kAc3;
    a->channels = uint8_t(kChannels[acmod] + lfe);
    a->sampleRate = kRates[fscod];
    return Read::kDone;
  }
  return Read::kMore;
}

// The first DTS core frame header at or after `from`.
Read ReadDts(const std::vector<uint8_t>& b, size_t from, StreamAttributes::AudioStream* a) {
  for (size_t i = from; i + 11 <= b.size(); ++i) {
    if (b[i] != 0x7F || b[i + 1] != 0xFE || b[i + 2] != 0x80 || b[i + 3] != 0x01) continue;
    bytes::Reader r(b.data() + i + 4, b.size() - i - 4);
    Bits bits(r);
    bits.Take(28);  // frame type, deficit samples, crc flag, blocks, frame size
    uint32_t amode = bits.Take(6), sfreq = bits.Take(4);
    bits.Take(15);  // rate, mix, dynamic range, time stamp, aux, HDCD, extension id and flag, ASPF
    uint32_t lff = bits.Take(2);
    if (!r.ok()) return Read::kMore;
    static const uint32_t kRates[16] = {0, 8000, 16000, 32000, 0, 0, 11025, 22050,
                                        44100, 0, 0, 12000, 24000, 48000, 0, 0};
    static const uint8_t kChannels[16] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};
    if (amode > 15 || kRates[sfreq] == 0) continue;
    a->coding = Coding::kDts;
    a->channels = uint8_t(std::min(8, kChannels[amode] + (lff ? 1 : 0)));
    a->sampleRate = kRates[sfreq];
    return Read::kDone;
  }
  return Read::kMore;
}

// The LPCM private header after the sub-stream id: frame count, first
// access unit pointer, emphasis/mute/frame number, then quantisation (2
// bits), rate (2 bits), a reserved bit and the channels - 1 (3 bits).
Read ReadLpcm(const std::vector<uint8_t>& b, StreamAttributes::AudioStream* a) {
  bytes::Reader r(b.data(), b.size());
  r.Skip(5);
  uint8_t format = r.U8();
  if (!r.ok()) return Read::kMore;
  uint32_t quantisation = format >> 6, rate = (format >> 4) & 3;
  if (quantisation == 3 || rate > 1) return Read::kBad;
  a->coding = Coding::kLpcm;
  a->quantisation = uint8_t(16 + 4 * quantisation);
  a->sampleRate = rate ? 96000 : 48000;
  a->channels = uint8_t((format & 7) + 1);
  return Read::kDone;
}

// The first MPEG audio frame header whose next frame starts where its length
// says (a lone sync pattern inside audio data is not taken for a header).
Read ReadMpeg(const std::vector<uint8_t>& b, StreamAttributes::AudioStream* a) {
  const uint8_t* begin = b.data();
  const uint8_t* end = b.data() + b.size();
  for (const uint8_t* p = FindMpegAudioSync(begin, end); p; p = FindMpegAudioSync(p + 1, end)) {
    int layerBits = 0, rate = 0, bitRate = 0, mode = 0;
    if (!ReadMpegAudioHeader(p, end, &layerBits, &rate, &bitRate, &mode, nullptr) || bitRate == 0 || rate == 0)
      continue;
    size_t padding = (p[2] >> 1) & 1;
    size_t length = layerBits == 3 ? (size_t(12) * bitRate / rate + padding) * 4 : size_t(144) * bitRate / rate + padding;
    if (size_t(end - p) < length + 2) return Read::kMore;
    if (p[length] != 0xFF || (p[length + 1] & 0xF0) != 0xF0) continue;
    a->coding = Coding::kMpeg1;
    a->channels = mode == 3 ? 1 : 2;
    a->sampleRate = uint32_t(rate);
    return Read::kDone;
  }
  return Read::kMore;
}

}  // namespace

StreamAttributeProbe::StreamAttributeProbe() = default;

void StreamAttributeProbe::Feed(const uint8_t* pack, size_t length) {
  if (!pack) return;
  ++packs_;
  const uint8_t* end = pack + std::min(length, kPackSize);
  const uint8_t* p = SkipPackHeaders(pack, end);
  // A navigation pack: its first packet is the PCI (private stream 2, sub-stream 0).
  if (p && end - p >= 7 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == kPrivateStream2 && p[6] == 0) ++navPacks_;
  for (; p && end - p >= 6 && p[0] == 0 && p[1] == 0 && p[2] == 1; p = NextPacket(p, end)) {
    const uint8_t* next = NextPacket(p, end);
    if (!next) break;  // cut by the end of the pack
    FeedPacket(p, next);
  }
  Update();
}

void StreamAttributeProbe::FeedPacket(const uint8_t* packet, const uint8_t* end) {
  const uint8_t id = packet[3];
  const bool video = (id & 0xF0) == 0xE0, mpegAudio = id >= 0xC0 && id <= 0xC7;
  if (!video && !mpegAudio && id != kPrivateStream1) return;
  const uint8_t* payload = ReadPesTimeStamps(packet, end, nullptr, nullptr, nullptr);
  if (!payload) payload = ReadMpeg1PesTimeStamps(packet, end, nullptr, nullptr, nullptr);
  if (!payload || payload > end) return;
  if (video) return FeedVideo(payload, end);
  if (mpegAudio) return FeedAudio(id, 0, payload, end);
  if (payload == end) return;
  const uint8_t sub = payload[0];
  if ((sub & 0xF8) == 0x80 || (sub & 0xF8) == 0x88 || (sub & 0xF8) == 0xA0) FeedAudio(id, sub, payload, end);
}

void StreamAttributeProbe::FeedVideo(const uint8_t* payload, const uint8_t* end) {
  if (videoDone_) return;
  video_.insert(video_.end(), payload, end);
  StreamAttributes::Video v;
  if (ReadVideo(video_.data(), video_.data() + video_.size(), &v)) {
    result_.video = v;
    videoDone_ = true;
  } else if (video_.size() > kMaxGathered) {
    videoDone_ = true;  // no readable sequence header: the video stays unknown
  }
  if (videoDone_) std::vector<uint8_t>().swap(video_);
}

void StreamAttributeProbe::FeedAudio(uint8_t streamId, uint8_t subStreamId, const uint8_t* payload,
                                     const uint8_t* end) {
  auto it = std::find_if(audio_.begin(), audio_.end(),
                         [&](const Audio& a) { return a.streamId == streamId && a.subStreamId == subStreamId; });
  if (it == audio_.end()) {
    if (audio_.size() >= StreamAttributes::kMaxAudioStreams) return;
    Audio a;
    a.streamId = streamId;
    a.subStreamId = subStreamId;
    a.attributes.streamId = streamId;
    a.attributes.subStreamId = subStreamId;
    it = audio_.insert(std::upper_bound(audio_.begin(), audio_.end(), a,
                                        [](const Audio& x, const Audio& y) {
                                          return x.streamId != y.streamId ? x.streamId < y.streamId
                                                                          : x.subStreamId < y.subStreamId;
                                        }),
                       std::move(a));
  }
  Audio& a = *it;
  if (a.done || a.failed) return;
  // Private stream 1 gathers from its first packet on, so that the private
  // header (sub-stream id, frame count, pointer) starts the bytes.
  if (streamId == kPrivateStream1 && a.bytes.empty()) a.bytes.assign(payload, end);
  else if (streamId == kPrivateStream1) a.bytes.insert(a.bytes.end(), payload + std::min<ptrdiff_t>(4, end - payload), end);
  else a.bytes.insert(a.bytes.end(), payload, end);
  Read read = Read::kMore;
  switch (subStreamId & 0xF8) {
    case 0x80: read = ReadAc3(a.bytes, 4, &a.attributes); break;
    case 0x88: read = ReadDts(a.bytes, 4, &a.attributes); break;
    case 0xA0: read = ReadLpcm(a.bytes, &a.attributes); break;
    default: read = ReadMpeg(a.bytes, &a.attributes); break;
  }
  if (read == Read::kDone) a.done = true;
  else if (read == Read::kBad || a.bytes.size() > kMaxGathered) a.failed = true;
  if (a.done || a.failed) std::vector<uint8_t>().swap(a.bytes);
}

bool StreamAttributeProbe::Complete() const {
  if (packs_ >= kMaxPacks) return true;
  if (!videoDone_ || navPacks_ < kVobusToSee + 1) return false;
  return std::all_of(audio_.begin(), audio_.end(), [](const Audio& a) { return a.done || a.failed; });
}

void StreamAttributeProbe::Update() {
  StreamAttributes::Audio audio;
  bool allRead = std::all_of(audio_.begin(), audio_.end(), [](const Audio& a) { return a.done; });
  audio.known = allRead && (!audio_.empty() || Complete());
  if (audio.known)
    for (const Audio& a : audio_) audio.streams[audio.count++] = a.attributes;
  result_.audio = audio;
}
