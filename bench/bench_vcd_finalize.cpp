// A 10-minute NTSC Video CD, made by ffmpeg when the benchmark starts:
// recorded through the filter in image mode, finalised onto a virtual CD-R
// and exported as .bin/.cue by discimage, beside vcdimager making its own
// .bin/.cue of the same MPEG. Everything lives on tmpfs. QTX_BENCH_SECONDS
// sets the stream's length (default 600), QTX_BENCH_DIR the folder
// (default /dev/shm), QTX_DISCIMAGE the export program (default: the one
// built beside this benchmark). The recorder's waits are virtual, so the
// figure is the work of the writer, the worker and the export.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "components/DriveTable.h"
#include "components/IDriveInfo.h"
#include "filter/IDiscWriteControl.h"
#include "filter/ProgressEvent.h"
#include "platform/GraphDriver.h"
#include "platform/Sleeper.h"

namespace {

std::string g_dir;
std::string g_mpeg;
std::string g_discimage;
std::vector<uint8_t> g_stream;

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

bool Prepare(const char* argv0) {
  g_dir = Env("QTX_BENCH_DIR", "/dev/shm") + "/qtx-bench-vcd-" + std::to_string(getpid());
  g_mpeg = g_dir + "/input.mpg";
  std::string self = argv0;
  g_discimage = Env("QTX_DISCIMAGE", (self.substr(0, self.rfind('/') + 1) + "../tools/discimage/discimage").c_str());
  const std::string seconds = Env("QTX_BENCH_SECONDS", "600");
  if (!Run("mkdir -p '" + g_dir + "'")) return false;
  const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=352x240:rate=30000/1001 -f lavfi "
                           "-i sine=frequency=440:sample_rate=44100 -t " + seconds +
                           " -target ntsc-vcd '" + g_mpeg + "'";
  if (!Run(make)) return false;
  std::ifstream in(g_mpeg, std::ios::binary);
  g_stream.assign(std::istreambuf_iterator<char>(in), {});
  return !g_stream.empty();
}

// One disc: record, finalise, export. False on any failure.
bool OursOnce(const std::string& folder) {
  if (!Run("rm -rf '" + folder + "' && mkdir -p '" + folder + "'")) return false;
  DriveTable::Instance().Reset();
  if (DriveTable::Instance().AddDrive('X', folder + "/X.img", DriveMedium::ForCode(kMediaCdR)) != S_OK) return false;
  ComPtr<IUnknown> unknown;
  ComPtr<IDiscWriteControl> control;
  if (CoCreateInstance(CLSID_DiscWriteFilter, nullptr, 7, IID_IUnknown, unknown.ReceiveVoid()) != S_OK) return false;
  unknown->QueryInterface(IID_IDiscWriteControl, control.ReceiveVoid());
  ComPtr<IBaseFilter> base;
  unknown->QueryInterface(IID_IBaseFilter, base.ReceiveVoid());
  if (!control || !base) return false;
  control->SetDiscFormat(4);
  control->SetWorkFolder(AnsiToWide(folder.c_str()).c_str());
  control->SetImageMode(1);
  if (control->SetRecordingDrive(u"X:\\") != S_OK) return false;
  bool done = false;
  {
    GraphDriver graph(base.Get());
    if (graph.Connect() != S_OK) return false;
    std::vector<GraphDriver::Sample> samples;
    for (size_t at = 0; at < g_stream.size(); at += 65536) {
      GraphDriver::Sample s;
      s.data = g_stream.data() + at;
      s.length = std::min<size_t>(65536, g_stream.size() - at);
      samples.push_back(s);
    }
    if (!graph.Record(samples).Ok()) return false;
    if (control->StartFinalize() != S_OK) return false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
         !done && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(1)))
      for (const GraphEvent& e : graph.Events().History())
        done |= e.code == kProgressEvent && (e.param1 == kStepJobDone || e.param1 == kStepFailed);
    control.Reset();
    unknown.Reset();
    base.Reset();
  }
  DriveTable::Instance().Reset();
  return done && Run("'" + g_discimage + "' bincue '" + folder + "/X.img' '" + folder + "/disc.bin' >/dev/null");
}

void BM_OursRecordFinalizeExport(benchmark::State& state) {
  Sleeper::Instance().SetVirtual(true);
  for (auto _ : state)
    if (!OursOnce(g_dir + "/ours")) state.SkipWithError("recording, finalising or exporting failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_stream.size()));
  Sleeper::Instance().Reset();
}

void BM_Vcdimager(benchmark::State& state) {
  const std::string out = g_dir + "/vcdimager";
  Run("mkdir -p '" + out + "'");
  for (auto _ : state)
    if (!Run("vcdimager -q -t vcd2 -c '" + out + "/disc.cue' -b '" + out + "/disc.bin' '" + g_mpeg + "' >/dev/null 2>&1"))
      state.SkipWithError("vcdimager failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_stream.size()));
}

BENCHMARK(BM_OursRecordFinalizeExport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Vcdimager)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Prepare(argv[0])) {
    std::fprintf(stderr, "could not make the input with ffmpeg in %s\n", g_dir.c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Run("rm -rf '" + g_dir + "'");
  return 0;
}
