// JPEG save and scaled decode, and the smooth scaler per CPU level.
// tjbench (libjpeg-turbo-progs) gives the library's own figures for the same
// picture: run with QTX_TJBENCH_PPM=pattern.ppm to have the 1920 x 1080
// pattern written there, then tjbench pattern.ppm 50 -bgrx -subsamp 420
// -scale 1/8 (and -scale 1/4 beside the 240 x 180 decode).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imaging/CpuLevel.h"
#include "imaging/ImageBase.h"
#include "imaging/JpegCodec.h"
#include "imaging/JpegFiles.h"
#include "imaging/MemoryImage.h"
#include "imaging/MemoryStream.h"
#include "imaging/Scalers.h"

namespace {

void FillPattern(MemoryImage& image) {
  uint8_t* p = nullptr;
  image.Lock(&p);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      uint8_t* q = p + size_t(y) * image.pitch + size_t(x) * 4;
      q[0] = uint8_t(x * 3 + y);
      q[1] = uint8_t(y * 2 + (x / 16) * 40);
      q[2] = uint8_t((x ^ y) * 5);
      q[3] = 0;
    }
}

std::vector<uint8_t> Encoded(int w, int h) {
  MemoryImage image(w, h, 32, 0);
  FillPattern(image);
  MemoryStream stream(nullptr, 1 << 20);
  SaveJpegImage(&image, nullptr, 50, &stream);
  void* data = nullptr;
  size_t n = stream.GetBuffer(&data);
  auto* bytes = static_cast<uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + n);
}

void BM_SaveJpeg(benchmark::State& state) {
  MemoryImage image(int32_t(state.range(0)), int32_t(state.range(1)), 32, 0);
  FillPattern(image);
  for (auto _ : state) {
    MemoryStream stream(nullptr, 1 << 20);
    benchmark::DoNotOptimize(SaveJpegImage(&image, nullptr, 50, &stream));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_SaveJpeg)->Args({240, 180})->Args({1920, 1080});

// 1920 x 1080 decoded into 240 x 135 (the 1/8 reduction, direct rows) and
// into 240 x 180 (1/4 reduction, then the streaming scaler), per level.
void BM_DecodeScaled(benchmark::State& state) {
  static const std::vector<uint8_t> jpeg = Encoded(1920, 1080);
  ScopedCpuLevel level(int32_t(state.range(0)));
  int32_t h = int32_t(state.range(1));
  for (auto _ : state) {
    MemoryStream stream(const_cast<uint8_t*>(jpeg.data()), jpeg.size());
    JpegCodec codec;
    codec.Open(nullptr, 0, &stream);
    MemoryImage target(240, h, 32, 0);
    benchmark::DoNotOptimize(codec.Decode(&target));
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_DecodeScaled)->ArgsProduct({{kCpuPlain, kCpuSse2, kCpuMmx}, {135, 180}});

void BM_ScaleImageSmooth(benchmark::State& state) {
  ScopedCpuLevel level(int32_t(state.range(0)));
  MemoryImage src(1920, 1080, 32, 0), dst(240, 180, 32, 0);
  FillPattern(src);
  for (auto _ : state) benchmark::DoNotOptimize(ScaleImageSmooth(&dst, &src));
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_ScaleImageSmooth)->Arg(kCpuPlain)->Arg(kCpuSse2)->Arg(kCpuMmx);

// The 1920 x 1080 pattern as a binary PPM (R, G, B), for tjbench.
void WritePatternPpm(const char* path) {
  MemoryImage image(1920, 1080, 32, 0);
  FillPattern(image);
  uint8_t* p = nullptr;
  image.Lock(&p);
  std::string data = "P6\n1920 1080\n255\n";
  for (size_t i = 0; i < image.size; i += 4) {
    data += char(p[i + 2]);
    data += char(p[i + 1]);
    data += char(p[i]);
  }
  if (FILE* f = std::fopen(path, "wb")) {
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* ppm = std::getenv("QTX_TJBENCH_PPM")) WritePatternPpm(ppm);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
