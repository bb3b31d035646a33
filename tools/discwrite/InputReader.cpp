#include "tools/discwrite/InputReader.h"

#include "mpeg/NavPackPatcher.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
constexpr size_t kBufferSize = 4 << 20;
// Room a read needs at the back of the buffer before the rest is moved to
// the front.
constexpr size_t kMinRead = 256 << 10;
// Enough for every kind's signature (four transport packets, two DV blocks).
constexpr size_t kDetectBytes = 1024;
constexpr size_t kBlockSample = 64 << 10;  // AVI and unknown-size DV samples
constexpr size_t kTsPacketsPerSample = 256;
constexpr size_t kDifBlock = 80;
constexpr size_t kDvNtscFrame = 120000;
constexpr size_t kDvPalFrame = 144000;
constexpr size_t kNavPack = 2048;

bool StartCode(const uint8_t* p, uint8_t id) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == id; }
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// The next pack start in [from, avail), or avail when there is none.
size_t FindPack(const uint8_t* p, size_t from, size_t avail) {
  if (avail < 4) return avail;
  for (size_t i = from; i + 4 <= avail; ++i) {
    // A pack start has 00 00 01 before BA: skip ahead while the byte two
    // places on cannot be the 01.
    if (p[i + 2] > 1) {
      i += 2;
      continue;
    }
    if (StartCode(p + i, 0xBA)) return i;
  }
  return avail;
}

// Whether the marker bits of the pack header at h hold (a pack start code
// alone can happen inside audio data).
bool PackHeaderMarkers(const uint8_t* h) {
  const bool mpeg2 =
      (h[4] & 0xC4) == 0x44 && (h[6] & 0x04) && (h[8] & 0x04) && (h[9] & 0x01) && (h[12] & 0x03) == 0x03;
  const bool mpeg1 = (h[4] & 0xF1) == 0x21 && (h[6] & 0x01) && (h[8] & 0x01) && (h[9] & 0x80) && (h[11] & 0x01);
  return mpeg2 || mpeg1;
}

// Whether a pack header begins at `at` among avail bytes: 1 yes, 0 no, -1
// not known until more bytes come. At the end a start code too near it to
// check counts.
int PackHeaderAt(const uint8_t* p, size_t at, size_t avail, bool atEnd) {
  if (at + 4 > avail || !StartCode(p + at, 0xBA)) return 0;
  if (avail - at < 14) return atEnd ? 1 : -1;
  return PackHeaderMarkers(p + at) ? 1 : 0;
}

// The first pack header that begins in [from, limit) among avail bytes, or
// limit; unsure when one may begin there but more bytes are needed to tell.
size_t FindPackHeader(const uint8_t* p, size_t from, size_t limit, size_t avail, bool atEnd, bool* unsure) {
  const size_t searched = std::min(avail, limit + 3);
  for (size_t at = FindPack(p, from, searched); at < limit && at < searched; at = FindPack(p, at + 1, searched)) {
    const int h = PackHeaderAt(p, at, avail, atEnd);
    if (h != 0) {
      *unsure = h < 0;
      return at;
    }
  }
  return limit;
}

// An H.264 Annex B stream begins with a start code and a NAL unit header
// whose forbidden bit is clear: a delimiter, parameter set, SEI or slice.
bool LooksLikeH264(const uint8_t* p, size_t n) {
  size_t at = 0;
  if (n >= 5 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1)
    at = 4;
  else if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1)
    at = 3;
  else
    return false;
  const uint8_t nal = p[at];
  if (nal & 0x80) return false;
  const uint8_t type = nal & 0x1F;
  return type == 1 || type == 5 || type == 6 || type == 7 || type == 8 || type == 9;
}

// A DIF block's ID: section type (3 bits), a reserved 1, then in the next
// byte the sequence number and three reserved 1 bits, then the block number.
bool DifBlockId(const uint8_t* p, uint8_t sectionType, uint8_t block) {
  return (p[0] >> 5) == sectionType && (p[0] & 0x10) && (p[1] >> 4) == 0 && (p[1] & 0x07) == 0x07 &&
         p[2] == block;
}
}  // namespace

InputReader::~InputReader() {
  if (mapLength_) ::munmap(const_cast<uint8_t*>(mapped_), mapLength_);
  if (ownFd_ && fd_ >= 0) ::close(fd_);
}

const char* InputReader::KindName(Kind kind) {
  switch (kind) {
    case Kind::ProgramStream: return "MPEG program stream";
    case Kind::TransportStream: return "MPEG-2 transport stream";
    case Kind::Dv: return "DV stream";
    case Kind::Avi: return "AVI file";
    case Kind::H264: return "H.264 elementary stream";
    case Kind::MpegVideo: return "MPEG video elementary stream";
    default: return "unknown";
  }
}

std::string InputReader::KindWithArticle(Kind kind) {
  return std::string(kind == Kind::Dv ? "a " : "an ") + KindName(kind);
}

InputReader::Kind InputReader::Detect(const uint8_t* p, size_t n, uint32_t* packetSize) {
  if (packetSize) *packetSize = 0;
  if (n >= 4 && StartCode(p, 0xBA)) return Kind::ProgramStream;
  if (n >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "AVI ", 4) == 0)
    return Kind::Avi;
  auto syncs = [&](size_t first, size_t step) {
    size_t seen = 0;
    for (size_t at = first; at < n && seen < 4; at += step, ++seen)
      if (p[at] != 0x47) return false;
    return seen >= 2 || (seen == 1 && n < first + step);
  };
  if (n >= 188 && syncs(0, 188)) {
    if (packetSize) *packetSize = 188;
    return Kind::TransportStream;
  }
  if (n >= 192 && syncs(4, 192)) {
    if (packetSize) *packetSize = 192;
    return Kind::TransportStream;
  }
  // A DV frame begins with the header DIF block of sequence 0 (section type
  // 0, block 0), followed by the first subcode block (type 1, block 0);
  // byte 3's top bit tells 625 from 525 lines.
  if (n >= 2 * kDifBlock && DifBlockId(p, 0, 0) && DifBlockId(p + kDifBlock, 1, 0)) {
    if (packetSize) *packetSize = (p[3] & 0x80) ? kDvPalFrame : kDvNtscFrame;
    return Kind::Dv;
  }
  if (n >= 4 && (StartCode(p, 0xB3) || StartCode(p, 0xB5))) return Kind::MpegVideo;
  if (LooksLikeH264(p, n)) return Kind::H264;
  return Kind::Unknown;
}

size_t InputReader::TransportLead(const uint8_t* p, size_t n, uint32_t* packetSize) {
  // Five sync bytes in a row at the packet stride: a chance run of 0x47 in
  // other data is not taken for a stream.
  constexpr size_t kSyncs = 5;
  for (const size_t size : {size_t(188), size_t(192)}) {
    const size_t sync = size - 188;  // a 192-byte packet's sync follows its arrival stamp
    for (size_t lead = 1; lead < size; ++lead) {
      if (lead + sync + (kSyncs - 1) * size >= n) break;
      size_t seen = 0;
      while (seen < kSyncs && p[lead + sync + seen * size] == 0x47) ++seen;
      if (seen == kSyncs) {
        if (packetSize) *packetSize = uint32_t(size);
        return lead;
      }
    }
  }
  return 0;
}

int InputReader::VideoStandard() const {
  const uint8_t* p = Front();
  const size_t n = std::min(Available(), size_t(64) << 10);
  for (size_t at = 0; at + 8 <= n; ++at) {
    if (p[at] != 0 || p[at + 1] != 0 || p[at + 2] != 1 || p[at + 3] != 0xB3) continue;
    switch (p[at + 7] & 0x0F) {  // frame_rate_code
      case 3: return 1;          // 25
      case 1: case 2: case 4: case 5: return 0;  // 23.976, 24, 29.97, 30
      default: return -1;
    }
  }
  return -1;
}

size_t InputReader::PackLength(const uint8_t* p, size_t avail, bool atEnd) {
  size_t pos = 12;
  if (avail < 14) return atEnd ? avail : 0;
  if ((p[4] & 0xC0) == 0x40) pos = 14 + (p[13] & 7);
  for (;;) {
    if (pos + 6 > avail) {
      if (!atEnd) return 0;
      return pos + 4 <= avail && StartCode(p + pos, 0xBA) ? pos : avail;
    }
    if (p[pos] != 0 || p[pos + 1] != 0 || p[pos + 2] != 1) {
      // Not a packet: the pack runs to the next pack start.
      size_t next = FindPack(p, pos, avail);
      return next < avail || atEnd ? next : 0;
    }
    const uint8_t id = p[pos + 3];
    if (id == 0xBA) return pos;
    if (id == 0xB9) return pos + 4;  // the program end code stays with its pack
    if (id < 0xB9) {
      size_t next = FindPack(p, pos, avail);
      return next < avail || atEnd ? next : 0;
    }
    pos += 6 + Be16(p + pos + 4);
    if (pos > avail) return atEnd ? avail : 0;
  }
}

size_t InputReader::WalkPack(const uint8_t* p, size_t limit) {
  if (limit < 12 || !StartCode(p, 0xBA)) return 0;
  size_t pos = 12;  // MPEG-1
  if ((p[4] & 0xC0) == 0x40) {
    if (limit < 14) return 0;
    pos = 14 + (p[13] & 7);
    if (pos > limit) return 0;
  }
  while (pos + 6 <= limit && p[pos] == 0 && p[pos + 1] == 0 && p[pos + 2] == 1 && p[pos + 3] >= 0xBB) {
    const size_t next = pos + 6 + Be16(p + pos + 4);
    if (next > limit) break;
    pos = next;
  }
  return pos;
}

bool InputReader::IsNavPack(const uint8_t* p, size_t length) { return NavPackPatcher::IsNavPack(p, length); }

bool InputReader::HasNavPacket(const uint8_t* p, size_t length) {
  return length >= kNavPack && (StartCode(p + 0x26, 0xBF) || StartCode(p + 0x400, 0xBF));
}

bool InputReader::Open(const std::string& path, std::string& error) {
  name_ = path == "-" ? "standard input" : path;
  if (path == "-") {
    fd_ = 0;
    ownFd_ = false;
  } else {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error = "cannot open input '" + path + "': " + std::strerror(errno);
      return false;
    }
    ownFd_ = true;
  }
  struct stat st {};
  if (::fstat(fd_, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = "input '" + name_ + "' is a folder";
      return false;
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
      // The whole file at once: the samples point into the map.
      void* map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd_, 0);
      if (map != MAP_FAILED) {
        ::madvise(map, size_t(st.st_size), MADV_SEQUENTIAL);
        mapped_ = static_cast<const uint8_t*>(map);
        mapLength_ = size_t(st.st_size);
        mappedSize_ = uint64_t(st.st_size);
        size_ = mappedSize_;
        DetectKind();
        return true;
      }
    }
    if (S_ISREG(st.st_mode)) size_ = uint64_t(st.st_size);
  }
  const int fd = fd_;
  read_ = [fd](uint8_t* to, size_t max) -> long { return long(::read(fd, to, max)); };
  return ReadForDetection(error);
}

void InputReader::OpenMemory(const uint8_t* data, size_t size, const std::string& name) {
  name_ = name;
  mapped_ = data;
  mappedSize_ = size;
  size_ = size;
  DetectKind();
}

bool InputReader::OpenReader(ReadFunction read, const std::string& name, std::string& error) {
  name_ = name;
  read_ = std::move(read);
  return ReadForDetection(error);
}

bool InputReader::ReadForDetection(std::string& error) {
  buffer_.resize(kBufferSize);
  while (!eof_ && Available() < kDetectBytes)
    if (!Fill(error)) return false;
  DetectKind();
  return true;
}

void InputReader::DetectKind() {
  kind_ = Available() ? Detect(Front(), Available(), &packetSize_) : Kind::Unknown;
  if (kind_ != Kind::Unknown) return;
  // A transport stream cut out of a longer one mostly begins inside a
  // packet: the rest of that packet goes, the whole ones after it are the
  // stream.
  const size_t lead = Available() ? TransportLead(Front(), Available(), &packetSize_) : 0;
  if (lead == 0) return;
  kind_ = Kind::TransportStream;
  Drop(lead, "a transport packet cut at the start");
  Advance(lead);
}

bool InputReader::Fill(std::string& error) {
  if (begin_ == end_) {
    begin_ = end_ = 0;
  } else if (buffer_.size() - end_ < kMinRead && begin_ > 0) {
    // What is left is the start of one sample: small beside the buffer.
    std::memmove(buffer_.data(), buffer_.data() + begin_, Available());
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) {
    error = "input '" + name_ + "' holds a sample larger than the read buffer";
    return false;
  }
  for (;;) {
    // One read: whatever has arrived, so that a live feed goes on at once.
    const long n = read_(buffer_.data() + end_, buffer_.size() - end_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read input '" + name_ + "': " + std::strerror(errno);
      return false;
    }
    if (n == 0) eof_ = true;
    end_ += size_t(n);
    return true;
  }
}

void InputReader::Advance(size_t n) {
  if (mapped_)
    mappedPos_ += n;
  else
    begin_ += n;
  offset_ += n;
}

void InputReader::Drop(size_t length, const char* why) {
  // A stretch that goes on where the last one ended is one stretch (a
  // stream read piece by piece drops it piece by piece), told by its start;
  // a program end code is worth no note of its own.
  if (!dropped_.empty() && dropped_.back().offset + dropped_.back().length == offset_) {
    dropped_.back().length += length;
    return;
  }
  if (why) dropped_.push_back({offset_, length, why});
}

std::vector<InputReader::Dropped> InputReader::TakeDropped() {
  std::vector<Dropped> out;
  out.swap(dropped_);
  return out;
}

InputReader::Cut InputReader::DropToPackHeader(const uint8_t* p, size_t from, size_t avail, bool atEnd,
                                               const char* why) {
  bool unsure = false;
  const size_t next = FindPackHeader(p, from, avail, avail, atEnd, &unsure);
  if (next < avail) return {Cut::kDrop, next, false, why};
  // Keep the last three bytes: they may begin a pack header.
  return {Cut::kDrop, atEnd ? avail : avail - 3, false, why};
}

InputReader::Cut InputReader::CutWholePack(const uint8_t* p, size_t avail, bool atEnd) const {
  Cut c;  // more bytes are needed to tell
  if (avail < 4) {
    if (atEnd) c = {Cut::kDrop, avail, false, "bytes after the last pack"};
    return c;
  }
  // A program end code ends one stream; another may follow it.
  if (StartCode(p, 0xB9)) return {Cut::kDrop, 4, false, nullptr};
  const int front = PackHeaderAt(p, 0, avail, atEnd);
  if (front < 0) return c;
  if (front == 0) return DropToPackHeader(p, 1, avail, atEnd, "bytes that are not a pack");
  return CutPackAtFront(p, avail, atEnd);
}

InputReader::Cut InputReader::CutPackAtFront(const uint8_t* p, size_t avail, bool atEnd) const {
  const size_t n = packSize_;
  Cut c;  // more bytes are needed to tell
  // Nothing can be told of a pack before its bytes are all there (or the
  // stream has ended): a pipe read a few bytes at a time is not searched
  // again for each.
  if (avail < n && !atEnd) return c;
  // Whether the next pack begins where this one should end: 1 yes, 0 no,
  // -1 not known yet.
  int nextAt = -1;
  if (avail >= n + 4 && StartCode(p + n, 0xB9))
    nextAt = 1;
  else if (avail >= n + 4 || atEnd)
    nextAt = avail == n ? 1 : PackHeaderAt(p, n, avail, atEnd);
  const bool addsUp = avail >= n && WalkPack(p, n) == n;
  // Only once n bytes are there.
  auto whole = [&]() -> Cut { return {Cut::kSample, n, n == kNavPack && IsNavPack(p, n), ""}; };
  // The usual pack: its packets fill it and the next pack follows.
  if (addsUp && nextAt == 1) return whole();
  const size_t window = avail < n ? avail : n;
  // A header that would begin in the last three bytes of a pack whose
  // packets fill it is not looked for: it could not be told from data
  // until bytes after the pack come, and a live feed would wait for them.
  const size_t limit = addsUp ? n - 3 : window;
  bool unsure = false;
  const size_t inside = FindPackHeader(p, 4, limit, avail, atEnd, &unsure);
  if (unsure) return c;
  // In a pack that does not add up, a header may begin in its last three
  // bytes and run on into bytes not read yet.
  if (!addsUp && inside == window && window == n && avail < n + 3 && !atEnd &&
      (p[n - 1] == 0 || (p[n - 3] == 0 && p[n - 2] == 0 && p[n - 1] == 1)))
    return c;
  if (inside < limit) {
    // A header inside a pack that adds up is taken as its data when the
    // next pack follows: wait until that can be seen.
    if (addsUp && nextAt < 0) return c;
    // Only a pack whose header came whole can stand as padding.
    if (inside < 14 || inside < ((p[4] & 0xC0) == 0x40 ? 14u + (p[13] & 7) : 12u))
      return {Cut::kDrop, inside, false, "a pack cut short"};
    return {Cut::kPad, inside, false, "a pack cut short; a padding pack keeps its sector"};
  }
  if (avail < n) {
    if (atEnd) c = {Cut::kDrop, avail, false, "a pack cut short by the end of the stream"};
    return c;
  }
  if (addsUp) return whole();
  // Its packets do not add up: it is whole if the next pack begins where
  // it should end (garbled inside, but in its sector).
  if (nextAt < 0) return c;
  if (nextAt > 0) return whole();
  return DropToPackHeader(p, n, avail, atEnd, "a damaged pack");
}

InputReader::Cut InputReader::CutAnyPack(const uint8_t* p, size_t avail, bool atEnd) const {
  Cut c;
  if (avail >= 4 && StartCode(p, 0xBA)) {
    const size_t length = PackLength(p, avail, atEnd);
    if (length) c = {Cut::kSample, length, IsNavPack(p, length), ""};
    return c;
  }
  if (avail < 4) {
    if (atEnd) c = {Cut::kSample, avail, false, ""};
    return c;
  }
  // Bytes before the first pack (or between packs) go as they are.
  const size_t next = FindPack(p, 0, avail);
  return {Cut::kSample, next < avail || atEnd ? next : avail - 3, false, ""};
}

InputReader::Cut InputReader::CutNext(const uint8_t* p, size_t avail, bool atEnd) const {
  Cut c;
  size_t length = 0;
  switch (kind_) {
    case Kind::ProgramStream:
      return packSize_ ? CutWholePack(p, avail, atEnd) : CutAnyPack(p, avail, atEnd);
    case Kind::TransportStream: {
      size_t packets = avail / packetSize_;
      if (packets > kTsPacketsPerSample) packets = kTsPacketsPerSample;
      length = packets ? packets * packetSize_ : (atEnd ? avail : 0);
      break;
    }
    case Kind::Dv:
      if (packetSize_)
        length = avail >= packetSize_ ? packetSize_ : (atEnd ? avail : 0);
      else if (avail >= kDifBlock)
        length = (std::min(avail, kBlockSample) / kDifBlock) * kDifBlock;
      else
        length = atEnd ? avail : 0;
      break;
    default:
      length = std::min(avail, kBlockSample);
      break;
  }
  if (length) c = {Cut::kSample, length, false, ""};
  return c;
}

void InputReader::MakePadding(const uint8_t* pack) {
  // The pack header as it came (its clock reference stays in order), then
  // one padding packet to the pack's end.
  padding_.assign(packSize_, 0xFF);
  const size_t header = (pack[4] & 0xC0) == 0x40 ? 14 : 12;
  std::memcpy(padding_.data(), pack, header);
  if (header == 14) padding_[13] &= 0xF8;  // no stuffing: the packet follows at once
  uint8_t* pes = padding_.data() + header;
  const size_t rest = packSize_ - header - 6;
  pes[0] = 0, pes[1] = 0, pes[2] = 1, pes[3] = 0xBE;
  pes[4] = uint8_t(rest >> 8), pes[5] = uint8_t(rest);
}

bool InputReader::Next(Sample& sample, std::string& error) {
  error.clear();
  for (;;) {
    const size_t avail = Available();
    const bool atEnd = mapped_ || eof_;
    if (avail == 0 && atEnd) return false;
    const Cut c = avail ? CutNext(Front(), avail, atEnd) : Cut();
    if (c.what == Cut::kSample || (c.what == Cut::kNeedMore && atEnd)) {
      // At the end every byte is decided; a need for more cannot be met.
      sample.data = Front();
      sample.length = c.what == Cut::kSample ? c.length : avail;
      sample.sync = c.sync;
      sample.offset = offset_;
      sample.padding = false;
      syncSamples_ += sample.sync;
      Advance(sample.length);
      return true;
    }
    if (c.what == Cut::kPad) {
      MakePadding(Front());
      Drop(c.length, c.why);
      sample.data = padding_.data();
      sample.length = padding_.size();
      sample.sync = false;
      sample.offset = offset_;
      sample.padding = true;
      Advance(c.length);
      return true;
    }
    if (c.what == Cut::kDrop) {
      Drop(c.length, c.why);
      Advance(c.length);
      continue;
    }
    if (!Fill(error)) return false;
  }
}
