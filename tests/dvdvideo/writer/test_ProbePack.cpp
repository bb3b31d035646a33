/*
 * Checks what ProbePack reads from the first packet of a 2048-byte pack into two in-out values, an
 * audio kind and a picture size. Pack and SequenceHeader build the input bytes, and the tests then
 * alter or shorten them. An output still set to unknown may be filled in, while one already known
 * is kept, so callers must reset both to probe afresh.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dvdvideo/writer/ProbePack.h"

namespace {

// A 2048-byte MPEG-2 pack (or MPEG-1 when mpeg1) holding one packet with the
// given stream ID; payload follows the PES header (header-data length 5).
std::vector<uint8_t> Pack(uint8_t streamId, std::vector<uint8_t> payload, bool mpeg1 = false,
                          bool systemHeader = false) {
  std::vector<uint8_t> p = {0, 0, 1, 0xBA};
  if (mpeg1) {
    // 12 bytes with the start code against 14 for MPEG-2, so the packet starts two bytes earlier;
    // the top bits of the first byte (0x21 or 0x44) tell the two apart.
    p.insert(p.end(), {0x21, 0, 1, 0, 1, 0x80, 0, 1});
  } else {
    p.insert(p.end(), {0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8});
  }
  // Moves the packet 12 bytes on: 6 of start code and length, then the 6 bytes that length counts.
  if (systemHeader) p.insert(p.end(), {0, 0, 1, 0xBB, 0, 6, 1, 2, 3, 4, 5, 6});
  // 0x07EC is 2028: in a plain MPEG-2 pack 14 + 6 + 2028 = 2048. The payload then starts at offset
  // 28, after 9 header bytes and 5 of time stamp.
  p.insert(p.end(), {0, 0, 1, streamId, 0x07, 0xEC, 0x81, 0x80, 5, 0x21, 0, 1, 0, 1});
  p.insert(p.end(), payload.begin(), payload.end());
  p.resize(2048, 0xFF);
  return p;
}

std::vector<uint8_t> SequenceHeader(int w, int h) {
  // Width and height are 12 bits each and share the middle byte: 720x480 is 0x2D0 and 0x1E0,
  // giving 2D 01 E0.
  return {0, 0, 1, 0xB3, uint8_t(w >> 4), uint8_t((w & 0xF) << 4 | h >> 8), uint8_t(h & 0xFF), 0x13};
}

TEST(ProbePack, ClassifiesTheFirstPacketOfAPack) {
  struct Case {
    const char* what;
    std::vector<uint8_t> pack;
    uint32_t audio, picture;
  } cases[] = {
      {"AC-3", Pack(0xBD, {0x80, 1, 0, 1}), kAudioAc3, kPictureUnknown},
      {"AC-3 stream 7", Pack(0xBD, {0x87}), kAudioAc3, kPictureUnknown},
      {"LPCM", Pack(0xBD, {0xA0, 1, 0, 1}), kAudioLpcm, kPictureUnknown},
      {"sub-picture", Pack(0xBD, {0x20}), kAudioUnknown, kPictureUnknown},
      {"MPEG audio", Pack(0xC0, {}), kAudioMpeg, kPictureUnknown},
      {"MPEG audio 0xDF", Pack(0xDF, {}), kAudioMpeg, kPictureUnknown},
      {"720x480", Pack(0xE0, SequenceHeader(720, 480)), kAudioUnknown, kPicture720},
      {"720x576 after system header", Pack(0xE0, SequenceHeader(720, 576), false, true),
       kAudioUnknown, kPicture720},
      {"704x576", Pack(0xE0, SequenceHeader(704, 576)), kAudioUnknown, kPicture704},
      {"352x480", Pack(0xE0, SequenceHeader(352, 480)), kAudioUnknown, kPicture352Full},
      {"352x288", Pack(0xE2, SequenceHeader(352, 288)), kAudioUnknown, kPicture352Half},
      {"MPEG-1 352x240", Pack(0xE0, SequenceHeader(352, 240), true), kAudioUnknown,
       kPicture352Half},
      {"640x480 is no DVD size", Pack(0xE0, SequenceHeader(640, 480)), kAudioUnknown,
       kPictureUnknown},
      {"video without header", Pack(0xE0, {0, 0, 1, 0, 1, 2}), kAudioUnknown, kPictureUnknown},
      {"padding", Pack(0xBE, {}), kAudioUnknown, kPictureUnknown},
  };
  for (const Case& c : cases) {
    uint32_t audio = kAudioUnknown, picture = kPictureUnknown;
    // A pack that tells nothing, such as padding, is still S_OK; the outputs just stay unknown.
    EXPECT_EQ(ProbePack(c.pack.data(), c.pack.size(), &audio, &picture), S_OK) << c.what;
    EXPECT_EQ(audio, c.audio) << c.what;
    EXPECT_EQ(picture, c.picture) << c.what;
  }
}

TEST(ProbePack, KeepsWhatIsKnownAndRefusesNonPacks) {
  std::vector<uint8_t> lpcm = Pack(0xBD, {0xA0});
  uint32_t audio = kAudioAc3, picture = kPicture704;
  EXPECT_EQ(ProbePack(lpcm.data(), lpcm.size(), &audio, &picture), S_OK);
  EXPECT_EQ(audio, kAudioAc3);
  std::vector<uint8_t> video = Pack(0xE0, SequenceHeader(720, 480));
  EXPECT_EQ(ProbePack(video.data(), video.size(), &audio, &picture), S_OK);
  EXPECT_EQ(picture, kPicture704);

  std::vector<uint8_t> notPack = video;
  notPack[3] = 0xB9;
  audio = kAudioUnknown;
  EXPECT_EQ(ProbePack(notPack.data(), notPack.size(), &audio, &picture), E_FAIL);
  // Three bytes cannot hold the four-byte pack start code; four are enough for S_OK, as the next
  // test shows.
  EXPECT_EQ(ProbePack(video.data(), 3, &audio, &picture), E_FAIL);
  EXPECT_EQ(ProbePack(nullptr, 2048, &audio, &picture), E_FAIL);
}

TEST(ProbePack, NeverLooksPastTheSample) {
  // The sizes lie beyond the sample's length: not seen. Each length is cut
  // from a heap copy so that a read past it would show under ASan.
  std::vector<uint8_t> video = Pack(0xE0, SequenceHeader(720, 480));
  std::vector<uint8_t> ac3 = Pack(0xBD, {0x80});
  // The picture size occupies offsets 32 to 34, so even 33 bytes hold just the first of its three
  // bytes.
  for (size_t len : {4u, 13u, 14u, 20u, 27u, 30u, 31u, 33u}) {
    for (const auto* src : {&video, &ac3}) {
      std::vector<uint8_t> cut(src->begin(), src->begin() + len);
      uint32_t audio = kAudioUnknown, picture = kPictureUnknown;
      EXPECT_EQ(ProbePack(cut.data(), cut.size(), &audio, &picture), S_OK) << len;
      EXPECT_EQ(picture, kPictureUnknown) << len;
      // The sub-stream ID is at offset 28, so AC-3 can be recognised from 29 bytes on.
      if (len < 29) {
        EXPECT_EQ(audio, kAudioUnknown) << len;
      }
    }
  }
  // A header-data length that points past the pack.
  std::vector<uint8_t> bad = Pack(0xBD, {0x80});
  // Offset 22 is the header-data length: the payload would now start at 14 + 9 + 255 = 278.
  bad[22] = 0xFF;
  // The 40 bytes still include the 0x80 at offset 28, so a probe that ignored the length would
  // report AC-3.
  std::vector<uint8_t> cut(bad.begin(), bad.begin() + 40);
  uint32_t audio = kAudioUnknown, picture = kPictureUnknown;
  EXPECT_EQ(ProbePack(cut.data(), cut.size(), &audio, &picture), S_OK);
  EXPECT_EQ(audio, kAudioUnknown);
}

}  // namespace
