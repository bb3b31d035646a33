// Reads one input file (or standard input) and cuts it into samples as a
// multiplexer hands them to a sink: MPEG program streams one pack per sample
// with each DVD navigation pack a sync sample, transport streams in whole
// 188- or 192-byte packets, DV in whole 80-byte blocks (a frame per sample
// when the frame size is known), AVI files in blocks whose sample times are
// their byte offsets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class InputReader {
 public:
  enum class Kind { ProgramStream, TransportStream, Dv, Avi, Unknown };

  struct Sample {
    const uint8_t* data = nullptr;
    size_t length = 0;
    bool sync = false;
    uint64_t offset = 0;  // byte offset of the sample in the input
  };

  InputReader() = default;
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;
  ~InputReader();

  // "-" is standard input. False with a message when the input cannot be
  // opened or its kind is not known.
  bool Open(const std::string& path, std::string& error);
  Kind GetKind() const { return kind_; }
  uint64_t Size() const { return size_; }  // 0 when unknown (a pipe)
  // The next sample, valid until the next call; false at the end or on a
  // read failure (then error is set).
  bool Next(Sample& sample, std::string& error);

  static const char* KindName(Kind kind);
  // What the first bytes of a stream say it is; packetSize receives the TS
  // packet size or the DV frame size (0 when unknown).
  static Kind Detect(const uint8_t* p, size_t n, uint32_t* packetSize);
  // The length of the program-stream pack at p (which begins 00 00 01 BA)
  // among avail bytes: up to the next pack start, with a program end code
  // kept in the pack before it. 0 when more bytes are needed to tell.
  static size_t PackLength(const uint8_t* p, size_t avail, bool atEnd);
  // True when the pack is a whole DVD navigation pack.
  static bool IsNavPack(const uint8_t* p, size_t length);

 private:
  bool Fill(std::string& error);  // moves the rest to the front and reads more
  size_t Available() const { return end_ - begin_; }

  int fd_ = -1;
  bool ownFd_ = false;
  std::string name_;
  Kind kind_ = Kind::Unknown;
  uint32_t packetSize_ = 0;
  uint64_t size_ = 0;
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
  uint64_t offset_ = 0;  // input offset of buffer_[begin_]
};
