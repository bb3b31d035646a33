// Records a large DVD program stream through discwrite into a DVD-Video
// folder on tmpfs and compares the rate with cp of the same file to the
// same place. The stream is the committed NTSC fixture repeated with
// continuous times (SCR, PTS, DTS and the navigation-pack times advance by
// the fixture's length each round). QTX_BENCH_BYTES sets its size (default
// 1 GiB), QTX_BENCH_DIR the tmpfs folder (default /dev/shm), QTX_DISCWRITE
// the program (default: the one built beside this benchmark).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mpeg/PsPrimitives.h"
#include "platform/ByteOrder.h"

namespace {

constexpr size_t kPack = 2048;
std::string g_discwrite;

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

bool IsNavPack(const uint8_t* p) {
  return p[0x26] == 0 && p[0x27] == 0 && p[0x28] == 1 && p[0x29] == 0xBF && p[0x400] == 0 &&
         p[0x403] == 0xBF;
}

void AddToTimeStamp(uint8_t* p, uint64_t delta) {
  uint64_t v = 0;
  ReadTimeStamp(p, &v);
  const uint8_t prefix = p[0] & 0xF0;
  WriteTimeStamp(p, (v + delta) & ((uint64_t(1) << 33) - 1));
  p[0] = uint8_t((p[0] & 0x0F) | prefix);
}

// One round of the fixture moved by delta ticks and by lbnBase packs.
void Restamp(std::vector<uint8_t>& s, uint64_t delta, uint32_t lbnBase) {
  for (size_t at = 0; at + kPack <= s.size(); at += kPack) {
    uint8_t* p = &s[at];
    uint64_t base = 0, ext = 0;
    ReadPackScr(p + 4, &base, &ext);
    WritePackScr(p + 4, base + delta, ext);
    if (IsNavPack(p)) {
      for (size_t f : {size_t(0x39), size_t(0x3D), size_t(0x41)})
        if (bytes::GetBe32(p + f)) bytes::PutBe32(p + f, uint32_t(bytes::GetBe32(p + f) + delta));
      bytes::PutBe32(p + 0x407, uint32_t(bytes::GetBe32(p + 0x407) + delta));
      bytes::PutBe32(p + 0x2D, bytes::GetBe32(p + 0x2D) + lbnBase);
      bytes::PutBe32(p + 0x40B, bytes::GetBe32(p + 0x40B) + lbnBase);
      continue;
    }
    // The PES packet after the pack header: its PTS and DTS.
    uint8_t* pes = p + 14 + (p[13] & 7);
    if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || pes[3] < 0xBD || (pes[6] & 0xC0) != 0x80) continue;
    const uint8_t flags = pes[7] >> 6;
    if (flags & 2) AddToTimeStamp(pes + 9, delta);
    if (flags == 3) AddToTimeStamp(pes + 14, delta);
  }
}

// Writes the long stream once; answers its size.
uint64_t MakeStream(const std::string& path, uint64_t want) {
  std::ifstream in(std::string(QTX_FIXTURES_DIR) + "/dvd_ntsc_ac3.mpg", std::ios::binary);
  const std::vector<uint8_t> fixture(std::istreambuf_iterator<char>(in), {});
  if (fixture.empty()) return 0;
  // The fixture's length: from the first VOBU's start to the last one's end.
  uint32_t first = 0, last = 0;
  bool seen = false;
  for (size_t at = 0; at + kPack <= fixture.size(); at += kPack) {
    if (!IsNavPack(&fixture[at])) continue;
    if (!seen) first = bytes::GetBe32(&fixture[at + 0x39]);
    last = bytes::GetBe32(&fixture[at + 0x3D]);
    seen = true;
  }
  const uint64_t duration = last - first;
  const uint32_t packs = uint32_t(fixture.size() / kPack);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return 0;
  uint64_t written = 0;
  std::vector<uint8_t> round;
  for (uint64_t n = 0; written < want; ++n) {
    round = fixture;
    Restamp(round, n * duration, uint32_t(n) * packs);
    if (std::fwrite(round.data(), 1, round.size(), out) != round.size()) break;
    written += round.size();
  }
  std::fclose(out);
  return written;
}

double Timed(const std::string& cmd) {
  auto t0 = std::chrono::steady_clock::now();
  int st = std::system(cmd.c_str());
  auto t1 = std::chrono::steady_clock::now();
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return -1;
  return std::chrono::duration<double>(t1 - t0).count();
}

void BM_FolderRecordVersusCopy(benchmark::State& state) {
  const std::string dir = Env("QTX_BENCH_DIR", "/dev/shm") + "/qtx_bench_" + std::to_string(::getpid());
  const uint64_t want = std::strtoull(Env("QTX_BENCH_BYTES", "1073741824").c_str(), nullptr, 0);
  std::system(("mkdir -p '" + dir + "'").c_str());
  const std::string input = dir + "/input.mpg";
  const uint64_t size = MakeStream(input, want);
  if (size == 0) {
    state.SkipWithError("cannot make the input stream");
    return;
  }
  double record = 0, copy = 0;
  for (auto _ : state) {
    std::system(("rm -rf '" + dir + "/out' '" + dir + "/copy.mpg'").c_str());
    const double r = Timed("'" + g_discwrite + "' --quiet --folder '" + dir + "/out' '" + input + "'");
    const double c = Timed("cp '" + input + "' '" + dir + "/copy.mpg'");
    if (r < 0 || c < 0) {
      state.SkipWithError("discwrite or cp failed");
      break;
    }
    record += r;
    copy += c;
    state.SetIterationTime(r);
  }
  const double mb = double(size) / 1e6 * double(state.iterations());
  state.counters["stream_MB"] = double(size) / 1e6;
  state.counters["discwrite_MBps"] = record > 0 ? mb / record : 0;
  state.counters["cp_MBps"] = copy > 0 ? mb / copy : 0;
  state.counters["cp_over_discwrite"] = record > 0 && copy > 0 ? record / copy : 0;
  // QTX_BENCH_KEEP=1 keeps the stream and the recorded folder for a look.
  if (Env("QTX_BENCH_KEEP", "").empty()) std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_FolderRecordVersusCopy)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // discwrite is built beside the benchmarks: <build>/tools/discwrite/discwrite.
  std::string self = argv[0];
  size_t slash = self.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
  g_discwrite = Env("QTX_DISCWRITE", (dir + "/../tools/discwrite/discwrite").c_str());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
