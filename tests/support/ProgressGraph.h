// A graph whose sink hears what a writer posts: its progress steps and the
// graph events, for the tests of the finalising jobs and of close failures.
#pragma once

#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "filter/ProgressEvent.h"
#include "platform/SinkFilter.h"
#include "support/TestGraph.h"

class ProgressGraph {
 public:
  using Steps = std::vector<std::pair<LONG_PTR, LONG_PTR>>;

  ProgressGraph() : sink_(MakeSinkFilter(&raw_)), graph_(new TestGraph(sink_.Get())) {}

  // What a writer's SetEventSink takes.
  SinkFilter* Sink() const { return raw_; }
  TestGraph& Graph() { return *graph_; }

  // The progress steps posted so far, in order.
  Steps Progress() const {
    Steps steps;
    for (const GraphEvent& e : graph_->Events().History())
      if (e.code == kProgressEvent) steps.emplace_back(e.param1, e.param2);
    return steps;
  }
  // The steps of a job until JobDone (or 10 s, a failure).
  Steps WaitForJob() const {
    for (int i = 0; i < 1000; ++i) {
      Steps steps = Progress();
      if (!steps.empty() && steps.back().first == kStepJobDone) return steps;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no JobDone";
    return Progress();
  }
  bool Heard(LONG code) const {
    for (const GraphEvent& e : graph_->Events().History())
      if (e.code == code) return true;
    return false;
  }

 private:
  SinkFilter* raw_ = nullptr;
  ComPtr<IBaseFilter> sink_;              // released after the graph below
  std::unique_ptr<TestGraph> graph_;
};
