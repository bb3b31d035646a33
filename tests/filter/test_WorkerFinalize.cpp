// The finalising worker protocol through the filter: start, stop, resume
// and the wait for the next disc, with the graph's event sink. Threaded:
// run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filter/FilterFixture.h"
#include "filter/FinalizeWorker.h"
#include "support/TestGraph.h"

namespace {

using namespace std::chrono_literals;

// The order in which the worker, the writer and the base filter end, as
// each of them notes it.
struct EndOrder {
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> g(lock);
    order.push_back(what);
  }
  std::vector<std::string> Order() {
    std::lock_guard<std::mutex> g(lock);
    return order;
  }
  std::mutex lock;
  std::vector<std::string> order;
};

// A multi-disc job: per disc a few progress steps, then the wait for the
// next disc; endless makes the first disc run until it is stopped.
class DiscJobWriter : public FormatWriter {
 public:
  DiscJobWriter(int discs, bool endless, std::shared_ptr<EndOrder> ends)
      : discs_(discs), endless_(endless), ends_(std::move(ends)) {}
  ~DiscJobWriter() override {
    DiscJobWriter::Close();
    ends_->Add("writer deleted");
  }
  HRESULT Close() override {
    worker.Shutdown();
    return FormatWriter::Close();
  }
  HRESULT Finalize(uint32_t request) override {
    return worker.Request(request, EventSink() != nullptr, EventSink(),
                          [this](FinalizeWorker& w) { Job(w); });
  }
  HRESULT GetFormatCode(uint32_t* out) override {
    *out = kFormatVcd;
    return S_OK;
  }
  FinalizeWorker worker;

 private:
  void Job(FinalizeWorker& w) {
    // The step of the worker's last event.
    ends_->Add("worker ended after step " + std::to_string(Steps(w)));
  }
  ProgressStep Steps(FinalizeWorker& w) {
    for (int disc = 0; disc < discs_; ++disc) {
      w.Post(kStepJobStarted);
      for (int i = 0; endless_ || i < 3; ++i) {
        if (w.StopRequested()) {
          w.Post(kStepCancelled);
          return kStepCancelled;
        }
        w.Post(kStepWriteProgress, 100 - i % 100);
        FinalizeWorker::Sleep(10);
      }
      w.Post(kStepDiscDone);
      if (disc + 1 < discs_ && !w.WaitForNextDisc()) {
        w.Post(kStepCancelled);
        return kStepCancelled;
      }
    }
    w.Post(kStepJobDone);
    return kStepJobDone;
  }
  int discs_;
  bool endless_;
  std::shared_ptr<EndOrder> ends_;
};

// A hang is a failure; end the process rather than wait for the test
// runner's limit.
template <class T>
T WaitOrDie(std::future<T>& f, const char* what) {
  if (f.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << what << " did not return within 10 s";
    std::fprintf(stderr, "%s hangs\n", what);
    std::_Exit(1);
  }
  return f.get();
}

class WorkerTest : public FilterTest {
 protected:
  void Start(int discs, bool endless) {
    Sleeper::Instance().SetVirtual(true);
    AddDrive(kMediaCdR);
    WriterFactory::Instance().Register(WriterKind::VcdWriter, [discs, endless, e = ends] {
      return std::unique_ptr<FormatWriter>(new DiscJobWriter(discs, endless, e));
    });
    CreateFilter();
    control->SetDiscFormat(kFormatVcd);
    ASSERT_EQ(control->SetRecordingDrive(u"X:\\"), S_OK);
    graph = std::make_unique<TestGraph>(BaseFilter().Get());
  }
  void TearDown() override {
    control.Reset();
    unknown.Reset();
    graph.reset();
    FilterTest::TearDown();
  }
  DiscJobWriter* Writer() { return static_cast<DiscJobWriter*>(Filter()->Writer()); }
  int Steps(ProgressStep step) {
    int n = 0;
    for (auto& e : graph->Events().History())
      n += e.code == kProgressEvent && e.param1 == step;
    return n;
  }
  bool WaitForStep(ProgressStep step, int count = 1) {
    for (auto until = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(1ms))
      if (Steps(step) >= count) return true;
    return false;
  }
  std::unique_ptr<TestGraph> graph;
  std::shared_ptr<EndOrder> ends = std::make_shared<EndOrder>();
};

// The sink holds the worker right after it posted "insert next disc"; the
// host resumes meanwhile, and the job goes on to its end.
TEST_F(WorkerTest, ResumeWhileTheWorkerIsHeldAfterItsRequest) {
  Start(2, false);
  std::promise<void> held, answered;
  std::shared_future<void> answer = answered.get_future().share();
  std::atomic<bool> once{false};
  graph->Events().SetPostHook([&](const GraphEvent& e) {
    if (e.code == kProgressEvent && e.param1 == kStepInsertNextDisc && !once.exchange(true)) {
      held.set_value();
      answer.wait_for(10s);
    }
  });
  ASSERT_EQ(control->StartFinalize(), S_OK);
  auto heldFuture = held.get_future();
  WaitOrDie(heldFuture, "the request for the next disc");
  EXPECT_EQ(control->ResumeFinalize(), S_OK);
  answered.set_value();
  ASSERT_TRUE(WaitForStep(kStepJobDone));
  EXPECT_EQ(Steps(kStepDiscDone), 2);
  EXPECT_EQ(Steps(kStepCancelled), 0);
  // The job ended by itself: the state is idle again and a new job starts.
  for (int i = 0; i < 10000 && Writer()->worker.HasWorker(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(Writer()->worker.State(), kWorkerIdle);
  EXPECT_EQ(control->StartFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepInsertNextDisc, 2));
  EXPECT_EQ(control->StopFinalize(), S_OK);
}

// The same hold, with a stop: the worker sees it and ends with Cancelled.
TEST_F(WorkerTest, StopWhileTheWorkerIsHeldAfterItsRequest) {
  Start(2, false);
  std::promise<void> held;
  graph->Events().SetPostHook([&](const GraphEvent& e) {
    if (e.code == kProgressEvent && e.param1 == kStepInsertNextDisc) {
      held.set_value();
      // Until the host's stop request is visible.
      for (int i = 0; i < 10000 && Writer()->worker.State() != kWorkerIdle; ++i)
        std::this_thread::sleep_for(1ms);
    }
  });
  ASSERT_EQ(control->StartFinalize(), S_OK);
  auto heldFuture = held.get_future();
  WaitOrDie(heldFuture, "the request for the next disc");
  auto stop = std::async(std::launch::async, [&] { return control->StopFinalize(); });
  EXPECT_EQ(WaitOrDie(stop, "StopFinalize"), S_OK);
  EXPECT_EQ(Steps(kStepCancelled), 1);
  EXPECT_EQ(Steps(kStepJobDone), 0);
  EXPECT_FALSE(Writer()->worker.HasWorker());
  EXPECT_EQ(control->StopFinalize(), QTX_E_NOTPOSSIBLE);
}

TEST_F(WorkerTest, RequestsAnswerByState) {
  Start(1, true);
  EXPECT_EQ(control->StopFinalize(), QTX_E_NOTPOSSIBLE);    // no worker
  EXPECT_EQ(control->ResumeFinalize(), QTX_E_NOTPOSSIBLE);  // no sink, no worker
  ASSERT_EQ(control->StartFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepWriteProgress));
  EXPECT_EQ(control->StartFinalize(), QTX_E_NOTPOSSIBLE);  // running
  EXPECT_EQ(control->ResumeFinalize(), QTX_E_NOTPOSSIBLE);
  EXPECT_EQ(Writer()->Finalize(7), QTX_E_NOTPOSSIBLE);
  auto stop = std::async(std::launch::async, [&] { return control->StopFinalize(); });
  EXPECT_EQ(WaitOrDie(stop, "StopFinalize"), S_OK);
  EXPECT_EQ(Steps(kStepCancelled), 1);
  EXPECT_EQ(Writer()->worker.State(), kWorkerIdle);
}

// A clock that notes when the base filter, which holds its sync source
// until it is deleted, lets go of it.
class WitnessClock : public IReferenceClock {
 public:
  explicit WitnessClock(std::shared_ptr<EndOrder> ends) : ends_(std::move(ends)) {}
  HRESULT QueryInterface(REFIID, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The test's own reference stays: the clock lives on its stack.
    ULONG n = --refs_;
    if (n == 1) ends_->Add("base filter deleted");
    return n;
  }
  HRESULT GetTime(REFERENCE_TIME* time) override {
    *time = 0;
    return S_OK;
  }

 private:
  std::shared_ptr<EndOrder> ends_;
  std::atomic<ULONG> refs_{1};
};

// Releasing the filter while its writer's worker runs: the writer's close
// stops and joins the worker before the objects it posts on are gone, so
// the worker ends (with its cancellation) before the writer is deleted, and
// the writer before the base filter.
TEST_F(WorkerTest, ReleasingTheFilterWhileTheWorkerRuns) {
  Start(1, true);
  WitnessClock clock(ends);
  ASSERT_EQ(BaseFilter()->SetSyncSource(&clock), S_OK);
  ASSERT_EQ(control->StartFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepWriteProgress, 5));
  auto release = std::async(std::launch::async, [&] {
    control.Reset();
    unknown.Reset();
    graph.reset();
    return true;
  });
  EXPECT_TRUE(WaitOrDie(release, "releasing the filter"));
  EXPECT_EQ(ends->Order(),
            (std::vector<std::string>{"worker ended after step " + std::to_string(kStepCancelled),
                                      "writer deleted", "base filter deleted"}));
}

// A stop that comes before the worker asks for the next disc is not lost.
TEST(FinalizeWorkerAlone, StopBeforeTheRequestCancels) {
  FinalizeWorker w;
  std::promise<void> go;
  std::shared_future<void> goFuture = go.get_future().share();
  std::atomic<int> result{-1};
  ASSERT_EQ(w.Start(nullptr, [&](FinalizeWorker& self) {
              goFuture.wait();
              result = self.WaitForNextDisc() ? 1 : 0;
            }),
            S_OK);
  auto stop = std::async(std::launch::async, [&] { return w.Stop(); });
  while (w.State() != kWorkerIdle) std::this_thread::yield();
  go.set_value();
  EXPECT_EQ(WaitOrDie(stop, "Stop"), S_OK);
  EXPECT_EQ(result.load(), 0);
}

// A thread the system refuses leaves the state idle and no worker, so that
// the next request may start one.
TEST(FinalizeWorkerAlone, AFailedStartLeavesTheStateIdle) {
  FinalizeWorker w;
  std::atomic<int> runs{0};
  auto body = [&](FinalizeWorker&) { ++runs; };
  WinThread::InjectStartFailures(1);
  EXPECT_EQ(w.Request(0, true, nullptr, body), E_OUTOFMEMORY);
  WinThread::InjectStartFailures(0);
  EXPECT_EQ(w.State(), kWorkerIdle);
  EXPECT_FALSE(w.HasWorker());
  EXPECT_EQ(w.Stop(), QTX_E_NOTPOSSIBLE);
  ASSERT_EQ(w.Request(0, true, nullptr, body), S_OK);
  EXPECT_EQ(w.WaitForEnd(), S_OK);
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(w.State(), kWorkerIdle);
}

}  // namespace
