// What a title's streams are, as the title-set attribute area describes them:
// the video coding, aspect ratio, picture standard and size, and each audio
// stream's coding, channels, rate and stream id. Filled from the stream's
// first VOBU(s) by the folder writer's probe and handed to VtsiBuilder; a part
// that is not known leaves the builder's fixed attribute bytes in place.
#pragma once

#include <array>
#include <cstdint>

struct StreamAttributes {
  static constexpr uint8_t kMaxAudioStreams = 8;

  enum class Aspect : uint8_t { k4x3 = 0, k16x9 = 1 };
  // The same codes as VtsiBuilder::SetVideoStandard.
  enum class Standard : uint8_t { kNtsc = 0, kPal = 1 };
  // The audio coding as the attribute record codes it (bits 7-5 of byte 0).
  enum class AudioCoding : uint8_t { kAc3 = 0, kMpeg1 = 2, kMpeg2Ext = 3, kLpcm = 4, kDts = 6 };

  struct Video {
    bool known = false;
    uint8_t mpegVersion = 2;  // 1 or 2 (an MPEG-2 sequence extension follows the sequence header)
    Aspect aspect = Aspect::k4x3;
    Standard standard = Standard::kNtsc;  // from the frame rate: 25 Hz is PAL
    uint8_t pictureSizeCode = 0;          // PictureSizeCode: 0 720 wide, 1 704, 2 352 with >= 480 lines, 3 352 with fewer
    bool letterboxed = false;             // a 4:3 picture that holds 16:9 content with bars
    bool film = false;                    // PAL only: the source was film, not camera
  };

  struct AudioStream {
    AudioCoding coding = AudioCoding::kAc3;
    uint8_t channels = 2;         // 1..8, a low-frequency channel counted
    uint32_t sampleRate = 48000;  // Hz: 48000 or 96000 on a DVD
    uint8_t quantisation = 0;     // LPCM bits per sample (16, 20 or 24); 0 for the other codings
    uint8_t streamId = 0;         // PES stream id: 0xBD (private stream 1) or 0xC0-0xC7 (MPEG audio)
    uint8_t subStreamId = 0;      // private stream 1: 0x80-0x87 AC-3, 0x88-0x8F DTS, 0xA0-0xA7 LPCM; else 0
  };

  struct Audio {
    bool known = false;
    uint8_t count = 0;  // 0..kMaxAudioStreams
    // streams[0 .. count-1], in order of (streamId, subStreamId).
    std::array<AudioStream, kMaxAudioStreams> streams{};
  };

  Video video;
  Audio audio;
  // The sub-picture streams seen, bit n for sub-stream 0x20 + n of private
  // stream 1; 0 for none.
  uint32_t subpictureStreams = 0;
};
