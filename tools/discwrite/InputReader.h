// Reads one input file (or standard input) and cuts it into samples as a
// multiplexer hands them to a sink: MPEG program streams one pack per sample
// with each DVD navigation pack a sync sample, transport streams in whole
// 188- or 192-byte packets, DV in whole 80-byte blocks (a frame per sample
// when the frame size is known), AVI files in blocks whose sample times are
// their byte offsets.
//
// A regular file is mapped and its samples point into the map, so the host
// copies nothing; pipes, terminals and devices are read as the bytes come,
// and each whole sample is handed out as soon as it is there (a live feed is
// never held back to fill a buffer).
//
// With whole packs asked for (the DVD formats), a program stream is cut at
// its pack headers into packs of exactly that size: bytes that are no pack,
// and packs cut short (in the middle or at the end), are dropped and noted,
// and the cutting picks up again at the next pack header, so that every
// sample is one whole pack. A pack cut short in the middle of the stream
// leaves a padding pack of its own pack header in its place: the packs
// after it keep their sectors, which the navigation packs' pointers name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class InputReader {
 public:
  enum class Kind { ProgramStream, TransportStream, Dv, Avi, H264, MpegVideo, Unknown };

  struct Sample {
    const uint8_t* data = nullptr;
    size_t length = 0;
    bool sync = false;
    uint64_t offset = 0;  // byte offset of the sample in the input
    bool padding = false;  // stands in for a pack cut short
  };

  // A stretch of the input that no sample holds.
  struct Dropped {
    uint64_t offset = 0;
    uint64_t length = 0;
    std::string why;
  };

  // Reads up to max bytes into to: the count, 0 at the end, -1 on failure
  // (errno tells why).
  using ReadFunction = std::function<long(uint8_t* to, size_t max)>;

  InputReader() = default;
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;
  ~InputReader();

  // "-" is standard input. False with a message when the input cannot be
  // opened or read; a stream of a kind not known opens with Kind::Unknown.
  bool Open(const std::string& path, std::string& error);
  // Over bytes that the caller keeps, as over a mapped file.
  void OpenMemory(const uint8_t* data, size_t size, const std::string& name);
  // Over a read function, as over a pipe.
  bool OpenReader(ReadFunction read, const std::string& name, std::string& error);

  // Program streams in whole packs of packSize bytes (0: packs as they come,
  // each up to the next pack header).
  void SetWholePacks(size_t packSize) { packSize_ = packSize; }

  Kind GetKind() const { return kind_; }
  const std::string& Name() const { return name_; }
  uint64_t Size() const { return size_; }  // 0 when unknown (a pipe)
  uint64_t SyncSamples() const { return syncSamples_; }
  bool Mapped() const { return mapped_ != nullptr; }
  // Not a byte came: an empty file, or a pipe closed at once.
  bool IsEmpty() const { return offset_ == 0 && Available() == 0 && (mapped_ || eof_); }
  bool AtEnd() const { return Available() == 0 && (mapped_ || eof_); }
  bool HasDropped() const { return !dropped_.empty(); }
  // The picture standard of the first MPEG video sequence header among the
  // bytes read so far (the whole head of a file, what has come of a pipe):
  // 1 PAL (25 pictures a second), 0 NTSC (23.976 to 30), -1 unknown.
  int VideoStandard() const;

  // The next sample, valid until the next call; false at the end or on a
  // read failure (then error is set).
  bool Next(Sample& sample, std::string& error);
  // The stretches dropped since the last call, in input order.
  std::vector<Dropped> TakeDropped();

  static const char* KindName(Kind kind);
  static std::string KindWithArticle(Kind kind);  // "an MPEG program stream"
  // What the first bytes of a stream say it is; packetSize receives the TS
  // packet size or the DV frame size (0 when unknown).
  static Kind Detect(const uint8_t* p, size_t n, uint32_t* packetSize);
  // Where a transport stream whose first packet is cut begins: the first
  // offset (below one packet) from which the sync bytes of several whole
  // packets follow; 0 when none does.
  static size_t TransportLead(const uint8_t* p, size_t n, uint32_t* packetSize);
  // The length of the program-stream pack at p (which begins 00 00 01 BA)
  // among avail bytes: up to the next pack start, with a program end code
  // kept in the pack before it. 0 when more bytes are needed to tell.
  static size_t PackLength(const uint8_t* p, size_t avail, bool atEnd);
  // The length that the pack header at p and the packets after it add up
  // to, walked by their lengths and no further than limit; the walk stops
  // at the first thing that is not a packet.
  static size_t WalkPack(const uint8_t* p, size_t limit);
  // True when the 2048 bytes at p are a DVD navigation pack in its whole
  // layout: an MPEG-2 pack header without stuffing, a system header of 18
  // bytes, and the PCI and DSI packets of private stream 2 at their fixed
  // places, lengths and sub-stream ids.
  static bool IsNavPack(const uint8_t* p, size_t length);
  // True when the 2048 bytes at p hold a private stream 2 packet where a
  // navigation pack has its PCI or DSI: a player takes such a pack for a
  // navigation pack, whatever its layout.
  static bool HasNavPacket(const uint8_t* p, size_t length);

 private:
  // What the bytes at the front of the window are.
  struct Cut {
    // kPad: a pack cut short in the middle; its sector is kept as padding.
    enum What { kNeedMore, kSample, kDrop, kPad } what = kNeedMore;
    size_t length = 0;
    bool sync = false;
    const char* why = "";
  };
  Cut CutNext(const uint8_t* p, size_t avail, bool atEnd) const;
  Cut CutWholePack(const uint8_t* p, size_t avail, bool atEnd) const;
  // The pack whose header is at p: whole, cut short, damaged, or not known yet.
  Cut CutPackAtFront(const uint8_t* p, size_t avail, bool atEnd) const;
  // Drops the bytes up to the next pack header after from.
  static Cut DropToPackHeader(const uint8_t* p, size_t from, size_t avail, bool atEnd, const char* why);
  Cut CutAnyPack(const uint8_t* p, size_t avail, bool atEnd) const;
  bool Fill(std::string& error);  // reads what is there
  bool ReadForDetection(std::string& error);
  void Drop(size_t length, const char* why);
  void DetectKind();
  void MakePadding(const uint8_t* pack);  // from its whole pack header
  size_t Available() const { return mapped_ ? size_t(mappedSize_ - mappedPos_) : end_ - begin_; }
  const uint8_t* Front() const { return mapped_ ? mapped_ + mappedPos_ : buffer_.data() + begin_; }
  void Advance(size_t n);

  int fd_ = -1;
  bool ownFd_ = false;
  ReadFunction read_;
  std::string name_;
  Kind kind_ = Kind::Unknown;
  uint32_t packetSize_ = 0;
  size_t packSize_ = 0;
  uint64_t size_ = 0;
  // A mapped file (owned when mapLength_ is not 0) or the caller's bytes.
  const uint8_t* mapped_ = nullptr;
  size_t mapLength_ = 0;
  uint64_t mappedSize_ = 0, mappedPos_ = 0;
  // The read buffer of a stream.
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
  uint64_t offset_ = 0;  // input offset of the window's front
  uint64_t syncSamples_ = 0;
  std::vector<Dropped> dropped_;
  // The padding pack that stands in for a pack cut short.
  std::vector<uint8_t> padding_;
};
