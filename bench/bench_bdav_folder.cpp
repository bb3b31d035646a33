// Records a large transport stream into a BDAV folder on tmpfs through the
// folder writer (256-packet samples, as a host hands them), beside cp of the
// same file and ffmpeg's own M2TS remux to the same place. The stream is the
// committed MPEG-2 fixture repeated; QTX_BENCH_BYTES sets its size (default
// 400 MB), QTX_BENCH_DIR the tmpfs folder (default /dev/shm).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bdav/BdavFolderWriter.h"
#include "platform/ComBase.h"

namespace {

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

const std::string& Dir() {
  static const std::string d = Env("QTX_BENCH_DIR", "/dev/shm") + "/qtx-bench-bdav";
  return d;
}

// The input stream in memory and on tmpfs, made once.
const std::vector<uint8_t>& Input() {
  static std::vector<uint8_t> data = [] {
    std::ifstream f(std::string(QTX_FIXTURES_DIR) + "/ts_mpeg2_mp2.ts", std::ios::binary);
    std::vector<uint8_t> one((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t want = size_t(std::strtoull(Env("QTX_BENCH_BYTES", "400000000").c_str(), nullptr, 10));
    std::vector<uint8_t> all;
    all.reserve(want + one.size());
    while (!one.empty() && all.size() < want) all.insert(all.end(), one.begin(), one.end());
    std::system(("rm -rf '" + Dir() + "' && mkdir -p '" + Dir() + "'").c_str());
    std::ofstream out(Dir() + "/in.ts", std::ios::binary);
    out.write(reinterpret_cast<const char*>(all.data()), std::streamsize(all.size()));
    return all;
  }();
  return data;
}

template <class Run>
void Timed(benchmark::State& state, Run run) {
  const std::vector<uint8_t>& in = Input();
  for (auto _ : state) {
    std::system(("rm -rf '" + Dir() + "/out' && mkdir -p '" + Dir() + "/out'").c_str());
    auto t0 = std::chrono::steady_clock::now();
    if (!run()) state.SkipWithError("run failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_BdavFolderWriter(benchmark::State& state) {
  Timed(state, [] {
    const std::vector<uint8_t>& in = Input();
    BdavFolderWriter w;
    BStr t(AnsiToWide((Dir() + "/out").c_str()).c_str());
    if (w.Open(t.Get(), nullptr, 0, 9) != S_OK) return false;
    const size_t sample = 256 * 188;
    for (size_t i = 0; i < in.size(); i += sample)
      if (w.Write(in.data() + i, uint32_t(std::min(sample, in.size() - i)), 0) != S_OK) return false;
    return w.Close() == S_OK;
  });
}

void BM_Cp(benchmark::State& state) {
  Timed(state, [] { return std::system(("cp '" + Dir() + "/in.ts' '" + Dir() + "/out/copy.ts'").c_str()) == 0; });
}

void BM_FfmpegM2ts(benchmark::State& state) {
  Timed(state, [] {
    return std::system(("ffmpeg -nostdin -v error -y -i '" + Dir() + "/in.ts' -map 0 -c copy -f mpegts "
                        "-mpegts_m2ts_mode 1 '" + Dir() + "/out/ff.m2ts'")
                           .c_str()) == 0;
  });
}

}  // namespace

BENCHMARK(BM_BdavFolderWriter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Cp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FfmpegM2ts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
