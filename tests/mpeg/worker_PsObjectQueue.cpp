// The packet queue appended to from several threads at once (label
// "worker": run under ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "TrackedObject.h"
#include "mpeg/PsObjectQueue.h"

namespace {

TEST(PsObjectQueue, ConcurrentAppendsAreAllKept) {
  int deleted = 0;
  PsObjectQueue q;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&q, &deleted, t] {
      for (int i = 0; i < 250; ++i) q.Append(std::make_unique<Tracked>(t * 1000 + i, &deleted));
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(q.Count(), 1000u);
  int walked = 0;
  for (PsObject* o = q.First(); o; o = q.Next()) ++walked;
  EXPECT_EQ(walked, 1000);
}

}  // namespace
