/*
 * Tests parsing, writing back and dumping of program stream packs, down to the single PES packet
 * and system header. Hand-made byte strings go through Parse, and Write must then return the same
 * bytes; the same strings also feed the dump functions, whose lines a LineSink collects. Inputs
 * sit in Exact buffers of just the needed size, so that a read past the end can be noticed. A
 * parsed packet's payload points into its input, so the input must stay alive until Write is done.
 * Parse and Write return a byte count, or -1 when they refuse.
 */
#include "mpeg/PsPack.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ByteBuffers.h"
#include "mpeg/PsDump.h"
#include "mpeg/PsDumpSink.h"
#include "mpeg/PsPStdInfo.h"
#include "mpeg/PsPesPacket.h"
#include "mpeg/PsSystemHeader.h"

namespace {

// Spreads a 33-bit time over five bytes as 3, 15 and 15 bits, each group closed by a marker bit,
// with the prefix in the top nibble. Prefix 1 and 90000 give 11 00 05 BF 21.
Bytes Stamp(uint8_t prefix, uint64_t v) {
  return {uint8_t(prefix << 4 | (v >> 29 & 0x0E) | 1), uint8_t(v >> 22),
          uint8_t((v >> 14 & 0xFE) | 1), uint8_t(v >> 7), uint8_t((v << 1 & 0xFE) | 1)};
}

// A PES packet: start code, the length of what follows, then the bytes.
Bytes Packet(uint8_t id, const Bytes& rest) {
  // The length is big-endian and leaves out the six bytes up to and including itself: 980 bytes of
  // content give 03 D4.
  return Join({{0, 0, 1, id, uint8_t(rest.size() >> 8), uint8_t(rest.size())}, rest});
}

// Collects the lines, indented two spaces per level.
class LineSink : public PsDumpSink {
 public:
  // The indent is taken from the depth at the time of the call, so a line printed before OpenLevel
  // stays at the outer level. Text beyond 511 characters is cut.
  void PrintV(const char* format, va_list args) override {
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    lines.push_back(std::string(size_t(depth) * 2, ' ') + line);
  }
  void OpenLevel() override { ++depth; }
  void CloseLevel() override { --depth; }
  // The whole line must match, its indentation included, so a hit also proves the nesting level.
  bool Has(const std::string& line) const {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  }
  std::vector<std::string> lines;
  int depth = 0;
};

// The first clock byte, 0x64, sets only bit 32 of the SCR base, which catches code that keeps just
// 32 bits. The last three rate bytes before 0xF8 hold 25200, and 0xF8 means no stuffing.
const Bytes kPackHeader = {0, 0, 1, 0xBA, 0x64, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
// The length of 18 is 6 fixed bytes and four entries of 3 bytes, for streams 0xB9, 0xB8, 0xBD and
// 0xBF.
const Bytes kDvdSystemHeader = {0, 0, 1, 0xBB, 0, 18, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0xFF,
                                0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};

// The kinds of packet a program stream carries, each with its parse.
struct PacketCase {
  const char* what;
  Bytes bytes;
};

// Other tests pick cases by position (0 is video, 3 LPCM, 5 PCI, 7 MPEG-1 with a buffer field), so
// a new case belongs at the end.
std::vector<PacketCase> PacketCases() {
  // The payload ends in 00 00 01, the start code prefix, so a parser has to go by the packet
  // length and can't stop at the next prefix it meets.
  const Bytes payload = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x00, 0x01};
  // The third header byte in the MPEG-2 cases must equal the size of the optional fields. For the
  // case with ESCR that is 5 + 6 + 3 + 1 + 1 + 2 = 18.
  return {
      {"mpeg-2 video, pts and dts, P-STD buffer",
       Packet(0xE0, Join({{0x81, 0xC1, 13}, Stamp(3, 93003), Stamp(1, 90000), {0x1E, 0x60, 0xE8},
                          payload}))},
      {"mpeg-2 audio with stuffing",
       Packet(0xC0, Join({{0x81, 0x80, 8}, Stamp(2, 1234567), {0xFF, 0xFF, 0xFF}, payload}))},
      {"ac-3", Packet(0xBD, Join({{0x81, 0x80, 5}, Stamp(2, 7), {0x80, 0x02, 0x00, 0x05}, payload}))},
      {"lpcm", Packet(0xBD, Join({{0x81, 0x80, 5}, Stamp(2, 7),
                                  {0xA0, 0x07, 0x00, 0x04, 0x0C, 0x01, 0x80}, payload}))},
      {"escr, es rate, trick mode, copy info, crc",
       Packet(0xE0, Join({{0x81, 0xBE, 18}, Stamp(2, 3003), {0xE4, 0, 4, 0, 4, 1},
                          {0x80, 0x01, 0x01}, {0x12}, {0x85}, {0xAB, 0xCD}, payload}))},
      {"dvd pci", Packet(0xBF, Join({{0x00}, Bytes(979, 0)}))},
      {"padding", Packet(0xBE, Bytes(20, 0xFF))},
      {"mpeg-1 stuffing, buffer, pts",
       Packet(0xE0, Join({{0xFF, 0xFF, 0x60, 0x2E}, Stamp(2, 5005), payload}))},
      {"mpeg-1 pts and dts", Packet(0xC0, Join({Stamp(3, 9), Stamp(1, 6), payload}))},
      {"mpeg-1 no stamps", Packet(0xE0, Join({{0x0F}, payload}))},
      {"program stream map", Packet(0xBC, {0x80, 0x01, 0x00, 0x00, 0x00, 0x00})},
  };
}

TEST(PsPesPacket, ParseThenWriteReproducesEveryKindOfPacket) {
  for (const PacketCase& c : PacketCases()) {
    Exact e(c.bytes);
    PsPesPacket p;
    ASSERT_EQ(p.Parse(e.begin(), e.end()), int(c.bytes.size())) << c.what;
    // Eight spare bytes show that Write returns the packet's size and not the room it was given.
    Bytes out(c.bytes.size() + 8, 0x77);
    ASSERT_EQ(p.Write(out.data(), out.size()), int(c.bytes.size())) << c.what;
    out.resize(c.bytes.size());
    EXPECT_EQ(out, c.bytes) << c.what;
    EXPECT_EQ(p.Write(out.data(), c.bytes.size() - 1), -1) << c.what;
    EXPECT_EQ(p.Write(nullptr, 4096), -1) << c.what;
    // Every shorter buffer is refused, and nothing past it is read.
    for (size_t n = 0; n < c.bytes.size(); ++n) {
      // The same packet object is parsed again after each refusal, so a failed Parse must leave it
      // usable.
      Exact cut(c.bytes, n);
      EXPECT_EQ(p.Parse(cut.begin(), cut.end()), -1) << c.what << " " << n;
    }
  }
}

TEST(PsPesPacket, Fields) {
  auto cases = PacketCases();
  // One object takes all the packets in turn, so a field missing from the next packet must be
  // reset. The LPCM case has no buffer field and has to lose the video's 0x60E8.
  PsPesPacket p;
  Exact video(cases[0].bytes);
  ASSERT_GT(p.Parse(video.begin(), video.end()), 0);
  EXPECT_EQ(p.mpeg2, 1);
  EXPECT_EQ(p.pts, 93003u);
  EXPECT_EQ(p.dts, 90000u);
  // Kept as the raw 16 bits: prefix 01, scale 1 and size 232.
  EXPECT_EQ(p.pstdBuffer, 0x60E8);
  EXPECT_EQ(p.stuffing, 0);
  EXPECT_EQ(p.payloadSize, 7u);

  Exact lpcm(cases[3].bytes);
  ASSERT_GT(p.Parse(lpcm.begin(), lpcm.end()), 0);
  EXPECT_EQ(p.subStreamId, 0xA0);
  EXPECT_EQ(p.numberOfFrameHeaders, 7);
  EXPECT_EQ(p.firstAccessUnitPointer, 4);
  EXPECT_EQ(p.lpcm[1], 0x01);
  EXPECT_EQ(p.pstdBuffer, PsPesPacket::kNoPStdBuffer);

  Exact escr(cases[4].bytes);
  ASSERT_GT(p.Parse(escr.begin(), escr.end()), 0);
  // The 90 kHz base times 300, plus an extension of 0 here, gives 27 MHz ticks.
  EXPECT_EQ(p.escr, int64_t(uint64_t(1) << 32) * 300);
  EXPECT_EQ(p.trickMode, 0x12);
  EXPECT_EQ(p.previousCrc, 0xABCD);

  // MPEG-1 with a buffer field and a PTS: the second flag byte says PTS.
  Exact m1(cases[7].bytes);
  EXPECT_EQ(p.Parse(m1.begin(), m1.end()), int(cases[7].bytes.size()));
  EXPECT_EQ(p.mpeg2, 0);
  // MPEG-1 has no flag bytes. The parser sets them as MPEG-2 would: 0x80 for a PTS, and 0x10 in
  // the extension flags for the buffer field.
  EXPECT_EQ(p.flags7, 0x80);
  EXPECT_EQ(p.pts, 5005u);
  EXPECT_EQ(p.stuffing, 2);
  EXPECT_EQ(p.extensionFlags, 0x10);
  EXPECT_EQ(p.pstdBuffer, 0x602E);

  Exact pci(cases[5].bytes);
  ASSERT_GT(p.Parse(pci.begin(), pci.end()), 0);
  EXPECT_EQ(p.subStreamId, 0);
  // One sub-stream byte and 979 bytes of content.
  EXPECT_EQ(p.packetLength, 980);
}

TEST(PsPesPacket, StuffingIsWhatTheHeaderLengthHoldsBeyondItsFields) {
  // 20 stuffing bytes (MPEG-2 allows 32), then an MPEG audio payload that
  // itself begins with 0xFF: only the header's own bytes count.
  Bytes stuffing(20, 0xFF);
  Bytes payload = {0xFF, 0xFD, 0x94, 0x44, 0x00};
  Bytes b = Packet(0xC0, Join({{0x81, 0x80, uint8_t(5 + stuffing.size())}, Stamp(2, 3600),
                               stuffing, payload}));
  Exact e(b);
  PsPesPacket p;
  ASSERT_EQ(p.Parse(e.begin(), e.end()), int(b.size()));
  EXPECT_EQ(p.stuffing, 20);
  // 9 fixed bytes, then the 25 that the header length names: 5 of PTS and 20 of stuffing.
  EXPECT_EQ(p.payload, e.begin() + 9 + 25);
  EXPECT_EQ(p.payloadSize, payload.size());

  // Fields that run past the header length: refused.
  Bytes bad = Packet(0xC0, Join({{0x81, 0xC0, 5}, Stamp(3, 1), Stamp(1, 1), payload}));
  Exact be(bad);
  // The flags ask for two stamps, 10 bytes, but the header length leaves room for 5.
  EXPECT_EQ(p.Parse(be.begin(), be.end()), -1);
}

TEST(PsPesPacket, RefusesWhatItCannotWriteBack) {
  // A PES extension with private data: parsed, but not laid out again.
  Bytes b = Packet(0xE0, Join({{0x81, 0x81, 22}, Stamp(2, 1), {0x80}, Bytes(16, 0x42), {0xAA}}));
  Exact e(b);
  PsPesPacket p;
  ASSERT_EQ(p.Parse(e.begin(), e.end()), int(b.size()));
  Bytes out(b.size());
  // Refusing is better than writing a packet without its private data, which would no longer match
  // the input.
  EXPECT_EQ(p.Write(out.data(), out.size()), -1);
}

TEST(PsSystemHeader, ParseAndWrite) {
  Exact e(kDvdSystemHeader);
  PsSystemHeader h;
  ASSERT_EQ(h.Parse(e.begin(), e.end()), 24);
  EXPECT_EQ(h.rateBound, 25200u);
  EXPECT_EQ(h.entries.Count(), 4u);
  auto* first = static_cast<PsPStdInfo*>(h.entries.First());
  EXPECT_EQ(first->streamId, 0xB9);
  // Two marker bits 11, scale 1 and size 232.
  EXPECT_EQ(first->value, 0xE0E8);
  Bytes out(24);
  ASSERT_EQ(h.Write(out.data(), out.size()), 24);
  EXPECT_EQ(out, kDvdSystemHeader);
  EXPECT_EQ(h.Write(out.data(), 23), -1);

  Bytes none = kDvdSystemHeader;
  // A stream id in an entry has its top bit set. 0x7F has not, so the entries end there and Parse
  // returns the 12 bytes before it, although the length field promises more.
  none[12] = 0x7F;
  Exact n(none);
  EXPECT_EQ(h.Parse(n.begin(), n.end()), 12);
  EXPECT_TRUE(h.entries.Empty());

  // Entries stop at the buffer's end and at the header's own length.
  for (size_t cut = 0; cut < kDvdSystemHeader.size(); ++cut) {
    Exact c(kDvdSystemHeader, cut);
    int r = h.Parse(c.begin(), c.end());
    if (cut < 12) {
      EXPECT_EQ(r, -1) << cut;
    } else {
      // Only whole entries count. A cut at 20 leaves 8 bytes for entries, so two are taken and the
      // result is 18.
      EXPECT_EQ(r, 12 + 3 * int((cut - 12) / 3)) << cut;
    }
  }
  Bytes shortLength = kDvdSystemHeader;
  shortLength[5] = 12;  // two entries by its length
  Exact sl(shortLength);
  // 6 bytes up to the length field plus 12 make 18, though two more entries follow in the buffer.
  EXPECT_EQ(h.Parse(sl.begin(), sl.end()), 18);

  PsPStdInfo bad;
  // The top bits are 10 where an entry carries 11.
  bad.value = 0x8000;
  uint8_t three[3];
  EXPECT_EQ(bad.Write(three), -1);
}

TEST(PsPack, ParseThenWriteReproducesThePack) {
  auto cases = PacketCases();
  // A navigation pack and a video pack with stuffing in its header.
  Bytes nav = Join({kPackHeader, kDvdSystemHeader, cases[5].bytes,
                    Packet(0xBF, Join({{0x01}, Bytes(1017, 0x33)}))});
  Bytes stuffedHeader = kPackHeader;
  // The low three bits of the last header byte announce the 3 stuffing bytes that follow it.
  stuffedHeader[13] = 0xFB;
  Bytes video = Join({stuffedHeader, {0xFF, 0xFF, 0xFF}, cases[0].bytes, cases[2].bytes,
                      cases[6].bytes});
  Bytes mpeg1 = Join({{0, 0, 1, 0xBA, 0x21, 0, 1, 0xBB, 0x81, 0x80, 0x1B, 0x91}, cases[7].bytes,
                      cases[8].bytes});
  for (const Bytes* b : {&nav, &video, &mpeg1}) {
    Bytes stream = Join({*b, {0, 0, 1, 0xBA}});  // the next pack stops the walk
    Exact e(stream);
    PsPack pack;
    ASSERT_EQ(pack.Parse(e.begin(), e.end()), int(b->size()));
    Bytes out(b->size());
    ASSERT_EQ(pack.Write(out.data(), out.size()), int(b->size()));
    EXPECT_EQ(out, *b);
    EXPECT_EQ(pack.Write(out.data(), out.size() - 1), -1);
    // No result is checked here, as a prefix may well hold whole packets. The loop is there to run
    // Parse at the end of each exact buffer.
    for (size_t n = 0; n < b->size(); ++n) {
      Exact cut(*b, n);
      pack.Parse(cut.begin(), cut.end());
    }
  }
  PsPack pack;
  Exact v(video);
  ASSERT_GT(pack.Parse(v.begin(), v.end()), 0);
  EXPECT_EQ(pack.mpeg2, 1);
  EXPECT_EQ(pack.stuffingLength, 3);
  EXPECT_EQ(pack.scrBase, uint64_t(1) << 32);
  EXPECT_EQ(pack.muxRate, 25200u);
  // The 14-byte header and its 3 stuffing bytes.
  EXPECT_EQ(pack.firstPacketOffset, 17u);
  EXPECT_EQ(pack.systemHeader, nullptr);
  EXPECT_EQ(pack.packets.Count(), 3u);

  Exact m(mpeg1);
  ASSERT_GT(pack.Parse(m.begin(), m.end()), 0);
  EXPECT_EQ(pack.mpeg2, 0);
  // The MPEG-1 clock stays in 90 kHz ticks and is not multiplied by 300.
  EXPECT_EQ(pack.scr, uint64_t(0x5DC0));  // 00 01 BB 81 -> 24000
  EXPECT_EQ(pack.muxRate, 3528u);
}

TEST(PsDump, PackLines) {
  auto cases = PacketCases();
  Bytes b = Join({kPackHeader, kDvdSystemHeader, cases[5].bytes});
  Exact e(b);
  LineSink sink;
  // An index of -1 leaves the number out of the title, giving "pack:" where 7 gives "pack[7]:".
  ASSERT_EQ(DumpPack(e.begin(), e.end(), sink, -1), int(b.size()));
  const uint64_t scr = (uint64_t(1) << 32) * 300;
  EXPECT_EQ(sink.lines[0], "pack: scr:" + std::to_string(scr) + "  dvd_pci  ");
  EXPECT_TRUE(sink.Has("  is_mpeg2: 1"));
  EXPECT_TRUE(sink.Has("  scr_base: 0"));  // the low 32 bits
  EXPECT_TRUE(sink.Has("  mux_rate: 25200"));
  EXPECT_TRUE(sink.Has("  stuffing_length: 0"));
  EXPECT_TRUE(sink.Has("  system_header"));
  EXPECT_TRUE(sink.Has("    audio_bound   1"));
  // The fourth entry, BF E0 02, which the lines below show as stream 191 with scale 1 and size 2.
  EXPECT_TRUE(sink.Has("    P-STD_info[3]"));
  EXPECT_TRUE(sink.Has("      stream_id:                191"));
  EXPECT_TRUE(sink.Has("      P-STD_buffer_bound_scale: 1"));
  EXPECT_TRUE(sink.Has("      P-STD_buffer_size_bound:  2"));
  EXPECT_TRUE(sink.Has("  packet: dvd_pci len: 980"));
  EXPECT_TRUE(sink.Has("    subid:  0x00"));
  EXPECT_EQ(sink.depth, 0);

  Bytes v = Join({kPackHeader, cases[0].bytes});
  Exact ve(v);
  LineSink vs;
  ASSERT_GT(DumpPack(ve.begin(), ve.end(), vs, 7), 0);
  EXPECT_EQ(vs.lines[0], "pack[7]:  scr:" + std::to_string(scr) + "  video<0>  pts:93003  dts:90000");
  EXPECT_TRUE(vs.Has("    pts:  93003"));
  EXPECT_TRUE(vs.Has("    P_STD_buffer_size:   232"));
  EXPECT_TRUE(vs.Has("    padding_length:          0"));

  // A bare packet has no pack header in front, so the dump prints its one line and returns -1.
  Exact junk(cases[0].bytes);
  LineSink js;
  EXPECT_EQ(DumpPack(junk.begin(), junk.end(), js, -1), -1);
  EXPECT_EQ(js.lines, std::vector<std::string>({"pack: invalid"}));
  EXPECT_EQ(DumpPack(junk.begin(), junk.end(), js, 3), -1);
  EXPECT_EQ(js.lines.back(), "pack[3]: invalid");
}

TEST(PsDump, APackCutByTheEndShowsItsWholePacketsAndTheCutOne) {
  auto cases = PacketCases();
  const Bytes& audio = cases[1].bytes;
  const Bytes& video = cases[0].bytes;
  Bytes b = Join({kPackHeader, audio, video});
  const size_t videoAt = kPackHeader.size() + audio.size();
  // The printed length is the packet's own field, so it stays the full size even when the packet
  // is cut.
  const std::string videoLine = "  packet: video<0> len: " + std::to_string(video.size() - 6);

  // Cut inside the video payload: its header fields are all there.
  Exact inPayload(b, b.size() - 2);
  LineSink sink;
  // The bytes of the cut packet count as consumed, so the result reaches the end of the buffer.
  ASSERT_EQ(DumpPack(inPayload.begin(), inPayload.end(), sink, 4), int(b.size() - 2));
  EXPECT_EQ(sink.lines[0].rfind("pack[4]:  scr:", 0), 0u) << sink.lines[0];
  EXPECT_TRUE(sink.Has("  mux_rate: 25200"));
  EXPECT_TRUE(sink.Has("  packet: mpega<0> len: " + std::to_string(audio.size() - 6)));
  EXPECT_TRUE(sink.Has("    pts:  1234567"));
  EXPECT_TRUE(sink.Has(videoLine + "  cut after " + std::to_string(video.size() - 2) + " bytes"));
  EXPECT_TRUE(sink.Has("    pts:  93003"));
  EXPECT_EQ(sink.depth, 0);

  // Cut inside the video header: only what the start code says.
  Exact inHeader(b, videoAt + 10);
  LineSink hs;
  ASSERT_EQ(DumpPack(inHeader.begin(), inHeader.end(), hs, 4), int(videoAt + 10));
  ASSERT_EQ(hs.lines.back(), "    PES_packet_length: " + std::to_string(video.size() - 6));
  // The cut packet gives three lines here, of which its title is the first. Ten bytes end inside
  // the PTS, so no stamp can be shown.
  EXPECT_EQ(hs.lines[hs.lines.size() - 3], videoLine + "  cut after 10 bytes");

  // Every cut in a buffer of exactly that size: nothing read past it, the
  // whole packets always shown.
  for (size_t n = 0; n <= b.size(); ++n) {
    Exact cut(b, n);
    LineSink cs;
    int r = DumpPack(cut.begin(), cut.end(), cs, 0);
    EXPECT_EQ(cs.depth, 0) << n;
    if (r < 0) {
      EXPECT_EQ(cs.lines, std::vector<std::string>({"pack[0]: invalid"})) << n;
      // Failure is accepted only below 20 bytes, the pack header and the six bytes that begin a
      // packet.
      EXPECT_LT(n, kPackHeader.size() + 6) << n;
      continue;
    }
    EXPECT_LE(size_t(r), n);
    // Six bytes of the video packet hold its start code and length, enough to report it as cut and
    // consume the rest.
    if (n >= videoAt + 6) {
      EXPECT_EQ(size_t(r), n);
    }
    if (n >= videoAt) {
      EXPECT_TRUE(cs.Has("  packet: mpega<0> len: " + std::to_string(audio.size() - 6))) << n;
    }
  }

  // A cut packet is never written back as if whole.
  PsPesPacket packet;
  Exact v(video, video.size() - 1);
  EXPECT_EQ(packet.Parse(v.begin(), v.end()), -1);
  // ParseCut takes only a packet that really is cut, and Write then refuses the object. For the
  // whole packet below, ParseCut returns -1, so it never stands in for Parse.
  ASSERT_EQ(packet.ParseCut(v.begin(), v.end()), int(video.size() - 1));
  std::vector<uint8_t> out(4096);
  EXPECT_EQ(packet.Write(out.data(), out.size()), -1);
  Exact whole(video);
  EXPECT_EQ(packet.ParseCut(whole.begin(), whole.end()), -1);
}

TEST(PsDump, PackUnits) {
  auto cases = PacketCases();
  Bytes b = Join({{0x00, 0x12, 0x34}, cases[3].bytes});
  Exact e(b);
  LineSink sink;
  // Bytes before the first start code are reported with their size and count towards the result,
  // here 3 and the packet.
  EXPECT_EQ(DumpPackUnit(e.begin(), e.end(), sink, -1), int(b.size()));
  EXPECT_EQ(sink.lines[0], "invalid size:3");
  EXPECT_EQ(sink.lines[1], "packet: pcm<0> len: " + std::to_string(cases[3].bytes.size() - 6));
  EXPECT_TRUE(sink.Has("  number_of_audio_channels:  1"));

  Bytes header = Join({kPackHeader, kDvdSystemHeader});
  Exact h(header);
  LineSink hs;
  // The pack header is a unit of its own, so the system header needs a second call, 14 bytes
  // further on.
  EXPECT_EQ(DumpPackUnit(h.begin(), h.end(), hs, 2), 14);
  EXPECT_EQ(hs.lines[0], "packheader[2]");
  EXPECT_EQ(DumpPackUnit(h.begin() + 14, h.end(), hs, 2), 24);
  EXPECT_EQ(hs.lines.back(), "    P-STD_buffer_size_bound:  2");

  Bytes nothing(10, 0x55);
  Exact n(nothing);
  LineSink ns;
  // Without a start code nothing is printed: ten bytes give 5, and the last five give 0. A caller
  // that steps by the result has to stop at 0.
  EXPECT_EQ(DumpPackUnit(n.begin(), n.end(), ns, 0), 5);
  EXPECT_TRUE(ns.lines.empty());
  EXPECT_EQ(DumpPackUnit(n.begin(), n.begin() + 5, ns, 0), 0);
}

TEST(PsDump, StreamNames) {
  struct Case {
    Bytes packet;
    const char* name;
  } cases[] = {
      {{0, 0, 1, 0xE2, 0, 0}, "video<2>"},
      {{0, 0, 1, 0xFD, 0, 0}, "video<13>"},
      {{0, 0, 1, 0xC3, 0, 0}, "mpega<3>"},
      {{0, 0, 1, 0xBD, 0, 4, 0x81, 0x80, 0, 0x81}, "ac3<1>"},
      {{0, 0, 1, 0xBD, 0, 4, 0x81, 0x80, 0, 0xA2}, "pcm<2>"},
      {{0, 0, 1, 0xBD, 0, 4, 0x81, 0x80, 0, 0x9A}, "dts<2>"},
      {{0, 0, 1, 0xBD, 0, 4, 0x81, 0x80, 0, 0x21}, "spic<1>"},
      {{0, 0, 1, 0xBD, 0, 4, 0x81, 0x80, 0, 0x70}, "private_1<112>"},
      {{0, 0, 1, 0xBD, 0, 4, 0x81, 0x80, 9}, "private_1<0>"},
      {{0, 0, 1, 0xBE, 0, 0}, "padding"},
      {{0, 0, 1, 0xBF, 0, 1, 0}, "dvd_pci"},
      {{0, 0, 1, 0xBF, 0, 1, 1}, "dvd_dsi"},
      {{0, 0, 1, 0xBF, 0, 1, 5}, "private_2<5>"},
      {{0, 0, 1, 0xF2, 0, 0}, "unknown<0xf2>"},
  };
  // The number in a name comes from the low bits of the id: 0xFD gives video<13> and sub-stream
  // 0x9A gives dts<2>. In the private_1<0> row the header length of 9 puts the sub-stream byte
  // past the end, and 0 is used for it.
  for (const Case& c : cases) {
    Exact e(c.packet);
    char text[32];
    int n = GetStreamName(e.begin(), e.end(), text, sizeof text);
    EXPECT_STREQ(text, c.name);
    EXPECT_EQ(n, int(std::string(c.name).size()));
  }
  char tiny[4];
  Exact e(cases[13].packet);
  // The result is the length that fits, 3 characters and the terminator, not the length the full
  // name would need.
  EXPECT_EQ(GetStreamName(e.begin(), e.end(), tiny, sizeof tiny), 3);
  EXPECT_STREQ(tiny, "unk");
}

}  // namespace
