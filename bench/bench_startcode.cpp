// FindStartCode over a large buffer, beside a plain scan built on memchr:
// once over noise with sparse start codes, once over a DVD stream.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mpeg/PsPrimitives.h"

namespace {

// Elementary-stream-like bytes: mostly noise without start codes, one start
// code every 64 KiB so that the scan runs long stretches.
const std::vector<uint8_t>& Buffer() {
  static const std::vector<uint8_t> buf = [] {
    std::vector<uint8_t> b(64u << 20);
    uint32_t x = 0x12345678;
    for (auto& v : b) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      v = uint8_t(x | 0x02);  // never 0 or 1
    }
    for (size_t i = 0; i + 4 < b.size(); i += 65536) {
      b[i] = 0, b[i + 1] = 0, b[i + 2] = 1, b[i + 3] = 0xE0;
    }
    return b;
  }();
  return buf;
}

const uint8_t* MemchrStartCode(const uint8_t* p, const uint8_t* end) {
  // Find each 0x01 and look back for the two zeros before it.
  const uint8_t* q = p + 2;
  while (end - q >= 2) {
    const void* hit = std::memchr(q, 1, size_t(end - q - 1));
    if (!hit) return nullptr;
    const uint8_t* h = static_cast<const uint8_t*>(hit);
    if (h[-1] == 0 && h[-2] == 0) return h - 2;
    q = h + 1;
  }
  return nullptr;
}

// The byte loop that steps by three when the third byte of a window is
// above 1: the common scalar search, for comparison.
const uint8_t* SkipStartCode(const uint8_t* p, const uint8_t* end) {
  if (end - p < 4) return nullptr;
  for (const uint8_t* last = end - 4; p <= last;) {
    if (p[2] > 1) {
      p += 3;
    } else if (p[2] == 0) {
      ++p;
    } else {
      if (p[1] == 0 && p[0] == 0) return p;
      p += 3;
    }
  }
  return nullptr;
}

template <const uint8_t* (*Find)(const uint8_t*, const uint8_t*)>
void Scan(benchmark::State& state) {
  const auto& b = Buffer();
  const uint8_t* end = b.data() + b.size();
  size_t found = 0;
  for (auto _ : state) {
    for (const uint8_t* p = Find(b.data(), end); p; p = Find(p + 4, end)) ++found;
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}

// A DVD fixture repeated to 64 MiB: real pack, PES and picture data, with
// the zeros of MPEG video.
const std::vector<uint8_t>& StreamBuffer() {
  static const std::vector<uint8_t> buf = [] {
    std::ifstream in(std::string(QTX_FIXTURES_DIR) + "/dvd_ntsc_ac3.mpg", std::ios::binary);
    std::vector<uint8_t> one((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> b;
    while (!one.empty() && b.size() < (64u << 20)) b.insert(b.end(), one.begin(), one.end());
    return b;
  }();
  return buf;
}

template <const uint8_t* (*Find)(const uint8_t*, const uint8_t*)>
void ScanStream(benchmark::State& state) {
  const auto& b = StreamBuffer();
  if (b.empty()) {
    state.SkipWithError("fixture missing");
    return;
  }
  const uint8_t* end = b.data() + b.size();
  size_t found = 0;
  for (auto _ : state) {
    for (const uint8_t* p = Find(b.data(), end); p; p = Find(p + 4, end)) ++found;
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}

const uint8_t* FindStartCodeConst(const uint8_t* p, const uint8_t* end) { return FindStartCode(p, end); }

BENCHMARK_TEMPLATE(Scan, FindStartCodeConst)->Name("FindStartCode")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Scan, MemchrStartCode)->Name("MemchrScan")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(ScanStream, FindStartCodeConst)->Name("FindStartCode/DvdStream")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(ScanStream, MemchrStartCode)->Name("MemchrScan/DvdStream")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Scan, SkipStartCode)->Name("SkipScan")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(ScanStream, SkipStartCode)->Name("SkipScan/DvdStream")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
