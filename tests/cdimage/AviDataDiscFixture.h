// A filter running the AVI data-disc writer over the virtual recorder:
// recordings staged through the sample times or the pin's IStream, the burn
// job started and followed through its progress events.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cdimage/AviDataDiscBurner.h"
#include "cdimage/AviDataDiscWriter.h"
#include "filter/FilterFixture.h"
#include "filter/ProgressEvent.h"
#include "support/TestGraph.h"

class AviDataDiscTest : public FilterTest {
 protected:
  void TearDown() override {
    graph.reset();
    FilterTest::TearDown();
  }

  static std::vector<uint8_t> Fixture(const std::string& name) {
    std::ifstream in(std::string(QTX_FIXTURES_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  // The filter with format 8 on drive X, the work folder in the scratch
  // folder, connected to the test graph.
  void Select(const char16_t* label = nullptr) {
    CreateFilter();
    ASSERT_EQ(control->SetDiscFormat(kFormatAviDataDisc), S_OK);
    work = dir + "/work";
    ASSERT_EQ(control->SetWorkFolder(AnsiToWide(work.c_str()).c_str()), S_OK);
    if (label) {
      ASSERT_EQ(control->SetVolumeLabel(label), S_OK);
    }
    ASSERT_EQ(control->SetRecordingDrive(u"X:\\"), S_OK);
    ASSERT_NE(Writer(), nullptr);
    graph = std::make_unique<TestGraph>(BaseFilter().Get());
    ASSERT_EQ(graph->Connect(), S_OK);
  }
  AviDataDiscWriter* Writer() const { return dynamic_cast<AviDataDiscWriter*>(Filter()->Writer()); }

  // One recording through the sample times: the body in chunks after a
  // placeholder header, then the header rewritten at offset 0, as a file
  // multiplexer does when it has the index.
  void RecordBySamples(const std::vector<uint8_t>& avi, size_t header = 2048, size_t chunk = 7000) {
    header = std::min(header, avi.size());
    const std::vector<uint8_t> placeholder(header, 0xEE);
    std::vector<GraphDriver::Sample> samples;
    samples.push_back(TestGraph::AtOffset(placeholder.data(), header, 0, true));
    for (size_t at = header; at < avi.size(); at += chunk)
      samples.push_back(
          TestGraph::AtOffset(avi.data() + at, std::min(chunk, avi.size() - at), int64_t(at)));
    samples.push_back(TestGraph::AtOffset(avi.data(), header, 0));
    auto r = graph->Record(samples);
    ASSERT_TRUE(r.Ok());
    for (HRESULT hr : r.receive) ASSERT_EQ(hr, S_OK);
  }

  // The same through the pin's IStream; the header goes in after Stop.
  void RecordByStream(const std::vector<uint8_t>& avi, size_t header = 2048, size_t chunk = 5000) {
    header = std::min(header, avi.size());
    ASSERT_EQ(graph->Pause(), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    const std::vector<uint8_t> placeholder(header, 0xEE);
    ULONG written = 0;
    ASSERT_EQ(graph->WriteAt(0, placeholder.data(), ULONG(header), &written), S_OK);
    for (size_t at = header; at < avi.size(); at += chunk) {
      const ULONG n = ULONG(std::min(chunk, avi.size() - at));
      ASSERT_EQ(graph->WriteAt(at, avi.data() + at, n, &written), S_OK);
      ASSERT_EQ(written, n);
    }
    ASSERT_EQ(graph->EndOfStream(), S_OK);
    ASSERT_EQ(graph->Stop(), S_OK);
    ASSERT_EQ(graph->WriteAt(0, avi.data(), ULONG(header), &written), S_OK);
    ASSERT_EQ(written, header);
  }

  // The progress steps posted so far.
  std::vector<LONG> Steps() {
    std::vector<LONG> steps;
    for (const GraphEvent& e : graph->Events().History())
      if (e.code == kProgressEvent) steps.push_back(LONG(e.param1));
    return steps;
  }
  // The steps without the per-sector and per-poll progress.
  std::vector<LONG> MainSteps() {
    std::vector<LONG> out;
    for (LONG s : Steps())
      if (s != kStepWriteProgress && s != kStepEraseProgress && s != kStepFinalizeProgress)
        out.push_back(s);
    return out;
  }
  int StepCount(LONG step) {
    int n = 0;
    for (LONG s : Steps()) n += s == step;
    return n;
  }
  // Waits until `step` has been posted `count` times.
  bool WaitForStep(LONG step, int count = 1, int timeoutMs = 20000) {
    for (int waited = 0; waited < timeoutMs; waited += 5) {
      if (StepCount(step) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Waits for the worker's end (the writer's state back to idle).
  bool WaitForIdle(int timeoutMs = 20000) {
    for (int waited = 0; waited < timeoutMs; waited += 5) {
      if (!Writer()->Worker().HasWorker()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  std::string work;
  std::unique_ptr<TestGraph> graph;
};
