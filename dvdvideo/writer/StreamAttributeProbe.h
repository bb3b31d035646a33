// Learns a title's stream attributes from the packs of its first VOBU(s):
// the video's MPEG version, aspect ratio, picture standard and size from the
// sequence header and extension, and each audio stream's coding, channels,
// rate and stream id from its first frame header (AC-3, MPEG audio, DTS) or
// its private header (LPCM). Feed packs until Complete(), then hand Result()
// to VtsiBuilder::SetStreamAttributes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dvdvideo/ifo/StreamAttributes.h"

class StreamAttributeProbe {
 public:
  // Packs examined at most: after this many the probe is complete with what
  // it has learnt.
  static constexpr uint32_t kMaxPacks = 1024;

  StreamAttributeProbe();

  // Looks at one pack (length bytes readable, at most one 2048-byte pack
  // examined). Bytes that are not a pack, or packets cut by the end, teach
  // nothing; nothing is read past pack + length.
  void Feed(const uint8_t* pack, size_t length);
  // True once the video header is read, every audio stream seen has its
  // header read (or cannot be read), and two whole VOBUs have passed; or
  // after kMaxPacks packs.
  bool Complete() const;
  // What was learnt so far. The video part is known once a sequence header
  // of a DVD picture size was read; the audio part once every audio stream
  // seen has its header read and, when none was seen, the probe is complete.
  const StreamAttributes& Result() const { return result_; }

 private:
  // An audio stream seen, with its payload gathered until its header reads.
  struct Audio {
    uint8_t streamId = 0, subStreamId = 0;
    bool done = false, failed = false;
    std::vector<uint8_t> bytes;
    StreamAttributes::AudioStream attributes;
  };

  void FeedPacket(const uint8_t* packet, const uint8_t* end);
  void FeedVideo(const uint8_t* payload, const uint8_t* end);
  void FeedAudio(uint8_t streamId, uint8_t subStreamId, const uint8_t* payload, const uint8_t* end);
  void Update();

  uint32_t packs_ = 0;
  uint32_t navPacks_ = 0;
  bool videoDone_ = false;
  std::vector<uint8_t> video_;  // video payload until its sequence header reads
  std::vector<Audio> audio_;    // in order of (streamId, subStreamId)
  StreamAttributes result_;
};
