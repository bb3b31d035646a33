/*
 * Checks the functions that find and read pack headers, PES headers, MPEG-2 video headers and MPEG
 * audio frame headers in a range of raw bytes. The input is built by hand: byte constants and the
 * Stamp, Picture and VideoPacket helpers are joined into streams, wrapped in Exact and passed on
 * as a begin/end pair. Expected positions are sums of the parts' sizes, so a longer or shorter
 * constant moves the offsets in several tests. Each test also repeats calls on shortened data,
 * expecting either a refusal or just that the shorter range is coped with.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ByteBuffers.h"
#include "mpeg/AudioProbe.h"
#include "mpeg/PacketProbe.h"
#include "mpeg/VideoProbe.h"

namespace {

const Bytes kMpeg2PackHeader = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
const Bytes kSystemHeader = {0, 0, 1, 0xBB, 0, 12, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0xFF,
                             0xE0, 0xE0, 0xE8, 0xC0, 0xC0, 0x20};
// The five bytes of a time stamp with its prefix nibble.
Bytes Stamp(uint8_t prefix, uint64_t v) {
  // The 33 bits are split into 3, 15 and 15, each group followed by a marker bit of 1, so bytes
  // one, three and five keep bit 0 free. Stamp(1, 90000) gives 11 00 05 BF 21 in hex.
  return {uint8_t(prefix << 4 | (v >> 29 & 0x0E) | 1), uint8_t(v >> 22),
          uint8_t((v >> 14 & 0xFE) | 1), uint8_t(v >> 7), uint8_t((v << 1 & 0xFE) | 1)};
}
// MPEG-2 video PES header with PTS 93003 and DTS 90000, 8 payload bytes.
const Bytes kVideoPes = Join({{0, 0, 1, 0xE0, 0, 21, 0x81, 0xC0, 10}, Stamp(3, 93003),
                              Stamp(1, 90000), {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4}});
// The time code runs across byte borders: the seconds are split into 010 and 010 over 0x1A and
// 0x48 (18), the pictures into 01000 and 1 over 0x48 and 0xC0 (17). Bit 0x40 of the last byte is
// the closed flag.
const Bytes kGop = {0, 0, 1, 0xB8, 0x08, 0x1A, 0x48, 0xC0};  // closed, 2:01:18, picture 17
Bytes Picture(int type, int temporalReference = 0) {
  // The ten-bit temporal reference has its upper eight bits in byte 4 and its lower two at the top
  // of byte 5, above the type. Picture(2, 5) gives 0x01 and 0x50. Type 1 is I, 2 is P, 3 is B.
  return {0, 0, 1, 0x00, uint8_t(temporalReference >> 2),
          uint8_t((temporalReference & 3) << 6 | type << 3), 0xFF, 0xF8};
}
const Bytes kSequenceHeader = {0, 0, 1, 0xB3, 0x2D, 0x01, 0xE0, 0x34, 0xFF, 0xFF, 0xE0, 0x18};

TEST(PacketProbe, SkipPackHeaders) {
  Bytes mpeg1 = {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x91};
  Exact m1(mpeg1);
  EXPECT_EQ(SkipPackHeaders(m1.begin(), m1.end()), nullptr);  // nothing after the header
  Bytes m1p = Join({mpeg1, kVideoPes});
  Exact m1e(m1p);
  EXPECT_EQ(SkipPackHeaders(m1e.begin(), m1e.end()), m1e.begin() + 12);

  Bytes withSystem = Join({kMpeg2PackHeader, kSystemHeader, kVideoPes});
  Exact ws(withSystem);
  EXPECT_EQ(SkipPackHeaders(ws.begin(), ws.end()), ws.begin() + 14 + 18);
  // The system header runs past the end: refused.
  Exact cut(withSystem, 14 + 17);
  EXPECT_EQ(SkipPackHeaders(cut.begin(), cut.end()), nullptr);

  Bytes stuffed = kMpeg2PackHeader;
  // The low three bits give the number of stuffing bytes, here 2 instead of the 0 in 0xF8, so the
  // video packet starts at 14 + 2 = 16.
  stuffed[13] = 0xFA;
  stuffed.insert(stuffed.end(), {0xFF, 0xFF});
  stuffed = Join({stuffed, kVideoPes});
  Exact st(stuffed);
  EXPECT_EQ(SkipPackHeaders(st.begin(), st.end()), st.begin() + 16);

  // Null is accepted at any length, but a pointer must lie behind both headers, at 14 + 18 = 32;
  // returning the cut system header itself would fail.
  for (size_t n = 0; n < withSystem.size(); ++n) {
    Exact e(withSystem, n);
    const uint8_t* first = SkipPackHeaders(e.begin(), e.end());
    if (first) {
      EXPECT_LE(first, e.end());
      EXPECT_EQ(first, e.begin() + 32);
    }
    NextPacket(e.begin() + std::min<size_t>(n, 14), e.end());
  }
}

TEST(PacketProbe, PesTimeStamps) {
  Exact v(kVideoPes);
  int flags = -1;
  uint64_t pts = 0, dts = 7;
  EXPECT_EQ(ReadPesTimeStamps(v.begin(), v.end(), &flags, &pts, &dts), v.begin() + 19);
  EXPECT_EQ(flags, 3);
  EXPECT_EQ(pts, 90000u + 3003);
  EXPECT_EQ(dts, 90000u);

  Bytes ptsOnly = kVideoPes;
  // This goes together with the prefix change below: flag bits 10 announce a PTS alone, whose
  // prefix is 2 instead of 3. The header length stays 10, so the old DTS bytes become mere header
  // filling.
  ptsOnly[7] = 0x80;
  ptsOnly[9] = 0x21;  // prefix 0010
  Exact p(ptsOnly);
  dts = 7;
  EXPECT_NE(ReadPesTimeStamps(p.begin(), p.end(), &flags, &pts, &dts), nullptr);
  EXPECT_EQ(flags, 2);
  EXPECT_EQ(pts, 93003u);
  EXPECT_EQ(dts, 7u);  // untouched

  // The PTS is complete from 14 bytes on, yet the reader still refuses until the whole header is
  // there.
  for (size_t n = 0; n < 19; ++n) {
    Exact e(kVideoPes, n);
    EXPECT_EQ(ReadPesTimeStamps(e.begin(), e.end(), &flags, &pts, &dts), nullptr) << n;
  }

  // MPEG-1: stuffing, buffer field, PTS and DTS.
  Bytes m1 = Join({{0, 0, 1, 0xE0, 0, 18, 0xFF, 0xFF, 0x60, 0x2E}, Stamp(3, 93003),
                   Stamp(1, 90000), {0xAA, 0xBB, 0xCC, 0xDD}});
  Exact e1(m1);
  uint8_t f1 = 9;
  EXPECT_EQ(ReadMpeg1PesTimeStamps(e1.begin(), e1.end(), &f1, &pts, &dts), e1.begin() + 20);
  EXPECT_EQ(f1, 3);
  EXPECT_EQ(pts, 93003u);
  EXPECT_EQ(dts, 90000u);
  EXPECT_EQ(ReadMpeg1PesTimeStamps(v.begin(), v.end(), &f1, &pts, &dts), nullptr);  // MPEG-2
  for (size_t n = 0; n < 20; ++n) {
    Exact e(m1, n);
    EXPECT_EQ(ReadMpeg1PesTimeStamps(e.begin(), e.end(), &f1, &pts, &dts), nullptr) << n;
  }
}

TEST(PacketProbe, StreamKinds) {
  // For stream id 0xBD the sub-stream byte decides, found at 9 plus the header length: 0x80 is
  // audio, 0x20 is not. With header length 9 it would lie at 18, outside the ten-byte packet, and
  // the answer is no.
  struct Case {
    Bytes packet;
    int mpegAudio;
    bool audio;
    // This goes by the stamp prefixes, not by complete stamps: 60 2E 21 passes with just the first
    // byte of its PTS. Prefix 3 also needs the first DTS byte, five bytes further on, so 31 00 01
    // 00 01 fails.
    int validVideo;
  } cases[] = {
      {{0, 0, 1, 0xC0, 0, 8, 0x81, 0x80, 5, 0x21, 0, 1, 0, 1}, 1, true, 0},
      {{0, 0, 1, 0xBD, 0, 8, 0x81, 0x80, 0, 0x80, 1, 0, 1}, 0, true, 0},       // AC-3
      {{0, 0, 1, 0xBD, 0, 8, 0x81, 0x80, 0, 0xA0, 1, 0, 1}, 0, true, 0},       // LPCM
      {{0, 0, 1, 0xBD, 0, 8, 0x81, 0x80, 0, 0x98, 1, 0, 1}, 0, true, 0},       // DTS
      {{0, 0, 1, 0xBD, 0, 8, 0x81, 0x80, 0, 0x20, 1, 0, 1}, 0, false, 0},      // sub-picture
      {{0, 0, 1, 0xBD, 0, 8, 0x81, 0x80, 9, 0x80}, 0, false, 0},               // sub-stream cut off
      {kVideoPes, 0, false, 1},
      {{0, 0, 1, 0xE0, 0, 8, 0x81, 0xC0, 10, 0x21, 0, 1}, 0, false, 0},        // flags 3, prefix 2
      {{0, 0, 1, 0xE0, 0, 8, 0x81, 0x00, 0}, 0, false, 1},                     // no stamps
      {{0, 0, 1, 0xE0, 0, 8, 0xFF}, 0, false, 1},                              // MPEG-1 stuffing
      {{0, 0, 1, 0xE0, 0, 8, 0x0F}, 0, false, 1},                              // MPEG-1, no stamps
      {{0, 0, 1, 0xE0, 0, 8, 0x60, 0x2E, 0x21}, 0, false, 1},                  // buffer, PTS
      {{0, 0, 1, 0xE0, 0, 8, 0x31, 0, 1, 0, 1, 0x11}, 0, false, 1},            // PTS and DTS
      {{0, 0, 1, 0xE0, 0, 8, 0x31, 0, 1, 0, 1}, 0, false, 0},                  // DTS cut off
      {{0, 0, 1, 0xE0, 0, 8, 0x51}, 0, false, 0},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    Exact e(c.packet);
    EXPECT_EQ(IsMpegAudioPacket(e.begin(), e.end()), c.mpegAudio) << i;
    EXPECT_EQ(IsAudioPacket(e.begin(), e.end()), c.audio) << i;
    EXPECT_EQ(IsValidVideoPesHeader(e.begin(), e.end()), c.validVideo) << i;
    for (size_t n = 0; n < c.packet.size(); ++n) {  // no read past a shorter buffer
      Exact cut(c.packet, n);
      IsAudioPacket(cut.begin(), cut.end());
      IsValidVideoPesHeader(cut.begin(), cut.end());
      IsMpegAudioPacket(cut.begin(), cut.end());
    }
  }
}

TEST(VideoProbe, GopHeaders) {
  Bytes s = Join({kSequenceHeader, kGop, Picture(1)});
  Exact e(s);
  EXPECT_EQ(FindGopHeader(e.begin(), e.end()), e.begin() + kSequenceHeader.size());
  EXPECT_EQ(GetGopClosedState(e.begin(), e.end()), 1);
  EXPECT_TRUE(IsClosedGop(e.begin(), e.end()));
  Bytes open = s;
  // Clears the closed flag in the last GOP byte, which turns the state from 1 to 2. As 0 means
  // that no GOP header was found, the state is no plain yes or no.
  open[kSequenceHeader.size() + 7] = 0x00;
  Exact o(open);
  EXPECT_EQ(GetGopClosedState(o.begin(), o.end()), 2);
  EXPECT_TRUE(IsOpenGop(o.begin(), o.end()));
  EXPECT_EQ(GetGopClosedState(e.begin(), e.begin() + kSequenceHeader.size()), 0);

  GopTimeCode tc;
  ASSERT_EQ(ReadGopTimeCode(e.begin(), e.end(), &tc), 1);
  EXPECT_EQ(tc.dropFrame, 0);
  EXPECT_EQ(tc.hours, 2);
  EXPECT_EQ(tc.minutes, 1);
  EXPECT_EQ(tc.seconds, 18);
  EXPECT_EQ(tc.pictures, 17);
  EXPECT_EQ(ReadGopTimeCode(e.begin(), e.end(), nullptr), 0);

  // A GOP header cut anywhere is not found, and nothing past the cut is read.
  for (size_t n = 0; n < kGop.size(); ++n) {
    Exact cut(kGop, n);
    EXPECT_EQ(GetGopClosedState(cut.begin(), cut.end()), 0) << n;
    EXPECT_EQ(ReadGopTimeCode(cut.begin(), cut.end(), &tc), 0) << n;
    EXPECT_EQ(FindClosedCaptions(cut.begin(), cut.end()), nullptr);
  }
}

TEST(VideoProbe, ClosedCaptions) {
  const Bytes cc = {0, 0, 1, 0xB2, 'C', 'C', 0x01, 0xF8, 0x8A};
  const Bytes otherUserData = {0, 0, 1, 0xB2, 'G', 'A', '9', '4'};
  Bytes s = Join({kGop, otherUserData, cc, Picture(1)});
  Exact e(s);
  EXPECT_EQ(FindClosedCaptions(e.begin(), e.end()), e.begin() + kGop.size() + otherUserData.size());
  Bytes before = Join({cc, kGop, Picture(1)});  // only user data after the GOP header count
  Exact b(before);
  EXPECT_EQ(FindClosedCaptions(b.begin(), b.end()), nullptr);
  Bytes cut = Join({kGop, cc});
  // The start code and the mark 'C', 'C', 0x01, 0xF8 take eight bytes; these lengths leave 0 to 7
  // of them, so the mark is incomplete each time.
  for (size_t n = kGop.size(); n < kGop.size() + 8; ++n) {
    Exact c(cut, n);
    EXPECT_EQ(FindClosedCaptions(c.begin(), c.end()), nullptr) << n;
  }
}

TEST(VideoProbe, PictureHeaders) {
  Bytes s = Join({kGop, Picture(1, 2), Picture(3, 0), Picture(3, 1), Picture(2, 5)});
  Exact e(s);
  EXPECT_EQ(FindPictureHeader(e.begin(), e.end()), e.begin() + kGop.size());
  EXPECT_EQ(FirstPictureType(e.begin(), e.end()), 1);
  EXPECT_EQ(HasIntraPicture(e.begin(), e.end()), 1);
  EXPECT_EQ(HasIntraPicture(e.begin() + 9, e.end()), 0);
  EXPECT_EQ(CountPictures(e.begin(), e.end()), 4);
  int ref = -1;
  EXPECT_EQ(GetFirstTemporalReference(e.begin(), e.end(), &ref), 1);
  EXPECT_EQ(ref, 1);  // temporal_reference 2
  // Starts at the B picture with reference 0. With the check above it pins that the result is not
  // the coded field: 2 is reported as 1, while 0 stays 0.
  EXPECT_EQ(GetFirstTemporalReference(e.begin() + kGop.size() + 8, e.end(), &ref), 1);
  EXPECT_EQ(ref, 0);
  EXPECT_EQ(GetFirstTemporalReference(kGop.data(), kGop.data() + kGop.size(), &ref), 0);
  Bytes end = Join({Picture(2), {0, 0, 1, 0xB7}});
  Exact en(end);
  EXPECT_EQ(FindSequenceEnd(en.begin(), en.end()), en.begin() + 8);
  // The type sits in the sixth byte, so a start code with less behind it must not count as a
  // picture.
  for (size_t n = 0; n < 6; ++n) {
    Exact cut(Picture(1), n);
    EXPECT_EQ(FirstPictureType(cut.begin(), cut.end()), 0) << n;
    EXPECT_EQ(CountPictures(cut.begin(), cut.end()), 0) << n;
    EXPECT_EQ(GetFirstTemporalReference(cut.begin(), cut.end(), &ref), 0) << n;
  }
}

TEST(VideoProbe, SequenceHeader) {
  Bytes s = Join({kGop, kSequenceHeader});
  Exact e(s);
  uint8_t out[11];
  // The fill value is not zero, so the check of out[10] shows that a zero is written behind the
  // ten header bytes. The caller must provide 11 bytes.
  std::fill(out, out + 11, 0xEE);
  ASSERT_EQ(ReadSequenceHeader(e.begin(), e.end(), out), 1);
  EXPECT_EQ(Bytes(out, out + 10), Bytes(kSequenceHeader.begin(), kSequenceHeader.begin() + 10));
  EXPECT_EQ(out[10], 0);
  for (size_t n = kGop.size(); n < kGop.size() + 10; ++n) {
    Exact cut(s, n);
    EXPECT_EQ(ReadSequenceHeader(cut.begin(), cut.end(), out), 0) << n;
  }
}

// A video PES packet (MPEG-2 header without stamps) around an ES payload.
Bytes VideoPacket(const Bytes& es) {
  // The length field counts what follows it: two flag bytes, the header length byte and the
  // payload, hence + 3. It has 16 bits, so the payload may have at most 65532 bytes.
  Bytes p = {0, 0, 1, 0xE0, uint8_t((es.size() + 3) >> 8), uint8_t(es.size() + 3), 0x81, 0, 0};
  p.insert(p.end(), es.begin(), es.end());
  return p;
}

TEST(VideoProbe, MeasureIntraPicture) {
  const Bytes filler(20, 0x55);
  Bytes first = VideoPacket(Join({kGop, Picture(2), filler, Picture(1), filler}));
  Bytes second = VideoPacket(Join({filler, Picture(3), filler}));
  Bytes audio = {0, 0, 1, 0xC0, 0, 4, 0x81, 0, 0, 0xAA};
  // The audio packet between the two video packets must not be measured: its 10 bytes are absent
  // from the expected 8 + 20 + 9 + 20 = 57.
  Bytes s = Join({audio, first, audio, second});
  Exact e(s);
  uint32_t size = 0;
  ASSERT_EQ(MeasureIntraPicture(e.begin(), e.end(), &size), 1);
  // From the I picture to the end of the first packet, then the second
  // packet's header and filler up to its picture header.
  EXPECT_EQ(size, uint32_t(8 + filler.size() + 9 + filler.size()));

  Bytes noEnd = Join({first, VideoPacket(filler)});
  Exact ne(noEnd);
  ASSERT_EQ(MeasureIntraPicture(ne.begin(), ne.end(), &size), 1);
  EXPECT_EQ(size, uint32_t(8 + filler.size() + 9 + filler.size()));  // all of the next packet

  Exact alone(first);
  EXPECT_EQ(MeasureIntraPicture(alone.begin(), alone.end(), &size), 0);
  for (size_t n = 0; n < s.size(); ++n) {
    Exact cut(s, n);
    MeasureIntraPicture(cut.begin(), cut.end(), &size);
  }
}

TEST(VideoProbe, CountPictureTypes) {
  const Bytes slice = {0, 0, 1, 0x01, 0x12, 0x34, 0x56, 0x78};
  Bytes es = Join({kSequenceHeader, kGop, Picture(1), slice, Picture(3), slice, Picture(3), slice,
                   Picture(2), slice, {0, 0, 1, 0xB7, 0, 0, 0, 0, 0}});
  Bytes audioPack = Join({kMpeg2PackHeader, {0, 0, 1, 0xC0, 0, 4, 0x81, 0, 0, 0xAA}});
  Bytes videoPack = Join({kMpeg2PackHeader, kSystemHeader, VideoPacket(es)});
  Bytes s = Join({audioPack, videoPack});
  Exact e(s);
  int i = -1, b = -1, p = -1, endFlag = -1;
  // The outputs come in the order I, B, P, unlike the type codes, where P is 2 and B is 3. The
  // differing counts would expose a swap.
  ASSERT_EQ(CountPictureTypes(e.begin(), e.end(), &i, &b, &p, &endFlag), 1);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(p, 1);
  EXPECT_EQ(endFlag, 1);
  Exact a(audioPack);
  EXPECT_EQ(CountPictureTypes(a.begin(), a.end(), &i, &b, &p, &endFlag), 0);
  // The flag still held 1 from the call before, so this shows that it is reset even when no video
  // is found.
  EXPECT_EQ(endFlag, 0);
  for (size_t n = 0; n < s.size(); ++n) {
    Exact cut(s, n);
    CountPictureTypes(cut.begin(), cut.end(), &i, &b, &p, &endFlag);
  }
}

TEST(AudioProbe, FrameHeaders) {
  struct Case {
    Bytes header;
    // Byte 0x94 holds bit rate index 9 and sampling index 1. The index means 160000 in Layer II,
    // 128000 in Layer III and 288000 in Layer I, so the layer must be known first. It is 4 minus
    // the two layer bits: 0xFD has binary 10, giving 2.
    int answer, samplingRate, bitRate, layer;
  } cases[] = {
      {{0xFF, 0xFD, 0x94, 0x44}, 1, 48000, 160000, 2},
      {{0xFF, 0xFB, 0x94, 0x44}, 1, 48000, 128000, 3},
      {{0xFF, 0xFF, 0x94, 0x44}, 1, 48000, 288000, 1},
      {{0xFF, 0xFD, 0x00, 0x44}, 1, 44100, 0, 2},      // free format
      {{0xFF, 0xFD, 0xF4, 0x44}, 0, 0, 0, 2},          // bitrate index 15
      {{0xFF, 0xFD, 0x9C, 0x44}, 0, 0, 0, 2},          // sampling index 3
      {{0xFF, 0xF5, 0x94, 0x44}, 0, 0, 0, 0},          // ID bit 0 (MPEG-2 LSF)
      {{0xFF, 0xF9, 0x94, 0x44}, 0, 0, 0, 0},          // layer bits 0
  };
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    const Case& c = cases[k];
    Bytes s = Join({{0x12, 0x34}, c.header});
    Exact e(s);
    // The sync is found for the refused headers too, so a hit does not mean that the header is
    // usable.
    EXPECT_EQ(FindMpegAudioSync(e.begin(), e.end()), e.begin() + 2) << k;
    int rate = 0, bits = 0, layer = 0, mode = 0, layerBits = 0, emphasis = -1;
    EXPECT_EQ(ReadMpegAudioRates(e.begin(), e.end(), &rate, &bits), c.answer) << k;
    if (c.answer) {
      EXPECT_EQ(rate, c.samplingRate) << k;
      EXPECT_EQ(bits, c.bitRate) << k;
    }
    // Bit rate index 15 and sampling index 3 make the rate reader refuse, but the layer is still
    // reported.
    EXPECT_EQ(ReadMpegAudioLayer(e.begin(), e.end(), &layer, &mode), c.layer ? 1 : 0) << k;
    if (c.layer) {
      EXPECT_EQ(layer, c.layer) << k;
      // The same header byte 0x44 gives mode 4 here and 1 from ReadMpegAudioHeader, so the two
      // values are not interchangeable.
      EXPECT_EQ(mode, 4);
    }
    EXPECT_EQ(ReadMpegAudioHeader(e.begin(), e.end(), &layerBits, nullptr, nullptr, &mode, &emphasis),
              c.answer)
        << k;
    if (c.answer) {
      EXPECT_EQ(layerBits, 4 - c.layer);
      EXPECT_EQ(mode, 1);
      EXPECT_EQ(emphasis, 0);
    }
    Exact cut(s, s.size() - 1);  // sync with only 3 bytes left
    EXPECT_EQ(FindMpegAudioSync(cut.begin(), cut.end()), nullptr);
  }
}

}  // namespace
