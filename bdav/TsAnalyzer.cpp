#include "bdav/TsAnalyzer.h"

#include <cstring>

#include "bdav/Crc32Mpeg.h"
#include "mpeg/AvcSps.h"
#include "mpeg/NalUnit.h"
#include "platform/ByteOrder.h"

namespace {

constexpr uint8_t kSync = 0x47;
constexpr size_t kTs = TsAnalyzer::kTsPacketSize;
constexpr uint8_t kAfAdaptationOnly = 2;
constexpr uint8_t kAfBoth = 3;
constexpr uint8_t kPatTableId = 0;
constexpr uint8_t kPmtTableId = 2;
constexpr uint8_t kRegistrationTag = 5;
// Bytes of a PSI section around its loops: 3 up to and including
// section_length, 5 more of the long-form header, 4 of CRC.
constexpr size_t kPatMinSectionLength = 9;
constexpr size_t kPmtMinSectionLength = 13;
constexpr size_t kSinglePatSize = 16;       // header 8, one program 4, CRC 4
constexpr uint8_t kRewrittenAfLength = 166;  // 188 - 4 header - 1 length - 1 pointer - 16 section
constexpr uint32_t kDvFrameBytes625 = 144000;
constexpr uint64_t kPtsMask = (1ull << 33) - 1;
constexpr uint64_t kPtsAheadLimit = 1ull << 32;  // half the PTS range
// Steps between successive video PTS that start a new STC sequence: more
// than 1 s back (reordering moves a few frames) or more than 10 s ahead.
constexpr uint64_t kPtsJumpBack = 90000;
constexpr uint64_t kPtsJumpAhead = 10 * 90000;
constexpr uint32_t kDvFrameBytes525 = 120000;

uint8_t AdaptationFieldControl(const uint8_t* ts) { return (ts[3] >> 4) & 3; }

uint64_t ReadPts(const uint8_t* p) {
  return uint64_t((p[0] >> 1) & 7) << 30 | uint64_t(p[1]) << 22 | uint64_t(p[2] >> 1) << 15 |
         uint64_t(p[3]) << 7 | uint64_t(p[4] >> 1);
}

uint8_t VideoFormatCode(uint8_t videoFormat) {
  switch (videoFormat) {
    case 1: return 2;  // PAL
    case 2: return 1;  // NTSC
    case 3: return 3;  // SECAM
    default: return 4;
  }
}

// The clip's video format code from the coded lines and the scan: 1 480i,
// 2 576i, 3 480p, 4 1080i, 5 720p, 6 1080p, 7 576p. Fewer lines than 480
// count as 480, as a player shows them in that raster.
uint8_t VideoFormatFromLines(uint32_t lines, bool progressive) {
  if (lines <= 480) return progressive ? 3 : 1;
  if (lines <= 576) return progressive ? 7 : 2;
  if (lines <= 720) return 5;
  return progressive ? 6 : 4;
}

// The clip's aspect-ratio code (2 4:3, 3 16:9) from a display aspect ratio
// given as num / den; the split lies halfway between the two.
uint8_t AspectFromRatio(uint64_t num, uint64_t den) {
  if (den == 0) return 0;
  // num / den >= (4/3 + 16/9) / 2 = 14/9
  return num * 9 >= den * 14 ? 3 : 2;
}

// An MPEG-2 aspect_ratio_information: 2 and 3 are the clip's codes as they
// stand; 1 (square samples) takes the picture's own shape; 4 (2.21:1) is wide.
uint8_t MpegAspectCode(uint8_t code, uint32_t width, uint32_t height) {
  if (code == 1) return AspectFromRatio(width, height);
  if (code == 4) return 3;
  return code;
}

// The clip's frame-rate code of a rate of num / den frames a second (the
// MPEG-2 frame_rate_code numbering): 1 23.976, 2 24, 3 25, 4 29.97, 5 30,
// 6 50, 7 59.94, 8 60; 0 when none is near.
uint8_t FrameRateCode(uint64_t num, uint64_t den) {
  if (num == 0 || den == 0) return 0;
  static const struct {
    uint64_t num, den;
    uint8_t code;
  } kRates[] = {{24000, 1001, 1}, {24, 1, 2}, {25, 1, 3}, {30000, 1001, 4},
                {30, 1, 5},       {50, 1, 6}, {60000, 1001, 7}, {60, 1, 8}};
  for (const auto& r : kRates) {
    // |num/den - r.num/r.den| < 0.005 frames a second
    uint64_t a = num * r.den * 1000, b = r.num * den * 1000;
    uint64_t diff = a > b ? a - b : b - a;
    if (diff * 200 < den * r.den * 1000) return r.code;
  }
  return 0;
}

// Sampling-frequency codes of the clip: 1 48 kHz, 2 44.1 kHz, 3 32 kHz,
// 4 96 kHz; 0 when unknown.
uint8_t SamplingCodeOfRate(uint32_t hz) {
  switch (hz) {
    case 48000: return 1;
    case 44100: return 2;
    case 32000: return 3;
    case 96000: return 4;
    default: return 0;
  }
}

// Presentation types of the clip: 1 mono, 2 dual mono, 3 stereo, 6 multi-channel.
uint8_t PresentationOfChannels(uint32_t channels) {
  if (channels == 1) return 1;
  if (channels == 2) return 3;
  return 6;
}

bool IsAudioPesStreamId(uint8_t id) { return (id >= 0xC0 && id <= 0xDF) || id == 0xBD || id == 0xFD; }

constexpr uint8_t kAvcSpsType = 7;
constexpr uint8_t kMpegAudio1 = 3, kMpegAudio2 = 4, kAacAdts = 0x0F, kBdLpcm = 0x80, kAc3 = 0x81, kDts = 0x82,
                  kEac3 = 0x84, kDtsHd = 0x85, kDtsHdMaster = 0x86, kEac3Secondary = 0xA1, kDtsHdSecondary = 0xA2;

}  // namespace

size_t TsAnalyzer::PacketSizeOf(const uint8_t* data, size_t length) {
  if (!data || length == 0) return 0;
  auto allSynced = [&](size_t unit, size_t offset) {
    if (length % unit) return false;
    for (size_t i = offset; i < length; i += unit)
      if (data[i] != kSync) return false;
    return true;
  };
  if (allSynced(kSourcePacketSize, 4)) return kSourcePacketSize;
  if (allSynced(kTsPacketSize, 0)) return kTsPacketSize;
  return 0;
}

size_t TsAnalyzer::PayloadStart(const uint8_t* ts) {
  uint8_t afc = AdaptationFieldControl(ts);
  if (afc == 1) return 4;
  if (afc != kAfBoth) return 0;
  size_t p = 5 + size_t(ts[4]);
  return p < kTs ? p : 0;
}

int TsAnalyzer::StreamIndexOf(uint16_t pid) const {
  for (int i = 0; i < streamCount_; ++i)
    if (streams_[i].pid == pid) return i;
  return -1;
}

bool TsAnalyzer::IsWantedPid(uint16_t pid) const {
  return pid == 0 || pid == pmtPid_ || pid == pcrPid_ || pid == networkPid_ || StreamIndexOf(pid) >= 0;
}

bool TsAnalyzer::ProcessPacket(const uint8_t* packet, uint8_t* output, bool stampFlag) {
  if (!packet || (stampFlag && !output)) return false;
  const uint8_t* ts = stampFlag ? packet : packet + 4;
  if (ts[0] != kSync) return false;
  entryPointFlag_ = false;
  uint16_t pid = uint16_t((ts[1] & 0x1F) << 8 | ts[2]);
  // Left-out packets do not advance the arrival clock: the stamps describe
  // the packets of the stream file only.
  if (!IsWantedPid(pid)) return false;
  uint8_t* out = stampFlag ? output + 4 : nullptr;
  if (out) std::memcpy(out, ts, kTs);

  bool pass = true;
  if (pid == kNullPid) {
    pass = true;
  } else if (pid == 0 && !patWanted_ && stampFlag && AdaptationFieldControl(ts) != kAfAdaptationOnly) {
    // Once the program is known every PAT in the stream file names it alone.
    pass = RewritePat(ts, out);
  } else if (AdaptationFieldControl(ts) == kAfAdaptationOnly) {
    pass = true;
  } else if (pid == 0 && patWanted_) {
    if (AssembleSection(ts) && ParsePat(section_, assembly_.collected)) patWanted_ = false;
    pass = false;
  } else if (pid == pmtPid_ && pmtWanted_ && !patWanted_) {
    if (AssembleSection(ts) && ParsePmt(section_, assembly_.collected)) {
      pmtWanted_ = false;
      pmtKnown_ = true;
    }
    pass = true;
  } else {
    ScanPayload(ts, pid);
  }
  if (!pass) {
    entryPointFlag_ = false;
    return false;
  }
  arrivalCounter_ += kArrivalStep;
  if (stampFlag) bytes::PutBe32(output, uint32_t(arrivalCounter_ & 0x3FFFFFFF));
  ++packetCount_;
  return true;
}

bool TsAnalyzer::RewritePat(const uint8_t* ts, uint8_t* out) const {
  if (!(ts[1] & 0x40)) return false;
  size_t p = PayloadStart(ts);
  if (p == 0) return false;
  size_t s = p + 1 + ts[p];
  if (s + kSinglePatSize > kTs || ts[s] != kPatTableId) return false;

  uint8_t sec[kSinglePatSize];
  std::memcpy(sec, ts + s, 8);
  sec[1] &= 0xF0;  // keep the syntax bits, section_length 13
  sec[2] = 13;
  bytes::PutBe16(sec + 8, programNumber_);
  sec[10] = uint8_t(0xE0 | (pmtPid_ >> 8));
  sec[11] = uint8_t(pmtPid_);
  bytes::PutBe32(sec + 12, Crc32Mpeg(sec, 12));

  if (AdaptationFieldControl(ts) == 1) {
    std::memcpy(out + s, sec, kSinglePatSize);
    std::memset(out + s + kSinglePatSize, 0xFF, kTs - s - kSinglePatSize);
    return true;
  }
  // The adaptation field grows over the old payload as stuffing; the section
  // fills the packet's last 17 bytes. An empty field gains its flags byte
  // cleared, so that the stuffing is not read as flags.
  bool hadFlags = ts[4] > 0;
  out[4] = kRewrittenAfLength;
  std::memset(out + p, 0xFF, kTs - p);
  if (!hadFlags) out[5] = 0x00;
  out[kTs - kSinglePatSize - 1] = 0;
  std::memcpy(out + kTs - kSinglePatSize, sec, kSinglePatSize);
  return true;
}

bool TsAnalyzer::AssembleSection(const uint8_t* ts) {
  size_t p = PayloadStart(ts);
  if (p == 0) return false;
  auto append = [&](size_t from, size_t available) {
    size_t n = assembly_.total - assembly_.collected;
    if (n > available) n = available;
    std::memcpy(section_ + assembly_.collected, ts + from, n);
    assembly_.collected = uint16_t(assembly_.collected + n);
  };
  if (ts[1] & 0x40) {
    size_t pointer = ts[p];
    size_t s = p + 1 + pointer;
    if (s > kTs) {
      assembly_ = Assembly{};
      return false;
    }
    // The bytes before the new section end the one under way.
    if (assembly_.total) {
      append(p + 1, pointer);
      if (assembly_.collected == assembly_.total) {
        assembly_.total = 0;
        return Crc32Mpeg(section_, assembly_.collected) == 0;
      }
      assembly_ = Assembly{};
    }
    if (s + 3 > kTs) return false;
    size_t total = ((size_t(ts[s + 1]) & 0x0F) << 8 | ts[s + 2]) + 3;
    if (total > kSectionBufferSize || total < kPatMinSectionLength + 3) return false;
    if (ts[s] == kPatTableId) patVersion_ = (s + 5 < kTs) ? uint8_t((ts[s + 5] >> 1) & 0x1F) : patVersion_;
    assembly_.total = uint16_t(total);
    assembly_.collected = 0;
    append(s, kTs - s);
  } else {
    // A section is only taken up at its start.
    if (!assembly_.total) return false;
    append(p, kTs - p);
  }
  if (assembly_.collected < assembly_.total) return false;
  assembly_.total = 0;
  return Crc32Mpeg(section_, assembly_.collected) == 0;
}

bool TsAnalyzer::ParsePat(const uint8_t* s, size_t length) {
  if (length < kPatMinSectionLength + 3 || s[0] != kPatTableId) return false;
  size_t sectionLength = (size_t(s[1]) & 0x0F) << 8 | s[2];
  if (sectionLength + 3 != length) return false;
  size_t end = length - 4;  // the CRC
  uint16_t network = networkPid_;
  for (size_t e = 8; e + 4 <= end; e += 4) {
    uint16_t program = bytes::GetBe16(s + e);
    uint16_t pid = bytes::GetBe16(s + e + 2) & 0x1FFF;
    if (program == 0) {
      network = pid;
      continue;
    }
    programNumber_ = program;
    pmtPid_ = pid;
    networkPid_ = network;
    return true;
  }
  return false;
}

bool TsAnalyzer::ParsePmt(const uint8_t* s, size_t length) {
  if (length < kPmtMinSectionLength + 3 || s[0] != kPmtTableId) return false;
  size_t sectionLength = (size_t(s[1]) & 0x0F) << 8 | s[2];
  if (sectionLength + 3 != length) return false;
  size_t end = length - 4;
  uint16_t pcr = bytes::GetBe16(s + 8) & 0x1FFF;
  size_t infoEnd = 12 + (bytes::GetBe16(s + 10) & 0x0FFF);
  if (infoEnd > end) return false;
  uint8_t registration[4] = {};
  for (size_t d = 12; d < infoEnd;) {
    if (d + 2 > infoEnd) return false;
    size_t len = s[d + 1];
    if (d + 2 + len > infoEnd) return false;
    if (s[d] == kRegistrationTag && len >= 4) std::memcpy(registration, s + d + 2, 4);
    d += 2 + len;
  }
  StreamEntry streams[kMaxStreams];
  int count = 0;
  for (size_t e = infoEnd; e + 5 <= end;) {
    size_t esInfo = bytes::GetBe16(s + e + 3) & 0x0FFF;
    if (e + 5 + esInfo > end) return false;
    if (count < kMaxStreams) {
      streams[count] = StreamEntry{};
      streams[count].streamType = s[e];
      streams[count].pid = bytes::GetBe16(s + e + 1) & 0x1FFF;
      ++count;
    }
    e += 5 + esInfo;
  }
  pcrPid_ = pcr;
  std::memcpy(registration_, registration, 4);
  for (int i = 0; i < count; ++i) streams_[i] = streams[i];
  streamCount_ = uint8_t(count);
  return true;
}

void TsAnalyzer::ScanPayload(const uint8_t* ts, uint16_t pid) {
  size_t p = PayloadStart(ts);
  if (p == 0) return;
  bool sawVideoPes = false, sawSequenceHeader = false;
  int index = StreamIndexOf(pid);
  for (size_t i = p; i + 4 <= kTs;) {
    // Start codes are rare in a packet: jump from zero byte to zero byte.
    const void* zero = std::memchr(ts + i, 0, kTs - 3 - i);
    if (!zero) break;
    i = size_t(static_cast<const uint8_t*>(zero) - ts);
    if (ts[i + 1] != 0 || ts[i + 2] != 1) {
      ++i;
      continue;
    }
    uint8_t code = ts[i + 3];
    const uint8_t* b = ts + i + 4;
    size_t avail = kTs - (i + 4);
    if ((code >= 0xE0 && code <= 0xE7) || code == 0xEA) {
      sawVideoPes = true;
      bool hasPts = avail >= 10 && (b[2] & 0xC0) == 0x80 && (b[3] & 0x80);
      if (hasPts) lastPts_ = ReadPts(b + 5);
      if (videoPidWanted_) {
        videoPid_ = pid;
        videoPidWanted_ = false;
      }
      if (hasPts && pid == videoPid_) NoteVideoPts(lastPts_);
    } else if (code == 0xB3) {
      sawSequenceHeader = true;
      if (videoAttributesWanted_ && index >= 0 && avail >= 4) {
        StreamEntry& e = streams_[index];
        e.width = uint16_t(b[0] << 4 | b[1] >> 4);
        e.height = uint16_t((b[1] & 0x0F) << 8 | b[2]);
        e.aspectRatio = MpegAspectCode(b[3] >> 4, e.width, e.height);
        e.frameRate = b[3] & 0x0F;
        e.videoFormat = VideoFormatFromLines(e.height, e.progressive);
      }
    } else if (code == 0xB5) {
      if (avail >= 3 && (b[0] >> 4) == 1 && videoAttributesWanted_ && index >= 0) {
        // sequence extension: progressive_sequence and the size's high bits
        StreamEntry& e = streams_[index];
        e.progressive = (b[1] >> 3) & 1;
        e.height = uint16_t(e.height | ((b[2] >> 5) & 3) << 12);
        if (e.height) e.videoFormat = VideoFormatFromLines(e.height, e.progressive);
      } else if (avail >= 1 && (b[0] >> 4) == 2 && videoAttributesWanted_ && index >= 0) {
        // The sequence display extension ends the search. Its video_format
        // names the analogue source; the format code only stands in for a
        // size not yet seen.
        if (streams_[index].height == 0) streams_[index].videoFormat = VideoFormatCode((b[0] >> 1) & 7);
        videoAttributesWanted_ = false;
      }
    } else if (index >= 0 && streams_[index].streamType == kAvcStreamType && (code & 0x9F) == kAvcSpsType) {
      // an H.264 sequence parameter set marks a point to start decoding from
      sawSequenceHeader = true;
      if (videoAttributesWanted_ && ReadAvcAttributes(streams_[index], b, ts + kTs)) videoAttributesWanted_ = false;
    } else if (IsAudioPesStreamId(code)) {
      if (index >= 0 && IsAudioStreamType(streams_[index].streamType) && !streams_[index].audioKnown &&
          avail >= 5) {
        size_t h = i + 9 + b[4];
        if (h < kTs) streams_[index].audioKnown = ReadAudioAttributes(streams_[index], ts + h, kTs - h);
      }
    }
    i += 4;
  }
  if (sawVideoPes && sawSequenceHeader) {
    entryPointFlag_ = true;
    entryPointPacket_ = packetCount_;
  }
}

bool TsAnalyzer::ReadAvcAttributes(StreamEntry& e, const uint8_t* sps, const uint8_t* end) {
  // The unit ends at the next start code in the packet, or with the packet.
  const uint8_t* stop = sps;
  while (stop + 3 <= end && !(stop[0] == 0 && stop[1] == 0 && stop[2] <= 1)) ++stop;
  if (stop + 3 > end) stop = end;
  NalUnit unit;
  unit.type = kAvcSpsType;
  unit.payload.assign(sps, stop);
  unit.payloadLength = uint32_t(unit.payload.size());
  AvcSps s;
  if (!ParseSps(unit, &s) || s.picWidthInMbs == 0 || s.frameHeightInMbs == 0) return false;
  uint32_t cropX = (s.chromaFormatIdc == 1 || s.chromaFormatIdc == 2) ? 2 : 1;
  uint32_t cropY = (s.chromaFormatIdc == 1 ? 2 : 1) * (2 - s.frameMbsOnlyFlag);
  uint64_t width = uint64_t(s.picWidthInMbs) * 16, height = uint64_t(s.frameHeightInMbs) * 16;
  if (s.frameCroppingFlag) {
    uint64_t cx = uint64_t(cropX) * (uint64_t(s.frameCropLeftOffset) + s.frameCropRightOffset);
    uint64_t cy = uint64_t(cropY) * (uint64_t(s.frameCropTopOffset) + s.frameCropBottomOffset);
    if (cx < width) width -= cx;
    if (cy < height) height -= cy;
  }
  if (width > 0xFFFF || height > 0xFFFF) return false;
  // sample aspect ratios of aspect_ratio_idc 1 to 16
  static const uint16_t kSar[17][2] = {{1, 1},   {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                       {24, 11}, {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                       {64, 33}, {160, 99}, {4, 3},  {3, 2},   {2, 1}};
  uint64_t sarW = 1, sarH = 1;
  if (s.vui.aspectRatioInfoPresentFlag) {
    if (s.vui.aspectRatioIdc == 255 && s.vui.sarWidth && s.vui.sarHeight) {
      sarW = s.vui.sarWidth;
      sarH = s.vui.sarHeight;
    } else if (s.vui.aspectRatioIdc >= 1 && s.vui.aspectRatioIdc <= 16) {
      sarW = kSar[s.vui.aspectRatioIdc][0];
      sarH = kSar[s.vui.aspectRatioIdc][1];
    }
  }
  e.width = uint16_t(width);
  e.height = uint16_t(height);
  e.progressive = s.frameMbsOnlyFlag != 0;
  e.videoFormat = VideoFormatFromLines(e.height, e.progressive);
  e.aspectRatio = AspectFromRatio(width * sarW, height * sarH);
  // one frame is two ticks of the VUI clock
  if (s.vui.timingInfoPresentFlag) e.frameRate = FrameRateCode(s.vui.timeScale, 2ull * s.vui.numUnitsInTick);
  return true;
}

bool TsAnalyzer::ReadAudioAttributes(StreamEntry& e, const uint8_t* f, size_t avail) {
  switch (e.streamType) {
    case kMpegAudio1:
    case kMpegAudio2: {
      // frame sync with ID 1
      if (avail < 4 || f[0] != 0xFF || (f[1] & 0xF0) != 0xF0) return false;
      static const uint8_t kFrequency[4] = {2, 1, 3, 0};
      static const uint8_t kPresentation[4] = {3, 3, 2, 1};
      uint8_t rate = (f[2] >> 2) & 3;
      if (rate != 3) e.samplingFrequency = kFrequency[rate];
      e.presentationType = kPresentation[f[3] >> 6];
      return true;
    }
    case kAacAdts: {
      // ADTS header: sync, layer 0
      if (avail < 4 || f[0] != 0xFF || (f[1] & 0xF6) != 0xF0) return false;
      static const uint32_t kAacRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                             16000, 12000, 11025, 8000,  7350,  0,     0,     0};
      uint32_t channels = uint32_t(f[2] & 1) << 2 | f[3] >> 6;
      e.samplingFrequency = SamplingCodeOfRate(kAacRates[(f[2] >> 2) & 0x0F]);
      e.presentationType = channels ? PresentationOfChannels(channels) : 3;
      return true;
    }
    case kDts:
    case kDtsHd:
    case kDtsHdMaster:
    case kDtsHdSecondary: {
      // DTS core frame header: sync 7F FE 80 01, then AMODE (6 bits) at bit
      // 60 and SFREQ (4 bits) at bit 66
      if (avail < 10 || f[0] != 0x7F || f[1] != 0xFE || f[2] != 0x80 || f[3] != 0x01) return false;
      uint8_t amode = uint8_t((f[7] & 0x0F) << 2 | f[8] >> 6);
      uint8_t sfreq = (f[8] >> 2) & 0x0F;
      e.samplingFrequency = sfreq == 13 ? 1 : sfreq == 8 ? 2 : sfreq == 3 ? 3 : 0;
      e.presentationType = amode == 0 ? 1 : amode == 1 ? 2 : amode <= 4 ? 3 : 6;
      return true;
    }
    case kEac3:
    case kEac3Secondary:
    case kAc3: {
      if (avail < 7 || f[0] != 0x0B || f[1] != 0x77) return false;
      static const uint32_t kAc3Rates[4] = {48000, 44100, 32000, 0};
      uint8_t bsid = f[5] >> 3;
      // acmod: 0 two independent channels, 1 mono, 2 stereo, more channels from 3 on
      uint8_t acmod = bsid > 10 ? (f[4] >> 1) & 7 : f[6] >> 5;
      e.samplingFrequency = SamplingCodeOfRate(kAc3Rates[f[4] >> 6]);
      e.presentationType = acmod == 0 ? 2 : acmod == 1 ? 1 : acmod == 2 ? 3 : 6;
      return true;
    }
    case kBdLpcm: {
      // audio_data_payload_size (16), channel_assignment (4), sampling_frequency (4):
      // the frequency is already the clip's code
      if (avail < 4) return false;
      uint8_t assignment = f[2] >> 4;
      e.samplingFrequency = f[2] & 0x0F;
      e.presentationType = assignment == 1 ? 1 : assignment == 3 ? 3 : 6;
      return true;
    }
    default:
      return false;
  }
}

bool TsAnalyzer::GetEntryPoint(uint64_t* pts, uint32_t* packetNumber, uint8_t* flag) const {
  if (!entryPointFlag_ || !pts || !packetNumber || !flag) return false;
  *pts = lastPts_;
  *packetNumber = entryPointPacket_;
  *flag = 1;
  return true;
}

void TsAnalyzer::NoteVideoPts(uint64_t pts) {
  if (!videoPtsSeen_) {
    videoPtsSeen_ = true;
    firstVideoPts_[0] = pts;
  } else {
    // Pictures leave the decoder in another order than they arrive, a few
    // frames apart; a step further back or far ahead is a new time base.
    uint64_t ahead = (pts - previousVideoPts_) & kPtsMask;
    bool jump = ahead < kPtsAheadLimit ? ahead > kPtsJumpAhead : (kPtsMask + 1 - ahead) > kPtsJumpBack;
    if (jump && stcSequence_ + 1 < kMaxStcSequences) {
      ++stcSequence_;
      firstVideoPts_[stcSequence_] = pts;
      videoPtsAhead_[stcSequence_] = 0;
    }
  }
  previousVideoPts_ = pts;
  // Pictures shown before the sequence's first (open GOP) lie behind it and
  // do not move the end.
  uint64_t ahead = (pts - firstVideoPts_[stcSequence_]) & kPtsMask;
  if (ahead < kPtsAheadLimit && ahead > videoPtsAhead_[stcSequence_]) videoPtsAhead_[stcSequence_] = ahead;
}

bool TsAnalyzer::GetPresentationEnd(uint64_t* end, uint32_t sequence) const {
  if (!end || !videoPtsSeen_ || sequence > stcSequence_) return false;
  // one frame at the video stream's rate (90 kHz ticks), 29.97 when unknown
  static const uint32_t kFrameTicks[9] = {3003, 3754, 3750, 3600, 3003, 3000, 1800, 1502, 1500};
  int index = StreamIndexOf(videoPid_);
  uint8_t rate = index >= 0 ? streams_[index].frameRate : 0;
  uint32_t frame = kFrameTicks[rate < 9 ? rate : 0];
  *end = (firstVideoPts_[sequence] + videoPtsAhead_[sequence] + frame) & kPtsMask;
  return true;
}

bool TsAnalyzer::MakeNullSourcePacket(uint8_t* output) {
  if (!output) return false;
  if (packetCount_ != 0) arrivalCounter_ += kArrivalStep;
  bytes::PutBe32(output, uint32_t(arrivalCounter_ & 0x3FFFFFFF));
  output[4] = kSync;
  output[5] = 0x1F;
  output[6] = 0xFF;
  output[7] = 0x10;
  std::memset(output + 8, 0xFF, kTs - 4);
  return true;
}

bool TsAnalyzer::CountDvBlock(const uint8_t* block) {
  if (!block) return false;
  if (dvHeaderPending_ && block[0] < 0x20) {
    dvDsf_ = block[3] >> 7;
    dvHeaderPending_ = false;
    dvFrameBytes_ = 0;
  }
  if (dvHeaderPending_) dvBytesBeforeHeader_ += kDifBlockSize;
  if (!dvHeaderPending_ && block[0] < 0x20 && (block[1] >> 4) == 0) {
    // A header block of DIF sequence 0 starts a channel: FSC (bit 3) and
    // FSP (bit 2) number it.
    dvChannelMask_ = uint8_t(dvChannelMask_ | 1u << ((block[1] >> 2) & 3));
  }
  dvFrameBytes_ += kDifBlockSize;
  if (dvFrameBytes_ >= (dvDsf_ ? kDvFrameBytes625 : kDvFrameBytes525)) {
    ++dvFrames_;
    dvFrameBytes_ = 0;
  }
  ++packetCount_;
  return true;
}

bool TsAnalyzer::GetStreamInfo(int index, uint16_t* pid, uint8_t* streamType) const {
  if (index < 0 || index >= streamCount_ || !pid || !streamType) return false;
  *pid = streams_[index].pid;
  *streamType = streams_[index].streamType;
  return true;
}

bool TsAnalyzer::GetVideoAttributes(int index, uint8_t* videoFormat, uint8_t* frameRate,
                                    uint8_t* aspect) const {
  if (index < 0 || index >= streamCount_ || !videoFormat || !frameRate || !aspect) return false;
  const StreamEntry& e = streams_[index];
  if (!IsVideoStreamType(e.streamType)) return false;
  *videoFormat = e.videoFormat;
  *frameRate = e.frameRate;
  *aspect = e.aspectRatio;
  return true;
}

bool TsAnalyzer::GetAudioAttributes(int index, uint8_t* presentationType, uint8_t* samplingFrequency) const {
  if (index < 0 || index >= streamCount_ || !presentationType || !samplingFrequency) return false;
  const StreamEntry& e = streams_[index];
  if (!IsAudioStreamType(e.streamType)) return false;
  *presentationType = e.presentationType;
  *samplingFrequency = e.samplingFrequency;
  return true;
}

bool TsAnalyzer::GetRegistration(uint8_t* out5) const {
  if (!out5) return false;
  std::memcpy(out5, registration_, 5);
  return true;
}

bool TsAnalyzer::GetStreamStatus(uint8_t* out) const {
  if (!out) return false;
  *out = status_;
  return true;
}

void TsAnalyzer::GetDvCounters(uint32_t* bytesBeforeHeader, uint32_t* incompleteFrameBytes,
                               uint32_t* frames) const {
  // A frame of several channels is whole when its last channel is.
  uint32_t channelBytes = dvDsf_ ? kDvFrameBytes625 : kDvFrameBytes525;
  uint32_t channels = 0;
  for (uint8_t m = dvChannelMask_; m; m = uint8_t(m & (m - 1))) ++channels;
  if (channels == 0) channels = 1;
  if (bytesBeforeHeader) *bytesBeforeHeader = dvBytesBeforeHeader_;
  if (incompleteFrameBytes) *incompleteFrameBytes = dvFrames_ % channels * channelBytes + dvFrameBytes_;
  if (frames) *frames = dvFrames_ / channels;
}
