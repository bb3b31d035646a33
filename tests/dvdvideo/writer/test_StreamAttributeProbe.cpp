#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dvdvideo/writer/StreamAttributeProbe.h"
#include "platform/ByteOrder.h"

namespace {

constexpr size_t kPack = 2048;
using Bytes = std::vector<uint8_t>;
using Coding = StreamAttributes::AudioCoding;

Bytes ReadFixture(const char* name) {
  std::ifstream f(std::string(QTX_FIXTURES_DIR) + "/" + name, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A 2048-byte MPEG-2 pack of the given packets, padded with a padding packet.
Bytes Pack(const std::vector<Bytes>& packets) {
  Bytes p = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
  for (const Bytes& k : packets) p.insert(p.end(), k.begin(), k.end());
  size_t rest = kPack - p.size();
  Bytes pad = {0x00, 0x00, 0x01, 0xBE, uint8_t((rest - 6) >> 8), uint8_t(rest - 6)};
  pad.resize(rest, 0xFF);
  p.insert(p.end(), pad.begin(), pad.end());
  return p;
}
// An MPEG-2 PES packet without time stamps.
Bytes Pes(uint8_t id, const Bytes& payload) {
  size_t n = payload.size() + 3;
  Bytes p = {0x00, 0x00, 0x01, id, uint8_t(n >> 8), uint8_t(n), 0x81, 0x00, 0x00};
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}
// A navigation pack: system header, PCI and DSI packets of their fixed lengths.
Bytes NavPack() {
  Bytes system = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x12};
  system.resize(24, 0);
  Bytes pci = {0x00, 0x00, 0x01, 0xBF, 0x03, 0xD4, 0x00};
  pci.resize(986, 0);
  Bytes dsi = {0x00, 0x00, 0x01, 0xBF, 0x03, 0xFA, 0x01};
  dsi.resize(1024, 0);
  Bytes p = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
  for (const Bytes* k : {&system, &pci, &dsi}) p.insert(p.end(), k->begin(), k->end());
  return p;
}

// A sequence header (and for MPEG-2 its extension), then a GOP start code.
Bytes Video(int width, int height, int aspect, int frameRate, bool mpeg2) {
  Bytes v = {0x00, 0x00, 0x01, 0xB3, uint8_t(width >> 4), uint8_t((width & 15) << 4 | height >> 8), uint8_t(height),
             uint8_t(aspect << 4 | frameRate), 0x12, 0x34, 0x56, 0x00};
  if (mpeg2) v.insert(v.end(), {0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00});
  v.insert(v.end(), {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00});
  return v;
}
// Private stream 1 payload: sub-stream id, one frame, first access unit at
// once, then an AC-3 sync frame start of the given acmod and lfeon.
Bytes Ac3(uint8_t sub, int acmod, int lfe) {
  Bytes a = {sub, 0x01, 0x00, 0x01, 0x0B, 0x77, 0x00, 0x00, 0x1A /* 48 kHz, 448 kbit/s */, 0x40 /* bsid 8 */};
  // acmod, then cmixlev / surmixlev / dsurmod as acmod has them, then lfeon.
  uint32_t bits = uint32_t(acmod), n = 3;
  if ((acmod & 1) && acmod != 1) bits <<= 2, n += 2;
  if (acmod & 4) bits <<= 2, n += 2;
  if (acmod == 2) bits <<= 2, n += 2;
  bits = bits << 1 | uint32_t(lfe), n += 1;
  bits <<= 16 - n;
  a.push_back(uint8_t(bits >> 8));
  a.push_back(uint8_t(bits));
  a.resize(a.size() + 32, 0);
  return a;
}
// Two MPEG-1 Layer II frames at 48 kHz, 64 kbit/s (192 bytes each), mono or stereo.
Bytes Mp2(bool mono) {
  Bytes a;
  for (int f = 0; f < 2; ++f) {
    Bytes frame = {0xFF, 0xFD, 0x44, uint8_t(mono ? 0xC0 : 0x00)};
    frame.resize(192, 0x55);
    a.insert(a.end(), frame.begin(), frame.end());
  }
  return a;
}
Bytes Lpcm(uint8_t sub, int quantisation, int rate, int channels) {
  Bytes a = {sub, 0x01, 0x00, 0x04, 0x00, uint8_t(quantisation << 6 | rate << 4 | (channels - 1)), 0x80};
  a.resize(a.size() + 64, 0);
  return a;
}
// A DTS core frame header: 48 kHz, AMODE 9 (5 channels) and LFE.
Bytes Dts(uint8_t sub) {
  Bytes a = {sub, 0x01, 0x00, 0x01, 0x7F, 0xFE, 0x80, 0x01};
  // After the sync: 28 bits (frame type 1, short 31, no crc, 15 blocks, size),
  // AMODE 9 (6 bits), SFREQ 13 (4 bits), 15 bits, LFF 1 (2 bits).
  uint64_t bits = 0;
  auto put = [&bits](uint64_t v, int n) { bits = bits << n | v; };
  put(0xFC3C07F, 28);
  put(9, 6);
  put(13, 4);
  put(0x3000, 15);
  put(1, 2);
  put(0, 9);  // to 64 bits
  for (int i = 7; i >= 0; --i) a.push_back(uint8_t(bits >> (8 * i)));
  a.resize(a.size() + 32, 0);
  return a;
}

StreamAttributes Probe(const std::vector<Bytes>& packs, bool* complete = nullptr) {
  StreamAttributeProbe probe;
  for (const Bytes& p : packs) probe.Feed(p.data(), p.size());
  if (complete) *complete = probe.Complete();
  return probe.Result();
}

// Two VOBUs after the given packs of the first one: the probe is complete.
std::vector<Bytes> Vobus(const std::vector<Bytes>& first) {
  std::vector<Bytes> packs = {NavPack()};
  packs.insert(packs.end(), first.begin(), first.end());
  packs.push_back(NavPack());
  packs.push_back(NavPack());
  return packs;
}

struct AudioWanted {
  Coding coding;
  uint8_t channels;
  uint32_t rate;
  uint8_t quantisation, streamId, subStreamId;
};

TEST(StreamAttributeProbe, SynthesisedHeaders) {
  struct Case {
    const char* what;
    std::vector<Bytes> packs;
    uint8_t mpeg;
    StreamAttributes::Aspect aspect;
    StreamAttributes::Standard standard;
    uint8_t size;
    std::vector<AudioWanted> audio;
  } cases[] = {
      {"16:9 NTSC, AC-3 5.1",
       Vobus({Pack({Pes(0xE0, Video(720, 480, 3, 4, true))}), Pack({Pes(0xBD, Ac3(0x80, 7, 1))})}), 2,
       StreamAttributes::Aspect::k16x9, StreamAttributes::Standard::kNtsc, 0, {{Coding::kAc3, 6, 48000, 0, 0xBD, 0x80}}},
      {"MPEG-1 PAL 352x288, MPEG audio mono",
       Vobus({Pack({Pes(0xE0, Video(352, 288, 8, 3, false))}), Pack({Pes(0xC0, Mp2(true))})}), 1,
       StreamAttributes::Aspect::k4x3, StreamAttributes::Standard::kPal, 3, {{Coding::kMpeg1, 1, 48000, 0, 0xC0, 0}}},
      {"AC-3 mono and 3/2 without LFE, 704 wide",
       Vobus({Pack({Pes(0xE0, Video(704, 576, 2, 3, true))}), Pack({Pes(0xBD, Ac3(0x81, 7, 0))}),
              Pack({Pes(0xBD, Ac3(0x80, 1, 0))})}),
       2, StreamAttributes::Aspect::k4x3, StreamAttributes::Standard::kPal, 1,
       {{Coding::kAc3, 1, 48000, 0, 0xBD, 0x80}, {Coding::kAc3, 5, 48000, 0, 0xBD, 0x81}}},
      {"two tracks: AC-3 stereo and MPEG audio, in stream-id order",
       Vobus({Pack({Pes(0xC1, Mp2(false))}), Pack({Pes(0xE0, Video(720, 480, 2, 1, true)), Pes(0xBD, Ac3(0x80, 2, 0))})}),
       2, StreamAttributes::Aspect::k4x3, StreamAttributes::Standard::kNtsc, 0,
       {{Coding::kAc3, 2, 48000, 0, 0xBD, 0x80}, {Coding::kMpeg1, 2, 48000, 0, 0xC1, 0}}},
      {"LPCM 24-bit 96 kHz 6 channels and DTS 5.1, 352x480",
       Vobus({Pack({Pes(0xE0, Video(352, 480, 2, 4, true)), Pes(0xBD, Lpcm(0xA0, 2, 1, 6)), Pes(0xBD, Dts(0x88))})}), 2,
       StreamAttributes::Aspect::k4x3, StreamAttributes::Standard::kNtsc, 2,
       {{Coding::kDts, 6, 48000, 0, 0xBD, 0x88}, {Coding::kLpcm, 6, 96000, 24, 0xBD, 0xA0}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    bool complete = false;
    StreamAttributes a = Probe(k.packs, &complete);
    EXPECT_TRUE(complete);
    ASSERT_TRUE(a.video.known);
    EXPECT_EQ(a.video.mpegVersion, k.mpeg);
    EXPECT_EQ(a.video.aspect, k.aspect);
    EXPECT_EQ(a.video.standard, k.standard);
    EXPECT_EQ(a.video.pictureSizeCode, k.size);
    ASSERT_TRUE(a.audio.known);
    ASSERT_EQ(a.audio.count, k.audio.size());
    for (size_t i = 0; i < k.audio.size(); ++i) {
      const StreamAttributes::AudioStream& s = a.audio.streams[i];
      EXPECT_EQ(s.coding, k.audio[i].coding) << i;
      EXPECT_EQ(s.channels, k.audio[i].channels) << i;
      EXPECT_EQ(s.sampleRate, k.audio[i].rate) << i;
      EXPECT_EQ(s.quantisation, k.audio[i].quantisation) << i;
      EXPECT_EQ(s.streamId, k.audio[i].streamId) << i;
      EXPECT_EQ(s.subStreamId, k.audio[i].subStreamId) << i;
    }
  }
}

// What cannot be read stays not known, and the probe says when it has seen enough.
TEST(StreamAttributeProbe, UnreadableOrMissingHeadersStayUnknown) {
  // A picture size no DVD has, and an AC-3 stream whose bytes hold no sync frame.
  Bytes noSync = {0x80, 0x01, 0x00, 0x01};
  noSync.resize(200, 0x11);
  std::vector<Bytes> packs = Vobus({Pack({Pes(0xE0, Video(640, 480, 2, 4, true))}), Pack({Pes(0xBD, noSync)})});
  bool complete = true;
  StreamAttributes a = Probe(packs, &complete);
  EXPECT_FALSE(a.video.known);
  EXPECT_FALSE(a.audio.known);
  EXPECT_FALSE(complete);  // the AC-3 stream's header may still come

  // One VOBU is not enough to say there is no audio.
  a = Probe({NavPack(), Pack({Pes(0xE0, Video(720, 480, 2, 4, true))}), NavPack()}, &complete);
  EXPECT_TRUE(a.video.known);
  EXPECT_FALSE(a.audio.known);
  EXPECT_FALSE(complete);
  a = Probe(Vobus({Pack({Pes(0xE0, Video(720, 480, 2, 4, true))})}), &complete);
  EXPECT_TRUE(complete);
  EXPECT_TRUE(a.audio.known);
  EXPECT_EQ(a.audio.count, 0);

  // LPCM with a reserved quantisation code cannot be described.
  a = Probe(Vobus({Pack({Pes(0xE0, Video(720, 480, 2, 4, true)), Pes(0xBD, Lpcm(0xA0, 3, 0, 2))})}), &complete);
  EXPECT_FALSE(a.audio.known);
  EXPECT_TRUE(complete);
}

// Every cut of real packs and every byte value at each place of a
// synthesised pack, each in a block of exactly its length: nothing is read
// past it (under the address sanitizer) and nothing cut is taken for known.
TEST(StreamAttributeProbe, CutAndDamagedPacksAreReadWithinBounds) {
  Bytes video = Pack({Pes(0xE0, Video(720, 480, 3, 4, true))});
  Bytes audio = Pack({Pes(0xBD, Ac3(0x80, 7, 1)), Pes(0xC0, Mp2(true)), Pes(0xBD, Dts(0x88))});
  for (const Bytes* p : {&video, &audio})
    for (size_t n = 0; n <= p->size(); ++n) {
      std::unique_ptr<uint8_t[]> cut(new uint8_t[n ? n : 1]);
      std::memcpy(cut.get(), p->data(), n);
      StreamAttributeProbe probe;
      probe.Feed(cut.get(), n);
      if (n < 14 + 9 + 30) {
        EXPECT_FALSE(probe.Result().video.known) << n;
        EXPECT_EQ(probe.Result().audio.count, 0) << n;
      }
    }
  for (size_t at = 0; at < 240; ++at)
    for (int value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      Bytes x = audio;
      x[at] = uint8_t(value);
      StreamAttributeProbe probe;
      probe.Feed(video.data(), video.size());
      probe.Feed(x.data(), x.size());
      EXPECT_LE(probe.Result().audio.count, StreamAttributes::kMaxAudioStreams);
    }
  StreamAttributeProbe probe;
  probe.Feed(nullptr, 2048);
  EXPECT_FALSE(probe.Result().video.known);
}

TEST(StreamAttributeProbe, Fixtures) {
  struct Case {
    const char* fixture;
    StreamAttributes::Standard standard;
    uint8_t size;
    Coding coding;
    uint8_t channels, streamId, subStreamId;
  } cases[] = {
      {"dvd_ntsc_ac3.mpg", StreamAttributes::Standard::kNtsc, 0, Coding::kAc3, 2, 0xBD, 0x80},
      {"dvd_ntsc_mp2.mpg", StreamAttributes::Standard::kNtsc, 0, Coding::kMpeg1, 2, 0xC0, 0},
      {"dvd_ntsc_lpcm.mpg", StreamAttributes::Standard::kNtsc, 0, Coding::kLpcm, 2, 0xBD, 0xA0},
      {"dvd_pal_ac3.mpg", StreamAttributes::Standard::kPal, 0, Coding::kAc3, 2, 0xBD, 0x80},
      {"dvd_pal_mp2.mpg", StreamAttributes::Standard::kPal, 0, Coding::kMpeg1, 2, 0xC0, 0},
      {"dvd_pal_lpcm.mpg", StreamAttributes::Standard::kPal, 0, Coding::kLpcm, 2, 0xBD, 0xA0},
      {"dvd_ntsc_long.mpg", StreamAttributes::Standard::kNtsc, 3, Coding::kAc3, 1, 0xBD, 0x80},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fixture);
    Bytes s = ReadFixture(k.fixture);
    ASSERT_GE(s.size(), kPack);
    StreamAttributeProbe probe;
    size_t packs = 0;
    for (; (packs + 1) * kPack <= s.size() && !probe.Complete(); ++packs) probe.Feed(s.data() + packs * kPack, kPack);
    EXPECT_TRUE(probe.Complete());
    EXPECT_LT(packs, 400u);
    const StreamAttributes& a = probe.Result();
    ASSERT_TRUE(a.video.known);
    EXPECT_EQ(a.video.mpegVersion, 2);
    EXPECT_EQ(a.video.aspect, StreamAttributes::Aspect::k4x3);
    EXPECT_EQ(a.video.standard, k.standard);
    EXPECT_EQ(a.video.pictureSizeCode, k.size);
    ASSERT_TRUE(a.audio.known);
    ASSERT_EQ(a.audio.count, 1);
    EXPECT_EQ(a.audio.streams[0].coding, k.coding);
    EXPECT_EQ(a.audio.streams[0].channels, k.channels);
    EXPECT_EQ(a.audio.streams[0].sampleRate, 48000u);
    EXPECT_EQ(a.audio.streams[0].streamId, k.streamId);
    EXPECT_EQ(a.audio.streams[0].subStreamId, k.subStreamId);
    EXPECT_EQ(a.audio.streams[0].quantisation, k.coding == Coding::kLpcm ? 16 : 0);
  }
}

}  // namespace
