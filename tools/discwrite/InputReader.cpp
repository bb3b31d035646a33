#include "tools/discwrite/InputReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
constexpr size_t kBufferSize = 4 << 20;
constexpr size_t kBlockSample = 64 << 10;  // AVI and unknown-size DV samples
constexpr size_t kTsPacketsPerSample = 256;
constexpr size_t kDifBlock = 80;
constexpr size_t kDvNtscFrame = 120000;
constexpr size_t kDvPalFrame = 144000;

bool StartCode(const uint8_t* p, uint8_t id) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == id; }

// The next pack start in [from, avail), or avail when there is none.
size_t FindPack(const uint8_t* p, size_t from, size_t avail) {
  for (size_t i = from; i + 4 <= avail; ++i)
    if (StartCode(p + i, 0xBA)) return i;
  return avail;
}
}  // namespace

InputReader::~InputReader() {
  if (ownFd_ && fd_ >= 0) ::close(fd_);
}

const char* InputReader::KindName(Kind kind) {
  switch (kind) {
    case Kind::ProgramStream: return "MPEG program stream";
    case Kind::TransportStream: return "MPEG-2 transport stream";
    case Kind::Dv: return "DV stream";
    case Kind::Avi: return "AVI file";
    default: return "unknown";
  }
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
  // 0, sequence 0, block 0); byte 3's top bit tells 625 from 525 lines.
  if (n >= kDifBlock && (p[0] >> 5) == 0 && (p[1] >> 4) == 0 && p[2] == 0 &&
      n >= 2 * kDifBlock && (p[kDifBlock] >> 5) == 1) {
    if (packetSize) *packetSize = (p[3] & 0x80) ? kDvPalFrame : kDvNtscFrame;
    return Kind::Dv;
  }
  return Kind::Unknown;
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
    pos += 6 + (size_t(p[pos + 4]) << 8 | p[pos + 5]);
    if (pos > avail) return atEnd ? avail : 0;
  }
}

bool InputReader::IsNavPack(const uint8_t* p, size_t length) {
  return length >= 2048 && StartCode(p, 0xBA) && (p[4] & 0xC0) == 0x40 && StartCode(p + 14, 0xBB) &&
         StartCode(p + 0x26, 0xBF) && p[0x2C] == 0x00 && StartCode(p + 0x400, 0xBF) &&
         p[0x406] == 0x01;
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
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        error = "input '" + path + "' is a folder";
        return false;
      }
      if (S_ISREG(st.st_mode)) size_ = uint64_t(st.st_size);
    }
  }
  buffer_.resize(kBufferSize);
  if (!Fill(error)) return false;
  if (Available() == 0) {
    error = "input '" + name_ + "' is empty";
    return false;
  }
  kind_ = Detect(buffer_.data() + begin_, Available(), &packetSize_);
  if (kind_ == Kind::Unknown) {
    error = "cannot tell what kind of stream '" + name_ +
            "' is (expected an MPEG program stream, a transport stream, DV or AVI)";
    return false;
  }
  return true;
}

bool InputReader::Fill(std::string& error) {
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, Available());
    end_ -= begin_;
    begin_ = 0;
  }
  while (!eof_ && end_ < buffer_.size()) {
    ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read input '" + name_ + "': " + std::strerror(errno);
      return false;
    }
    if (n == 0) {
      eof_ = true;
      break;
    }
    end_ += size_t(n);
  }
  return true;
}

bool InputReader::Next(Sample& sample, std::string& error) {
  error.clear();
  for (int attempt = 0; attempt < 2; ++attempt) {
    const uint8_t* p = buffer_.data() + begin_;
    const size_t avail = Available();
    size_t length = 0;
    bool sync = false;
    if (avail == 0 && eof_) return false;
    switch (kind_) {
      case Kind::ProgramStream:
        if (avail >= 4 && StartCode(p, 0xBA)) {
          length = PackLength(p, avail, eof_);
        } else {
          // Bytes before the first pack (or between packs) go as they are.
          size_t next = FindPack(p, 0, avail);
          length = next < avail || eof_ ? next : 0;
        }
        sync = length > 0 && IsNavPack(p, length);
        break;
      case Kind::TransportStream: {
        size_t want = kTsPacketsPerSample * packetSize_;
        length = avail >= want ? want : (eof_ ? avail : 0);
        break;
      }
      case Kind::Dv: {
        size_t want = packetSize_ ? packetSize_ : (kBlockSample / kDifBlock) * kDifBlock;
        length = avail >= want ? want : (eof_ ? avail : 0);
        break;
      }
      default:
        length = avail >= kBlockSample ? kBlockSample : (eof_ ? avail : 0);
        break;
    }
    if (length > 0) {
      sample.data = p;
      sample.length = length;
      sample.sync = sync;
      sample.offset = offset_;
      begin_ += length;
      offset_ += length;
      return true;
    }
    if (!Fill(error)) return false;
  }
  error = "input '" + name_ + "' holds a pack larger than the read buffer";
  return false;
}
