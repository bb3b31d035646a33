#include "bdav/TsAnalyzer.h"

#include <cstring>

#include "bdav/Crc32Mpeg.h"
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
      if (avail >= 10 && (b[2] & 0xC0) == 0x80 && (b[3] & 0x80)) lastPts_ = ReadPts(b + 5);
      if (videoPidWanted_) {
        videoPid_ = pid;
        videoPidWanted_ = false;
      }
    } else if (code == 0xB3) {
      sawSequenceHeader = true;
      if (videoAttributesWanted_ && index >= 0 && avail >= 4) {
        streams_[index].aspectRatio = b[3] >> 4;
        streams_[index].frameRate = b[3] & 0x0F;
      }
    } else if (code == 0xB5) {
      if (avail >= 1 && (b[0] >> 4) == 2 && videoAttributesWanted_ && index >= 0) {
        streams_[index].videoFormat = VideoFormatCode((b[0] >> 1) & 7);
        videoAttributesWanted_ = false;
      }
    } else if (code == 0xC0) {
      size_t h = avail >= 5 ? i + 9 + b[4] : kTs;
      if (h + 4 <= kTs && ts[h] == 0xFF && (ts[h + 1] & 0xF0) == 0xF0 && audioAttributesWanted_) {
        if (index >= 0) {
          static const uint8_t kFrequency[4] = {2, 1, 3, 0};
          static const uint8_t kPresentation[4] = {3, 3, 2, 1};
          uint8_t f = (ts[h + 2] >> 2) & 3;
          if (f != 3) streams_[index].samplingFrequency = kFrequency[f];
          streams_[index].presentationType = kPresentation[ts[h + 3] >> 6];
        }
        audioAttributesWanted_ = false;
      }
    }
    i += 4;
  }
  if (sawVideoPes && sawSequenceHeader) {
    entryPointFlag_ = true;
    entryPointPacket_ = packetCount_;
  }
}

bool TsAnalyzer::GetEntryPoint(uint64_t* pts, uint32_t* packetNumber, uint8_t* flag) const {
  if (!entryPointFlag_ || !pts || !packetNumber || !flag) return false;
  *pts = lastPts_;
  *packetNumber = entryPointPacket_;
  *flag = 1;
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
  if (bytesBeforeHeader) *bytesBeforeHeader = dvBytesBeforeHeader_;
  if (incompleteFrameBytes) *incompleteFrameBytes = dvFrameBytes_;
  if (frames) *frames = dvFrames_;
}
