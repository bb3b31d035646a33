// The program-stream parser and the elementary-stream probes against what
// ffprobe and ffmpeg's trace_headers read from the same fixtures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "mpeg/AudioProbe.h"
#include "mpeg/AvcProbe.h"
#include "mpeg/NewPictureDetector.h"
#include "mpeg/PsPesPacket.h"
#include "mpeg/VideoProbe.h"
#include "PsFixtureWalk.h"

namespace {

// Gives back what the command writes to stdout. Its exit status is dropped and a failed popen
// yields an empty string, so callers must check that the text holds what they need. Output on
// stderr arrives only if the command itself redirects it.
std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::string FixturePath(const std::string& name) {
  return std::string(QTX_FIXTURES_DIR) + "/" + name;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The values of one syntax element in ffmpeg's trace_headers output, in order.
std::vector<long> TraceValues(const std::string& trace, const std::string& element) {
  std::vector<long> values;
  // Lines are taken in trace order, so the values line up with the order in which a test meets the
  // same elements in the stream.
  for (const std::string& l : Lines(trace)) {
    std::istringstream in(l);
    std::string tag, at, name;
    in >> tag >> at >> at >> name;  // "[trace_headers" "@" "0x..]" offset name
    // With the prefix split into three words the fourth word is the offset, so this first attempt
    // fails and the second one reads the name as the fifth word. The first attempt fits a line
    // with one word less before the name.
    if (name != element) {
      std::istringstream again(l);
      again >> tag >> at >> at >> at >> name;
      if (name != element) continue;
    }
    // The value stands after the last equals sign; a matching line without one adds nothing.
    size_t eq = l.rfind("= ");
    if (eq != std::string::npos) values.push_back(std::strtol(l.c_str() + eq + 2, nullptr, 10));
  }
  return values;
}

const char* const kProgramStreams[] = {"dvd_ntsc_ac3.mpg", "dvd_ntsc_mp2.mpg", "dvd_ntsc_lpcm.mpg",
                                       "dvd_pal_ac3.mpg",  "dvd_pal_mp2.mpg",  "dvd_pal_lpcm.mpg",
                                       "vcd_ntsc.mpg",     "vcd_pal.mpg",      "svcd_ntsc.mpg"};

// Maps each stamped packet's byte offset to its time stamps, once from our parser and once from
// ffprobe, and compares the whole maps. A missed packet, a wrong offset and a wrong stamp
// therefore all fail.
TEST(PsReader, TimeStampsEqualFfprobes) {
  for (const char* name : kProgramStreams) {
    std::vector<uint8_t> data = ReadFixture(name);
    ASSERT_FALSE(data.empty()) << name;
    // Packet start -> (PTS, DTS) of every stamped packet; ffmpeg gives a
    // packet with a lone PTS that PTS as its DTS.
    std::map<long, std::pair<long, long>> ours, theirs;
    ASSERT_TRUE(WalkPacks(data, [&](size_t at, int, const PsPack& pack) {
      size_t offset = at + pack.firstPacketOffset;
      pack.packets.ForEach([&](PsObject* o) {
        auto* p = static_cast<PsPesPacket*>(o);
        int flags = p->PtsDtsFlags();
        // 2 means a PTS alone, 3 a PTS and a DTS.
        if (flags >= 2) ours[long(offset)] = {long(p->pts), long(flags == 3 ? p->dts : p->pts)};
        // packetLength counts from behind the 4-byte start code and the 2-byte length field.
        // Unstamped packets must advance the offset too, or all later keys in the pack would be
        // wrong.
        offset += size_t(p->packetLength) + 6;
      });
    })) << name;
    // nofillin and noparse keep ffprobe from computing missing stamps and from regrouping the data
    // into frames. Packets without stamps print N/A, fail the sscanf below and stay out of the
    // map.
    std::string csv = RunCommand("ffprobe -v error -fflags +nofillin+noparse -show_entries "
                          "packet=pts,dts,pos -of csv=p=0 '" + FixturePath(name) + "'");
    for (const std::string& l : Lines(csv)) {
      long pts = 0, dts = 0, pos = 0;
      if (std::sscanf(l.c_str(), "%ld,%ld,%ld", &pts, &dts, &pos) == 3) theirs[pos] = {pts, dts};
    }
    // Guards against an ffprobe that did not run or printed next to nothing.
    EXPECT_GT(theirs.size(), 50u) << name;
    EXPECT_EQ(ours, theirs) << name;
  }
}

// Walks the start codes of the video stream, collects GOP and picture fields with the probes, and
// expects the same sequences from ffmpeg's trace of the same file.
TEST(PsReader, VideoProbesAgreeWithTraceHeaders) {
  for (const char* name : {"dvd_ntsc_ac3.mpg", "dvd_pal_mp2.mpg", "svcd_ntsc.mpg"}) {
    std::vector<uint8_t> es = ElementaryStream(ReadFixture(name), 0xE0);
    ASSERT_FALSE(es.empty()) << name;
    const uint8_t* end = es.data() + es.size();
    std::vector<long> timeCodes, closed, types;
    int intraPictures = 0;
    for (const uint8_t* p = es.data(); (p = FindStartCode(p, end)) != nullptr; p += 4) {
      if (p[3] == 0xB8) {
        GopTimeCode tc;
        ASSERT_EQ(ReadGopTimeCode(p, end, &tc), 1);
        // Rebuilds the 25-bit time_code field that the trace prints as one number, with the marker
        // bit at bit 12. For 01:02:03, picture 4, without drop frame: 524288 + 16384 + 4096 + 192
        // + 4 = 544964.
        timeCodes.push_back(long(tc.dropFrame) << 24 | long(tc.hours) << 19 | long(tc.minutes) << 13 |
                            1L << 12 | long(tc.seconds) << 6 | tc.pictures);
        closed.push_back(IsClosedGop(p, end) ? 1 : 0);
      } else if (p[3] == 0x00) {
        types.push_back(FirstPictureType(p, end));
        if (types.back() == 1) ++intraPictures;
      }
    }
    // ffmpeg logs the trace on stderr, so it is redirected for RunCommand to see it.
    std::string trace = RunCommand("ffmpeg -hide_banner -nostdin -i '" + FixturePath(name) +
                            "' -map 0:v -c copy -bsf:v trace_headers -f null - 2>&1");
    EXPECT_EQ(types, TraceValues(trace, "picture_coding_type")) << name;
    EXPECT_EQ(timeCodes, TraceValues(trace, "time_code")) << name;
    EXPECT_EQ(closed, TraceValues(trace, "closed_gop")) << name;
    EXPECT_EQ(CountPictures(es.data(), end), int(types.size())) << name;
    EXPECT_EQ(HasIntraPicture(es.data(), end), intraPictures > 0 ? 1 : 0);
  }
}

// Compares rate, bit rate and layer read from the first MPEG audio stream (id 0xC0) with ffprobe's
// view of the first audio stream.
TEST(PsReader, MpegAudioRatesAgreeWithFfprobe) {
  for (const char* name : {"dvd_ntsc_mp2.mpg", "dvd_pal_mp2.mpg", "vcd_ntsc.mpg", "svcd_ntsc.mpg"}) {
    std::vector<uint8_t> es = ElementaryStream(ReadFixture(name), 0xC0);
    ASSERT_FALSE(es.empty()) << name;
    int rate = 0, bits = 0, layer = 0, mode = 0;
    ASSERT_EQ(ReadMpegAudioRates(es.data(), es.data() + es.size(), &rate, &bits), 1) << name;
    ASSERT_EQ(ReadMpegAudioLayer(es.data(), es.data() + es.size(), &layer, &mode), 1) << name;
    std::string probe = RunCommand("ffprobe -v error -select_streams a:0 -show_entries "
                            "stream=codec_name,sample_rate,bit_rate -of csv=p=0 '" +
                            FixturePath(name) + "'");
    char codec[32] = "";
    int theirRate = 0, theirBits = 0;
    // All three fields must convert: a missing tool or a bit rate of N/A stops the test here. The
    // width 31 leaves room for the terminating zero in codec.
    ASSERT_EQ(std::sscanf(probe.c_str(), "%31[^,],%d,%d", codec, &theirRate, &theirBits), 3) << probe;
    EXPECT_STREQ(codec, "mp2") << name;
    EXPECT_EQ(layer, 2) << name;
    EXPECT_EQ(rate, theirRate) << name;
    EXPECT_EQ(bits, theirBits) << name;
  }
}

// The H.264 elementary stream of the transport-stream fixture, as ffmpeg
// copies it out.
std::vector<uint8_t> AvcElementaryStream(std::string* path) {
  // mkdtemp writes the unique name into this array, so it must be writable. If it fails, the empty
  // result stops the caller's test; otherwise the caller has to remove the file and its folder.
  char dir[] = "/tmp/qtx_avc_XXXXXX";
  if (!mkdtemp(dir)) return {};
  *path = std::string(dir) + "/video.h264";
  RunCommand("ffmpeg -v error -nostdin -y -i '" + FixturePath("ts_h264_ac3.ts") +
      "' -map 0:v -c copy -f h264 '" + *path + "'");
  std::vector<uint8_t> es;
  if (FILE* f = std::fopen(path->c_str(), "rb")) {
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) es.insert(es.end(), chunk, chunk + n);
    std::fclose(f);
  }
  return es;
}

TEST(AvcReader, SizeProfileAndNewPicturesAgreeWithFfmpeg) {
  std::string path;
  std::vector<uint8_t> es = AvcElementaryStream(&path);
  ASSERT_FALSE(es.empty());
  const uint8_t* begin = es.data();
  const uint8_t* end = begin + es.size();

  std::string trace = RunCommand("ffmpeg -hide_banner -nostdin -i '" + path +
                          "' -c copy -bsf:v trace_headers -f null - 2>&1");
  std::vector<long> widths = TraceValues(trace, "pic_width_in_mbs_minus1");
  std::vector<long> heights = TraceValues(trace, "pic_height_in_map_units_minus1");
  std::vector<long> frameMbsOnly = TraceValues(trace, "frame_mbs_only_flag");
  std::vector<long> profiles = TraceValues(trace, "profile_idc");
  ASSERT_FALSE(widths.empty());
  ASSERT_FALSE(heights.empty());
  ASSERT_FALSE(frameMbsOnly.empty());
  ASSERT_FALSE(profiles.empty());
  int w = 0, h = 0, code = -1;
  ASSERT_EQ(GetAvcPictureSize(begin, end, &w, &h), 1);
  EXPECT_EQ(w, (widths[0] + 1) * 16);
  // With frame_mbs_only_flag at 0 the map units count rows of a field, so the height doubles; with
  // 1 the factor is 1.
  EXPECT_EQ(h, (heights[0] + 1) * (2 - frameMbsOnly[0]) * 16);
  EXPECT_EQ(profiles[0], 100);
  EXPECT_EQ(GetAvcProfileCode(begin, end, &code), 4);
  double rate = 0;
  ASSERT_EQ(GetAvcFrameRate(begin, end, &rate), 1);
  EXPECT_NEAR(rate, 30000.0 / 1001, 0.01);

  // Unit by unit as the probe finds units (a start code with a NAL start
  // byte: access unit delimiters and SEI ride with the unit before them),
  // each range reaching past the next start code; one after the last unit
  // lets its slice count too.
  std::vector<uint8_t> stream = es;
  // 0x01 passes as a NAL start byte, so this makes a start behind the last real unit.
  stream.insert(stream.end(), {0, 0, 0, 1, 0x01, 0x80});
  std::vector<const uint8_t*> starts;
  const uint8_t* s = stream.data();
  const uint8_t* e = s + stream.size();
  for (const uint8_t* p = s; (p = FindNalStart(p, size_t(e - p))) != nullptr; p += 3)
    starts.push_back(p);
  // The detector is a shared instance that remembers earlier units; without a reset, another
  // test's slices would take part in the first comparison.
  NewPictureDetector::Instance().Reset();
  int newPictures = 0;
  // The 4 extra bytes cover the next unit's 00 00 01 and its header byte, which the probe needs to
  // see where this unit ends.
  for (size_t i = 0; i + 1 < starts.size(); ++i)
    newPictures += DetectNewPicture(starts[i], std::min(e, starts[i + 1] + 4));
  NewPictureDetector::Instance().Reset();

  std::string frames = RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                           "stream=nb_read_frames -of csv=p=0 '" + path + "'");
  int count = std::atoi(frames.c_str());
  EXPECT_EQ(count, 90);
  // The first picture has no predecessor to differ from and is not reported, so 90 frames give 89.
  EXPECT_EQ(newPictures, count - 1);
  // The file goes first, because rmdir removes only an empty folder.
  std::remove(path.c_str());
  rmdir(path.substr(0, path.rfind('/')).c_str());
}

}  // namespace
