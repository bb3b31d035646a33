// PsPack::Parse over every 2048-byte pack of a DVD fixture: packs per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mpeg/PsPack.h"

namespace {

std::vector<uint8_t> LoadFixture(const char* name) {
  std::vector<uint8_t> data;
  // Adjacent string literals are not used here because the fixture folder comes from the build as
  // a macro, so it is turned into a std::string before the name is joined to it.
  std::string path = std::string(QTX_FIXTURES_DIR) + "/" + name;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    std::fclose(f);
  }
  return data;
}

void ParsePacks(benchmark::State& state, const char* fixture) {
  const std::vector<uint8_t> data = LoadFixture(fixture);
  constexpr size_t kPack = 2048;
  // The division drops an incomplete last pack, so every range given to Parse lies inside the
  // buffer: 5000 bytes make 2 packs and leave 904 bytes unread. An unreadable fixture gives 0
  // packs and is skipped.
  const size_t packs = data.size() / kPack;
  if (packs == 0) {
    state.SkipWithError("fixture missing");
    return;
  }
  // One parser serves all iterations, which keeps its construction out of the timed loop.
  PsPack pack;
  for (auto _ : state) {
    for (size_t i = 0; i < packs; ++i) {
      const uint8_t* p = data.data() + i * kPack;
      // Without this the compiler could drop a Parse call whose result nobody reads.
      benchmark::DoNotOptimize(pack.Parse(p, p + kPack));
    }
  }
  state.counters["packs/s"] =
      benchmark::Counter(double(packs) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(packs * kPack) * int64_t(state.iterations()));
}

void BM_PsPackParseAc3(benchmark::State& state) { ParsePacks(state, "dvd_ntsc_ac3.mpg"); }
void BM_PsPackParseLpcm(benchmark::State& state) { ParsePacks(state, "dvd_pal_lpcm.mpg"); }

}  // namespace

BENCHMARK(BM_PsPackParseAc3);
BENCHMARK(BM_PsPackParseLpcm);
BENCHMARK_MAIN();
