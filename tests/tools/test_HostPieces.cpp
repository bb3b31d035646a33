/*
 * Tests parts of discwrite without a drive or a writer: option parsing, the progress display and
 * the input reader. The option tests parse argument lists and check the filled options or the
 * reason for refusal; the display test plays step and value pairs and looks at the printed text.
 * The reader tests build small streams, some of them damaged by known amounts, and compare the
 * kinds, offsets and lengths that come out. DvdPack and DvdStream supply the DVD streams, and
 * CutPacks reads one from memory or in chunks so that both ways can be compared.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/discwrite/HostOptions.h"
#include "tools/discwrite/InputReader.h"
#include "tools/discwrite/ProgressDisplay.h"

namespace {

HostOptions::Parse ParseLine(std::vector<const char*> args, HostOptions& o, std::string& error) {
  // ParseArgs expects argv as main gets it, with the program name first. The list is taken by
  // value, so this insert leaves the caller's case table as it was.
  args.insert(args.begin(), "discwrite");
  return HostOptions::ParseArgs(int(args.size()), args.data(), o, error);
}

TEST(HostOptions, AcceptsTheDocumentedInterface) {
  HostOptions o;
  std::string error;
  ASSERT_EQ(ParseLine({"--folder", "out", "--label", "HOLIDAY", "--chapters", "5",
                       "--work", "/tmp/w", "--finalize", "--quiet", "a.mpg", "-", "b.mpg"},
                      o, error),
            HostOptions::Parse::Ok)
      << error;
  EXPECT_EQ(o.folder, "out");
  EXPECT_EQ(o.format, 1u);  // a folder defaults to DVD-Video
  EXPECT_EQ(o.label, "HOLIDAY");
  EXPECT_EQ(o.chapterMinutes, 5u);
  EXPECT_TRUE(o.finalize && o.quiet && !o.useIStream);
  EXPECT_EQ(o.inputs, (std::vector<std::string>{"a.mpg", "-", "b.mpg"}));

  struct FormatCase {
    const char* text;
    uint32_t code;
  } formats[] = {{"dvd-video", 1}, {"dvd-vrm", 2}, {"dvd-vr", 3}, {"vcd", 4}, {"svcd", 6},
                 {"data", 8},      {"bdav", 9},    {"bdav-dv", 10}, {"0", 0},  {"5", 5}, {"7", 7}};
  for (const FormatCase& f : formats) {
    ASSERT_EQ(ParseLine({"--drive", "d.iso", "--media", "0x4000", "--format", f.text, "x"}, o, error),
              HostOptions::Parse::Ok)
        << f.text;
    EXPECT_EQ(o.format, f.code) << f.text;
    EXPECT_EQ(o.media, 0x4000u);
  }
  ASSERT_EQ(ParseLine({"--drive", "d.iso", "--media", "16", "--mode=3", "--istream", "x"}, o, error),
            HostOptions::Parse::Ok);
  EXPECT_EQ(o.media, 16u);
  EXPECT_EQ(o.mode, 3u);
  // o last held format 7 from the loop above, so 0 also shows that a parse does not keep the
  // values of an earlier one.
  EXPECT_EQ(o.format, 0u);  // a drive defaults to the medium's choice
  EXPECT_TRUE(o.useIStream);
  // Media by the names on the discs or by code; --help lists both.
  struct MediaCase {
    const char* name;
    uint32_t code;
    const char* hex;
  } media[] = {{"cd-r", 0x2, "0x2"},      {"cd-rw", 0x4, "0x4"},    {"dvd-r", 0x10, "0x10"},
               {"dvd-rw", 0x20, "0x20"},  {"dvd-ram", 0x40, "0x40"}, {"dvd+rw", 0x80, "0x80"},
               {"dvd+r", 0x100, "0x100"}, {"bd-re", 0x4000, "0x4000"}};
  const std::string help = HostOptions::HelpText();
  for (const MediaCase& m : media) {
    for (const char* text : {m.name, m.hex}) {
      ASSERT_EQ(ParseLine({"--drive", "d.iso", "--media", text, "x"}, o, error), HostOptions::Parse::Ok) << text;
      EXPECT_EQ(o.media, m.code) << text;
    }
    // The blanks on both sides keep "dvd-r" from matching the line of "dvd-rw", and "0x4" below
    // from matching "0x40" or "0x4000".
    const size_t at = help.find(std::string(" ") + m.name + " ");
    ASSERT_NE(at, std::string::npos) << m.name << "\n" << help;
    const std::string line = help.substr(at, help.find('\n', at) - at);
    EXPECT_NE(line.find(std::string(" ") + m.hex + " "), std::string::npos) << line;
  }
  // Finalising alone takes no input.
  ASSERT_EQ(ParseLine({"--folder", "out", "--finalize"}, o, error), HostOptions::Parse::Ok) << error;
  EXPECT_TRUE(o.inputs.empty());
  EXPECT_EQ(ParseLine({"--help"}, o, error), HostOptions::Parse::Help);
  // --help wins although an unknown option follows it.
  EXPECT_EQ(ParseLine({"--folder", "x", "--help", "--bogus"}, o, error), HostOptions::Parse::Help);
}

TEST(HostOptions, RefusesBadUsageWithAReason) {
  // Several cases sit just past a limit: chapter intervals 0 and 121, format 11, and 0x100000000,
  // which is 2^32 and would wrap to 0 in a uint32_t. The reason need only be part of the message.
  struct Case {
    std::vector<const char*> args;
    const char* reason;
  } cases[] = {
      {{"a.mpg"}, "no target"},
      {{"--folder", "f", "--drive", "d", "a"}, "not both"},
      {{"--folder", "f"}, "no input"},
      {{"--folder", "f", "--format", "dvd", "a"}, "unknown format"},
      {{"--folder", "f", "--format", "11", "a"}, "unknown format"},
      {{"--folder", "f", "--chapters", "0", "a"}, "chapter interval"},
      {{"--folder", "f", "--chapters", "121", "a"}, "chapter interval"},
      {{"--folder", "f", "--chapters", "x1", "a"}, "chapter interval"},
      {{"--drive", "d", "--media", "0x", "a"}, "unknown media '0x'"},
      {{"--drive", "d", "--media", "-1", "a"}, "unknown media"},
      {{"--drive", "d", "--media", "0x100000000", "a"}, "unknown media"},
      // Codes that --help does not list would stick in the drive's side file.
      {{"--drive", "d", "--media", "0x1", "a"}, "unknown media '0x1'"},
      {{"--drive", "d", "--media", "0x400", "a"}, "unknown media"},
      {{"--drive", "d", "--media", "dvd-x", "a"}, "unknown media"},
      {{"--folder", "f", "--mode", "1", "a"}, "take no recording mode"},
      {{"--folder", "f", "--media", "0x10", "a"}, "--drive only"},
      {{"--folder", "f", "--mode", "fast", "a"}, "recording mode"},
      {{"--folder", "f", "--label"}, "needs a value"},
      {{"--folder", "f", "--finalize=yes", "a"}, "takes no value"},
      {{"--folder", "f", "--frobnicate", "a"}, "unknown option"},
      {{"--folder", "f", "-", "-"}, "once only"},
  };
  for (const Case& c : cases) {
    HostOptions o;
    std::string error;
    EXPECT_EQ(ParseLine(c.args, o, error), HostOptions::Parse::Bad) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// Plays the events to a display that prints into memory and returns the text. The display is
// closed and destroyed before fclose, which is also what makes text and size final.
std::string Shown(bool terminal, const std::vector<std::pair<uint32_t, uint32_t>>& events) {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  {
    ProgressDisplay d(f, terminal, false);
    for (auto [step, value] : events) d.OnProgress(step, value);
    d.Close();
  }
  std::fclose(f);
  std::string s(text, size);
  free(text);
  return s;
}

TEST(ProgressDisplay, BarsCountUpWhileWritingProgressCountsDown) {
  // The writing value is the remaining share: 100 first, 0 last.
  EXPECT_EQ(ProgressDisplay::PercentDone(ProgressDisplay::kWriteProgress, 100), 0);
  EXPECT_EQ(ProgressDisplay::PercentDone(ProgressDisplay::kWriteProgress, 25), 75);
  EXPECT_EQ(ProgressDisplay::PercentDone(ProgressDisplay::kWriteProgress, 0), 100);
  EXPECT_EQ(ProgressDisplay::PercentDone(ProgressDisplay::kFinalizeProgress, 40), 40);
  EXPECT_EQ(ProgressDisplay::PercentDone(ProgressDisplay::kJobDone, 0), -1);

  // Step 5 carries the remaining share, so 100, 60, 0 must print as 0%, 40%, 100%; step 13 carries
  // the finished share, so its 0 and 100 print unchanged.
  const std::vector<std::pair<uint32_t, uint32_t>> job = {
      {4, 0}, {5, 100}, {5, 60}, {5, 0}, {8, 0}, {12, 0}, {13, 0}, {13, 100}, {14, 0}, {19, 0}};
  std::string plain = Shown(false, job);
  EXPECT_NE(plain.find("writing: 0%\nwriting: 40%\nwriting: 100%\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("finalising: 0%\nfinalising: 100%\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("job done\n"), std::string::npos);
  EXPECT_EQ(plain.find('\r'), std::string::npos);

  std::string bar = Shown(true, job);
  size_t at0 = bar.find("]   0%"), at40 = bar.find("]  40%"), at100 = bar.find("] 100%");
  ASSERT_NE(at0, std::string::npos) << bar;
  ASSERT_NE(at40, std::string::npos) << bar;
  ASSERT_NE(at100, std::string::npos) << bar;
  EXPECT_LT(at0, at40);
  EXPECT_LT(at40, at100);
  EXPECT_NE(bar.find('\r'), std::string::npos);
}

// A DVD-style pack of 2048 bytes: a navigation pack when nav, else video.
std::vector<uint8_t> DvdPack(bool nav) {
  std::vector<uint8_t> p(2048, 0);
  // 0x44 marks an MPEG-2 pack header, and the last byte, 0xF8, has its low three bits at zero: no
  // stuffing, so the packets start at byte 14.
  const uint8_t header[] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
  std::memcpy(p.data(), header, sizeof header);
  // Writes a packet header: 00 00 01, the id and a big-endian length that counts the bytes after
  // these six.
  auto put = [&](size_t at, uint8_t id, uint16_t len) {
    p[at] = 0, p[at + 1] = 0, p[at + 2] = 1, p[at + 3] = id;
    p[at + 4] = uint8_t(len >> 8), p[at + 5] = uint8_t(len);
  };
  if (nav) {
    // The lengths fill the pack exactly: 14 + 6 + 18 = 0x26, 0x26 + 6 + 0x3D4 = 0x400, and 0x400 +
    // 6 + 0x3FA = 2048. The bytes set to 0 and 1 are the first after each BF header and tell the
    // two packets apart.
    put(14, 0xBB, 18);
    put(0x26, 0xBF, 0x3D4);
    p[0x2C] = 0;
    put(0x400, 0xBF, 0x3FA);
    p[0x406] = 1;
  } else {
    put(14, 0xE0, 2048 - 20);
  }
  return p;
}

// vobus pairs of a navigation pack and a video pack.
std::vector<uint8_t> DvdStream(int vobus) {
  std::vector<uint8_t> stream;
  for (int i = 0; i < vobus; ++i) {
    auto nav = DvdPack(true), video = DvdPack(false);
    stream.insert(stream.end(), nav.begin(), nav.end());
    stream.insert(stream.end(), video.begin(), video.end());
  }
  return stream;
}

TEST(InputReader, CutsProgramStreamsIntoPacksAndFlagsNavigationPacks) {
  std::vector<uint8_t> stream = DvdStream(3);
  const uint8_t end[] = {0, 0, 1, 0xB9};
  stream.insert(stream.end(), end, end + 4);
  EXPECT_EQ(InputReader::PackLength(stream.data(), stream.size(), true), 2048u);
  EXPECT_EQ(InputReader::PackLength(stream.data(), 100, false), 0u);  // needs more
  // The sixth pack starts at 5 * 2048 = 10240 and takes the 4-byte end code with it: 2048 + 4 =
  // 2052.
  EXPECT_EQ(InputReader::PackLength(stream.data() + 5 * 2048, 2052, true), 2052u);

  char path[] = "/tmp/qtx_in_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, stream.data(), stream.size()), ssize_t(stream.size()));
  close(fd);
  InputReader r;
  std::string error;
  ASSERT_TRUE(r.Open(path, error)) << error;
  EXPECT_EQ(r.GetKind(), InputReader::Kind::ProgramStream);
  EXPECT_EQ(r.Size(), stream.size());
  InputReader::Sample s;
  std::vector<std::pair<size_t, bool>> got;
  uint64_t expectOffset = 0;
  while (r.Next(s, error)) {
    EXPECT_EQ(s.offset, expectOffset);
    EXPECT_EQ(std::memcmp(s.data, stream.data() + s.offset, s.length), 0);
    expectOffset += s.length;
    got.push_back({s.length, s.sync});
  }
  // The loop stops when Next returns false; error must still be empty then, so that a failure is
  // not mistaken for the end of the file.
  EXPECT_TRUE(error.empty()) << error;
  std::vector<std::pair<size_t, bool>> want = {{2048, true}, {2048, false}, {2048, true},
                                               {2048, false}, {2048, true}, {2052, false}};
  EXPECT_EQ(got, want);
  unlink(path);
}

TEST(InputReader, TellsStreamKindsApart) {
  std::vector<uint8_t> ts(188 * 4, 0);
  for (int i = 0; i < 4; ++i) ts[188 * i] = 0x47;
  std::vector<uint8_t> m2ts(192 * 4, 0);
  for (int i = 0; i < 4; ++i) m2ts[192 * i + 4] = 0x47;
  std::vector<uint8_t> avi = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T'};
  std::vector<uint8_t> dv(160, 0);
  dv[0] = 0x1F, dv[1] = 0x07, dv[3] = 0xBF;  // header block of a 625-line frame
  dv[80] = 0x3F, dv[81] = 0x07;              // subcode block
  std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'};
  uint32_t size = 0;
  EXPECT_EQ(InputReader::Detect(ts.data(), ts.size(), &size), InputReader::Kind::TransportStream);
  EXPECT_EQ(size, 188u);
  EXPECT_EQ(InputReader::Detect(m2ts.data(), m2ts.size(), &size), InputReader::Kind::TransportStream);
  EXPECT_EQ(size, 192u);
  EXPECT_EQ(InputReader::Detect(avi.data(), avi.size(), &size), InputReader::Kind::Avi);
  EXPECT_EQ(InputReader::Detect(dv.data(), dv.size(), &size), InputReader::Kind::Dv);
  // A 625-line DV frame has 12 sequences of 150 blocks of 80 bytes, 144000 in all; the first two
  // blocks are enough to tell the size.
  EXPECT_EQ(size, 144000u);
  EXPECT_EQ(InputReader::Detect(text.data(), text.size(), &size), InputReader::Kind::Unknown);
  // An H.264 stream whose 81st byte happens to look like a DV subcode block.
  std::vector<uint8_t> avc(200, 0x55);
  const uint8_t sps[] = {0, 0, 0, 1, 0x67, 0xF4, 0, 0x0D};
  std::memcpy(avc.data(), sps, sizeof sps);
  // 0x33 has the same top three bits, 001, as the 0x3F of the real subcode block above, so the
  // kind must not rest on that byte alone.
  avc[80] = 0x33, avc[81] = 0x30, avc[82] = 0x39;
  EXPECT_EQ(InputReader::Detect(avc.data(), avc.size(), &size), InputReader::Kind::H264);
  const uint8_t aud[] = {0, 0, 1, 0x09, 0xF0};
  EXPECT_EQ(InputReader::Detect(aud, sizeof aud, &size), InputReader::Kind::H264);
  const uint8_t mpv[] = {0, 0, 1, 0xB3, 0x2D, 0x01, 0xE0, 0x24};
  EXPECT_EQ(InputReader::Detect(mpv, sizeof mpv, &size), InputReader::Kind::MpegVideo);
}

// A transport stream cut out of a longer one begins inside a packet: the
// rest of that packet is dropped and told, the whole packets are the stream.
TEST(InputReader, ATransportStreamCutInsideAPacketStartsAtItsFirstWholeOne) {
  for (const size_t size : {size_t(188), size_t(192)}) {
    for (const size_t lead : {size_t(1), size_t(100), size - 1}) {
      std::vector<uint8_t> bytes(lead + 8 * size, 0x11);
      // The sync byte opens a 188-byte packet but stands 4 bytes into a 192-byte one: with size
      // 192 and lead 100 the first is at 104, while the packet, and so the sample, begins at 100.
      for (size_t i = 0; i < 8; ++i) bytes[lead + i * size + (size - 188)] = 0x47;
      InputReader reader;
      reader.OpenMemory(bytes.data(), bytes.size(), "cut.ts");
      EXPECT_EQ(reader.GetKind(), InputReader::Kind::TransportStream) << size << " " << lead;
      InputReader::Sample s;
      std::string error;
      ASSERT_TRUE(reader.Next(s, error));
      EXPECT_EQ(s.offset, lead);
      EXPECT_EQ(s.length, 8 * size);
      const auto dropped = reader.TakeDropped();
      ASSERT_EQ(dropped.size(), 1u);
      EXPECT_EQ(dropped[0].offset, 0u);
      EXPECT_EQ(dropped[0].length, lead);
    }
  }
  // Four packets' worth of sync bytes is not yet a stream.
  std::vector<uint8_t> few(50 + 4 * 188, 0x11);
  // The sync bytes are at 50, 238, 426 and 614. Four are enough for Detect when the data starts
  // with a packet, as in TellsStreamKindsApart, but not behind 50 stray bytes.
  for (size_t i = 0; i < 4; ++i) few[50 + i * 188] = 0x47;
  InputReader reader;
  reader.OpenMemory(few.data(), few.size(), "few");
  EXPECT_EQ(reader.GetKind(), InputReader::Kind::Unknown);
}

// The picture standard the Video CD formats follow, from the first sequence
// header: its frame-rate code.
TEST(InputReader, TellsThePictureStandardFromTheSequenceHeader) {
  // The low four bits are the frame-rate code: 3 is 25 frames a second and gives 1; 1, 4 and 5 are
  // 23.976, 29.97 and 30 and give 0; 8 is 60 and gives -1.
  const std::pair<uint8_t, int> cases[] = {{0x13, 1}, {0x14, 0}, {0x11, 0}, {0x15, 0}, {0x18, -1}};
  for (const auto& [rateByte, standard] : cases) {
    std::vector<uint8_t> ps(3000, 0);
    const uint8_t pack[] = {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x91};
    std::memcpy(ps.data(), pack, sizeof pack);
    // The picture is 0x160 by 0x120, that is 352 by 288, in each case, so the answer must come
    // from the rate and not from the height. At 2400 the header lies far behind the pack header
    // and has to be searched for.
    const uint8_t seq[] = {0, 0, 1, 0xB3, 0x16, 0x01, 0x20, rateByte};
    std::memcpy(ps.data() + 2400, seq, sizeof seq);
    InputReader reader;
    reader.OpenMemory(ps.data(), ps.size(), "x.mpg");
    EXPECT_EQ(reader.VideoStandard(), standard) << int(rateByte);
  }
}

// The samples and the dropped stretches of a DVD program stream, cut into
// whole packs, from memory and from a read function that hands chunk bytes
// at a time (a pipe): both must give the same.
struct CutResult {
  std::vector<std::pair<uint64_t, size_t>> samples;  // offset, length
  std::vector<std::pair<uint64_t, uint64_t>> dropped;
  std::vector<std::string> why;
  bool operator==(const CutResult& o) const { return samples == o.samples && dropped == o.dropped; }
};

CutResult CutPacks(const std::vector<uint8_t>& in, size_t chunk) {
  InputReader r;
  std::string error;
  size_t at = 0;
  if (chunk == 0) {
    r.OpenMemory(in.data(), in.size(), "memory");
  } else {
    EXPECT_TRUE(r.OpenReader(
        [&](uint8_t* to, size_t max) -> long {
          // Hands over the smallest of what is wanted, the chunk and what is left; once all is
          // read that is 0, which ends the input.
          const size_t n = std::min({max, chunk, in.size() - at});
          std::memcpy(to, in.data() + at, n);
          at += n;
          return long(n);
        },
        "pipe", error));
  }
  r.SetWholePacks(2048);
  CutResult out;
  InputReader::Sample s;
  while (r.Next(s, error)) {
    if (s.padding) {
      // A padding sample shares only its first 13 bytes with the input: the next byte may have its
      // stuffing bits cleared, and from 14 on a packet with id 0xBE replaces the contents.
      EXPECT_EQ(std::memcmp(s.data, in.data() + s.offset, 13), 0);
      EXPECT_EQ(s.data[14 + 3], 0xBE);
    } else {
      EXPECT_EQ(std::memcmp(s.data, in.data() + s.offset, s.length), 0);
    }
    out.samples.push_back({s.offset, s.length});
  }
  EXPECT_TRUE(error.empty()) << error;
  for (const InputReader::Dropped& d : r.TakeDropped()) {
    out.dropped.push_back({d.offset, d.length});
    out.why.push_back(d.why);
  }
  return out;
}

TEST(InputReader, DvdStreamsAreCutIntoWholePacksAndDamageIsDropped) {
  const std::vector<uint8_t> stream = DvdStream(4);
  auto packs = [](std::vector<size_t> at) {
    std::vector<std::pair<uint64_t, size_t>> v;
    for (size_t a : at) v.push_back({a, 2048});
    return v;
  };
  const std::vector<uint8_t> junk = {0x12, 0x00, 0x00, 0x01, 0xE0, 0x00, 0x00};
  struct Case {
    const char* what;
    std::vector<uint8_t> in;
    std::vector<std::pair<uint64_t, size_t>> samples;
    std::vector<std::pair<uint64_t, uint64_t>> dropped;
  };
  std::vector<Case> cases;
  cases.push_back({"whole", stream, packs({0, 2048, 4096, 6144, 8192, 10240, 12288, 14336}), {}});
  cases.push_back({"cut at 2049 bytes", {stream.begin(), stream.begin() + 2049}, packs({0}), {{2048, 1}}});
  cases.push_back({"one byte short of its end",
                   {stream.begin(), stream.end() - 1},
                   packs({0, 2048, 4096, 6144, 8192, 10240, 12288}),
                   {{14336, 2047}}});
  {
    // The last 100 bytes of the third pack are lost.
    std::vector<uint8_t> v(stream);
    // The third pack starts at 4096 and keeps 2048 - 100 = 1948 bytes, so the fourth starts at
    // 6044. The pack is listed twice: as a full 2048-byte padding sample at 4096 and as 1948
    // dropped bytes.
    v.erase(v.begin() + 3 * 2048 - 100, v.begin() + 3 * 2048);
    // Its sector stays, as padding.
    cases.push_back({"bytes dropped", v, packs({0, 2048, 4096, 6044, 8092, 10140, 12188, 14236}), {{4096, 1948}}});
  }
  {
    // The first 100 bytes of the third pack are lost: no pack header.
    std::vector<uint8_t> v(stream);
    // As many bytes go missing as above, but the header is among them, which leaves nothing to
    // build a padding pack on, so no sample appears at 4096.
    v.erase(v.begin() + 2 * 2048, v.begin() + 2 * 2048 + 100);
    cases.push_back({"pack header lost", v, packs({0, 2048, 6044, 8092, 10140, 12188, 14236}), {{4096, 1948}}});
  }
  {
    std::vector<uint8_t> v(stream);
    // junk holds a start code of its own, 00 00 01 E0, yet only a pack header may end the dropped
    // stretch: 4096 + 7 = 4103.
    v.insert(v.begin() + 2 * 2048, junk.begin(), junk.end());
    cases.push_back({"bytes inserted", v, packs({0, 2048, 4103, 6151, 8199, 10247, 12295, 14343}), {{4096, 7}}});
  }
  {
    // Two streams spliced mid-pack, the second ending with an end code.
    std::vector<uint8_t> v(stream.begin(), stream.begin() + 3000);
    // The first stream breaks off 3000 - 2048 = 952 bytes into its second pack, and that piece is
    // dropped without padding. The end code at 7096 is neither part of a sample nor counted as
    // dropped.
    v.insert(v.end(), stream.begin(), stream.begin() + 4096);
    const uint8_t end[] = {0, 0, 1, 0xB9};
    v.insert(v.end(), end, end + 4);
    cases.push_back({"spliced", v, packs({0, 2048, 3000, 5048}), {{2048, 952}}});
  }
  for (const Case& c : cases) {
    const CutResult mapped = CutPacks(c.in, 0);
    EXPECT_EQ(mapped.samples, c.samples) << c.what;
    EXPECT_EQ(mapped.dropped, c.dropped) << c.what;
    // Reads of 1 and 7 bytes split the pack headers, 2048 lines up with undamaged packs and 5000
    // can bring more than two at once. None of them may change the cuts.
    for (size_t chunk : {1, 7, 2048, 5000}) EXPECT_TRUE(CutPacks(c.in, chunk) == mapped) << c.what << chunk;
  }
}

TEST(InputReader, OnlyTheWholeNavigationPackLayoutIsASyncSample) {
  // Each case changes one byte of a navigation pack: the length at 19 goes from 18 to 0x3E, for
  // example, or byte 13 from 0xF8 to 0xF9, which announces a stuffing byte where the system header
  // starts.
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  } cases[] = {{"system header length", 19, 0x3E}, {"PCI length", 0x2B, 0xD5},
               {"PCI sub-stream", 0x2C, 0x01},     {"DSI length", 0x405, 0xFB},
               {"DSI sub-stream", 0x406, 0x00},    {"pack stuffing", 13, 0xF9}};
  const std::vector<uint8_t> nav = DvdPack(true);
  EXPECT_TRUE(InputReader::IsNavPack(nav.data(), nav.size()));
  for (const Case& c : cases) {
    std::vector<uint8_t> p(nav);
    p[c.at] = c.value;
    EXPECT_FALSE(InputReader::IsNavPack(p.data(), p.size())) << c.what;
  }
}

}  // namespace
