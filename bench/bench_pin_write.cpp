// Streaming throughput of the recording path: samples through the filter's
// input pin into a writer over the base's block buffer and the image-backed
// sector device, beside a plain write loop of the same bytes into the same
// folder. The folder is on tmpfs (/dev/shm) so that the figures measure our
// code, not a disk.
//
//   QTX_BENCH_BYTES   bytes per recording (default 1 GiB; suffix K, M or G)
//   QTX_BENCH_DIR     folder for the image and the plain file (default /dev/shm)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "components/DriveTable.h"
#include "components/IDriveInfo.h"
#include "filter/IDiscWriteControl.h"
#include "filter/WriterFactory.h"
#include "platform/GraphDriver.h"
#include "platform/MediaSample.h"
#include "tests/support/PassThroughWriter.h"

namespace {

uint64_t BenchBytes() {
  const char* v = std::getenv("QTX_BENCH_BYTES");
  if (!v || !*v) return uint64_t(1) << 30;
  char* end = nullptr;
  uint64_t n = std::strtoull(v, &end, 10);
  switch (end ? *end : 0) {
    case 'K': case 'k': n <<= 10; break;
    case 'M': case 'm': n <<= 20; break;
    case 'G': case 'g': n <<= 30; break;
    default: break;
  }
  return n ? n : uint64_t(1) << 30;
}

std::string BenchFolder() {
  const char* v = std::getenv("QTX_BENCH_DIR");
  std::string base = v && *v ? v : "/dev/shm";
  std::string tmpl = base + "/qtx-bench-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return {};
  return buf.data();
}

// The pass-through writer, but every recording goes to the start of the
// range again, so that repeated runs reuse the same image bytes.
class RewindingWriter : public PassThroughWriter {
 public:
  HRESULT BeginRecording() override { return FormatWriter::BeginRecording(); }
};

std::vector<uint8_t> SampleBytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 131 + (i >> 9));
  return v;
}

void BM_PinWrite(benchmark::State& state) {
  const size_t sampleSize = size_t(state.range(0));
  const uint64_t total = BenchBytes() / sampleSize * sampleSize;
  const std::string folder = BenchFolder();
  if (folder.empty()) {
    state.SkipWithError("no scratch folder");
    return;
  }
  DriveTable::Instance().Reset();
  WriterFactory::Instance().Reset();
  const uint32_t sectors = uint32_t(total / 2048) + 2816 + 1024;
  if (FAILED(DriveTable::Instance().AddDrive('B', folder + "/b.img",
                                             DriveMedium::ForCode(kMediaDvdR, sectors)))) {
    state.SkipWithError("no drive");
    return;
  }
  WriterFactory::Instance().Register(WriterKind::DvdVideoDiscWriter, [] {
    return std::unique_ptr<FormatWriter>(new RewindingWriter());
  });
  {
    ComPtr<IDiscWriteControl> control;
    ComPtr<IBaseFilter> filter;
    if (FAILED(CoCreateInstance(CLSID_DiscWriteFilter, nullptr, 7, IID_IDiscWriteControl,
                                control.ReceiveVoid())) ||
        FAILED(control->QueryInterface(IID_IBaseFilter, filter.ReceiveVoid()))) {
      state.SkipWithError("no filter");
      return;
    }
    control->SetDiscFormat(kFormatDvdVideo);
    if (control->SetRecordingDrive(u"B:\\") != S_OK) {
      state.SkipWithError("no writer");
      return;
    }
    GraphDriver graph(filter.Get());
    if (FAILED(graph.Connect())) {
      state.SkipWithError("no connection");
      return;
    }
    std::vector<uint8_t> bytes = SampleBytes(sampleSize);
    ComPtr<MediaSample> sample(new MediaSample(bytes.data(), bytes.size()));
    const uint64_t count = total / sampleSize;
    for (auto _ : state) {
      graph.Pause();
      graph.Run(0);
      for (uint64_t i = 0; i < count; ++i) {
        sample->SetSyncPoint((i & 15) == 0);
        if (graph.Deliver(sample.Get()) != S_OK) {
          state.SkipWithError("sample refused");
          break;
        }
      }
      graph.EndOfStream();
      graph.Stop();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
  DriveTable::Instance().Reset();
  WriterFactory::Instance().Reset();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// The same bytes in the same chunks, written with plain write() calls.
void BM_PlainWrite(benchmark::State& state) {
  const size_t chunk = size_t(state.range(0));
  const uint64_t total = BenchBytes() / chunk * chunk;
  const std::string folder = BenchFolder();
  if (folder.empty()) {
    state.SkipWithError("no scratch folder");
    return;
  }
  std::vector<uint8_t> bytes = SampleBytes(chunk);
  const std::string path = folder + "/plain.bin";
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) {
      state.SkipWithError("open failed");
      break;
    }
    for (uint64_t done = 0; done < total; done += chunk)
      if (::write(fd, bytes.data(), chunk) != ssize_t(chunk)) {
        state.SkipWithError("write failed");
        break;
      }
    ::close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace

BENCHMARK(BM_PinWrite)->Arg(2048)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainWrite)->Arg(2048)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
