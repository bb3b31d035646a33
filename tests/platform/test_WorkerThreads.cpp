// Threaded behaviour of the frame and the platform calls; run under
// ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/Sleeper.h"
#include "platform/WinApi.h"
#include "platform/WinThread.h"
#include "SinkFilter.h"
#include "support/TestGraph.h"

namespace {

TEST(WorkerEvents, PostsFromManyThreadsArriveWholeAndInOrder) {
  ComPtr<GraphEventSink> sink(new GraphEventSink());
  constexpr int kPosters = 4, kEach = 500;
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p)
    posters.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) sink->Notify(EC_USER + p, i, 0);
    });
  std::vector<int> next(kPosters, 0);
  int taken = 0;
  GraphEvent e;
  while (taken < kPosters * kEach && sink->WaitForEvent(&e, 5000)) {
    int p = e.code - EC_USER;
    ASSERT_GE(p, 0);
    ASSERT_LT(p, kPosters);
    EXPECT_EQ(e.param1, next[p]++);  // each poster's events keep their order
    ++taken;
  }
  for (auto& t : posters) t.join();
  EXPECT_EQ(taken, kPosters * kEach);
  EXPECT_EQ(sink->CountOf(EC_USER), kEach);
  EXPECT_FALSE(sink->WaitForEvent(&e, 0));
}

TEST(WorkerEvents, WaitForCodeWakesOnAPostAndTimesOut) {
  ComPtr<GraphEventSink> sink(new GraphEventSink());
  EXPECT_FALSE(sink->WaitForCode(EC_COMPLETE, 20));
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sink->Notify(EC_USER + 1, 6, 0);
    sink->Notify(EC_COMPLETE, 0, 0);
  });
  GraphEvent e;
  EXPECT_TRUE(sink->WaitForCode(EC_COMPLETE, 5000, &e));
  EXPECT_EQ(e.code, EC_COMPLETE);
  poster.join();
  EXPECT_EQ(sink->History().size(), 2u);
  EXPECT_TRUE(sink->Pending().empty());
}

TEST(WorkerEvents, APostHookCanHoldThePoster) {
  // The host acts while the poster is held right after its post.
  ComPtr<GraphEventSink> sink(new GraphEventSink());
  std::atomic<LONG> state{0};
  std::atomic<bool> release{false};
  sink->SetPostHook([&](const GraphEvent& e) {
    if (e.code == EC_USER + 1)
      while (!release) std::this_thread::yield();
  });
  WinThread worker;
  ASSERT_TRUE(worker.Start([&]() -> uint32_t {
    sink->Notify(EC_USER + 1, 6, 0);
    // Waiting only if nobody answered while we were held.
    if (InterlockedCompareExchange(&state, 2, 0) != 0) return 1;
    return 0;
  }));
  ASSERT_TRUE(sink->WaitForCode(EC_USER + 1, 5000));
  InterlockedExchange(&state, 1);  // the host's stop, made while the poster is held
  release = true;
  EXPECT_EQ(worker.Wait(5000), WAIT_OBJECT_0);
  EXPECT_EQ(worker.ExitCode(), 1u);
}

TEST(WorkerFrame, EndOfStreamRacingRunCompletesExactlyOnce) {
  SinkFilter* raw;
  ComPtr<IBaseFilter> filter = MakeSinkFilter(&raw);
  TestGraph graph(filter.Get());
  ASSERT_EQ(graph.Connect(u"In"), S_OK);
  for (int round = 0; round < 200; ++round) {
    graph.Events().Clear();
    ASSERT_EQ(graph.Pause(), S_OK);
    std::thread upstream([&] { EXPECT_EQ(graph.EndOfStream(), S_OK); });
    ASSERT_EQ(graph.Run(), S_OK);
    upstream.join();
    ASSERT_EQ(graph.CountOf(EC_COMPLETE), 1) << "round " << round;
    ASSERT_EQ(graph.Stop(), S_OK);
  }
}

TEST(WorkerFrame, StreamingWhileTheHostChangesState) {
  SinkFilter* raw;
  ComPtr<IBaseFilter> filter = MakeSinkFilter(&raw);
  TestGraph graph(filter.Get());
  ASSERT_EQ(graph.Connect(u"In"), S_OK);
  std::atomic<bool> done{false};
  std::vector<uint8_t> data = TestGraph::Pattern(4096);
  std::thread upstream([&] {
    GraphDriver::Sample s{data.data(), data.size(), true};
    while (!done) {
      HRESULT hr = graph.Deliver(s);
      EXPECT_TRUE(hr == S_OK || hr == VFW_E_WRONG_STATE) << std::hex << hr;
    }
  });
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(graph.Pause(), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_EQ(graph.Stop(), S_OK);
  }
  done = true;
  upstream.join();
}

TEST(WorkerThread, WaitJoinsAndGivesTheExitCode) {
  WinThread t;
  EXPECT_FALSE(t.Joinable());
  EXPECT_EQ(t.Wait(0), WAIT_FAILED);
  std::atomic<bool> go{false};
  ASSERT_TRUE(t.Start([&]() -> uint32_t {
    while (!go) std::this_thread::yield();
    return 42;
  }));
  EXPECT_TRUE(t.Joinable());
  EXPECT_FALSE(t.Start([]() -> uint32_t { return 0; }));  // one thread per handle
  EXPECT_EQ(t.Wait(10), WAIT_TIMEOUT);
  EXPECT_FALSE(t.HasEnded());
  go = true;
  EXPECT_EQ(t.Wait(INFINITE), WAIT_OBJECT_0);
  EXPECT_FALSE(t.Joinable());
  EXPECT_EQ(t.ExitCode(), 42u);

  // A procedure that ended by itself stays joinable until waited for.
  static std::atomic<int> ran{0};
  ASSERT_TRUE(t.Start([](void*) -> uint32_t { ++ran; return 7; }, nullptr));
  while (!t.HasEnded()) std::this_thread::yield();
  EXPECT_TRUE(t.Joinable());
  EXPECT_EQ(t.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(t.ExitCode(), 7u);
  EXPECT_EQ(ran, 1);

  WinThread::InjectStartFailures(1);
  EXPECT_FALSE(t.Start([]() -> uint32_t { return 0; }));
  EXPECT_FALSE(t.Joinable());
  ASSERT_TRUE(t.Start([]() -> uint32_t { return 0; }));
  // The destructor joins the rest.
}

TEST(WorkerThread, AProcedureMayDestroyItsOwnHandle) {
  // A worker that ends by deleting the object holding its handle.
  auto* handle = new WinThread();
  std::atomic<bool> started{false}, done{false};
  ASSERT_TRUE(handle->Start([handle, &started, &done]() -> uint32_t {
    while (!started) std::this_thread::yield();
    delete handle;
    done = true;
    return 0;
  }));
  started = true;
  while (!done) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the thread's own end
}

TEST(WorkerThread, VirtualSleepMakesSecondPollsFree) {
  // A worker that waits for the next disc, polling every second, and a
  // host that resumes it: in virtual time this takes no real seconds.
  Sleeper::Instance().Reset();
  Sleeper::Instance().SetVirtual(true);
  std::atomic<LONG> state{0};
  WinThread worker;
  ASSERT_TRUE(worker.Start([&]() -> uint32_t {
    InterlockedExchange(&state, 2);
    while (state.load() == 2) Sleep(1000);
    return uint32_t(state.load());
  }));
  while (Sleeper::Instance().CallCount() < 5) std::this_thread::yield();
  InterlockedExchange(&state, 0);
  EXPECT_EQ(worker.Wait(5000), WAIT_OBJECT_0);
  EXPECT_EQ(worker.ExitCode(), 0u);
  EXPECT_GE(Sleeper::Instance().TotalMilliseconds(), 5000u);
  Sleeper::Instance().Reset();
}

}  // namespace
