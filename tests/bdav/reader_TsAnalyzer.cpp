// The analyser's source packets as ffprobe and ffmpeg read them.
#include <gtest/gtest.h>

#include <sstream>
#include <utility>

#include "BdavTestSupport.h"
#include "bdav/TsAnalyzer.h"
#include "support/ScratchFolder.h"

using namespace bdavtest;

namespace {

using EntryPoints = std::vector<std::pair<uint64_t, uint64_t>>;  // (PTS, source packet number)

// Runs a whole file through one analyser and returns the source packets it keeps, with the entry
// points in stream order. The input must be a whole number of packets; if no packet size is
// recognised, the result is empty, which the caller asserts against.
std::vector<uint8_t> Analyse(const std::vector<uint8_t>& in, EntryPoints* entries) {
  std::vector<uint8_t> out;
  size_t unit = TsAnalyzer::PacketSizeOf(in.data(), in.size());
  if (!unit) return out;
  TsAnalyzer a;
  uint8_t sp[192];
  for (size_t i = 0; i < in.size(); i += unit) {
    // The transport packet is the last 188 bytes of each unit: offset 0 for units of 188, offset 4
    // for units of 192, which skips the header. A refused packet adds nothing to the output and is
    // not asked for an entry point.
    if (!a.ProcessPacket(in.data() + i + unit - 188, sp, true)) continue;
    uint64_t pts;
    uint32_t spn;
    uint8_t flag;
    if (a.GetEntryPoint(&pts, &spn, &flag)) entries->emplace_back(pts, spn);
    out.insert(out.end(), sp, sp + 192);
  }
  return out;
}

}  // namespace

TEST(TsAnalyzerReader, FfprobeReadsTheSourcePackets) {
  ScratchFolder dir("bdav-ts");
  // The same expectations hold for all three inputs, so the one with two programs must also come
  // out with a single program of two streams.
  for (const char* name : {"ts_mpeg2_mp2.ts", "ts_mpeg2_mp2.m2ts", "ts_two_programs.ts"}) {
    EntryPoints entries;
    std::vector<uint8_t> out = Analyse(ReadAll(Fixture(name)), &entries);
    ASSERT_FALSE(out.empty()) << name;
    std::string path = dir.Path("out.m2ts");
    ASSERT_TRUE(WriteAll(path, out));

    // The flat output can list streams a second time outside the program; the last grep drops
    // those lines.
    EXPECT_EQ(RunTool("ffprobe -v error -show_programs -show_entries stream=codec_name -of flat " + path +
                      " | grep -E 'program_num|nb_streams|codec_name' | grep -v '^streams'"),
              "programs.program.0.program_num=1\nprograms.program.0.nb_streams=2\n"
              "programs.program.0.streams.stream.0.codec_name=\"mpeg2video\"\n"
              "programs.program.0.streams.stream.1.codec_name=\"mp2\"\n")
        << name;
    EXPECT_EQ(RunTool("ffmpeg -nostdin -v error -xerror -i " + path + " -f null -"), "") << name;

    // ffprobe's keyframes: PTS and the source packet that holds their start
    std::istringstream keys(
        RunTool("ffprobe -v error -select_streams v -show_entries packet=pts,pos,flags -of csv=p=0 " + path));
    // ffprobe gives byte offsets, and dividing by 192 turns them into packet numbers: 1920 becomes
    // 10. Packets without the K flag are left out.
    EntryPoints expected;
    std::string line;
    while (std::getline(keys, line)) {
      uint64_t pts, pos;
      char flags[8] = {};
      if (std::sscanf(line.c_str(), "%lu,%lu,%7s", &pts, &pos, flags) == 3 && flags[0] == 'K')
        expected.emplace_back(pts, pos / 192);
    }
    // Without this check, two empty lists would compare as equal.
    EXPECT_FALSE(expected.empty()) << name;
    EXPECT_EQ(entries, expected) << name;
  }
}
