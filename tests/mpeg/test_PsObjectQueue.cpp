/*
 * Exercises a queue that owns its elements, links them in a ring and walks them with one internal
 * cursor. First puts the cursor on the oldest element and Next moves it on, giving null at the end
 * although the ring itself closes. Append takes ownership through a unique_ptr, and Clear or the
 * destructor deletes the elements. Tracked adds to a counter when it is deleted, which makes
 * ownership visible.
 */
#include "mpeg/PsObjectQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "TrackedObject.h"

namespace {

// Null maps to -1, so a missing element fails the comparison and is not dereferenced.
int Id(PsObject* o) { return o ? static_cast<Tracked*>(o)->id : -1; }

TEST(PsObjectQueue, WalksInArrivalOrderAndStopsAtTheEnd) {
  int deleted = 0;
  PsObjectQueue q;
  EXPECT_EQ(q.First(), nullptr);
  EXPECT_EQ(q.Next(), nullptr);  // empty queue: no cursor to follow
  EXPECT_EQ(q.Append(nullptr), -1);

  ASSERT_EQ(q.Append(std::make_unique<Tracked>(1, &deleted)), 0);
  EXPECT_EQ(Id(q.First()), 1);
  EXPECT_EQ(q.Next(), nullptr);

  q.Append(std::make_unique<Tracked>(2, &deleted));
  q.Append(std::make_unique<Tracked>(3, &deleted));
  EXPECT_EQ(Id(q.First()), 1);
  EXPECT_EQ(Id(q.Next()), 2);
  EXPECT_EQ(Id(q.Next()), 3);
  EXPECT_EQ(q.Next(), nullptr);
  EXPECT_EQ(q.Next(), nullptr);  // the cursor stays on the last element
  EXPECT_EQ(q.Count(), 3u);

  // The ring: first's previous is the last, the last's next the first.
  PsObject* first = q.First();
  EXPECT_EQ(Id(first->Previous()), 3);
  EXPECT_EQ(first->Previous()->NextObject(), first);

  std::vector<int> seen;
  q.ForEach([&](PsObject* o) { seen.push_back(Id(o)); });
  EXPECT_EQ(seen, std::vector<int>({1, 2, 3}));
}

TEST(PsObjectQueue, ClearDeletesEveryElementAndResetsTheCount) {
  int deleted = 0;
  {
    PsObjectQueue q;
    EXPECT_EQ(q.Clear(), 0);
    EXPECT_TRUE(q.Empty());
    for (int i = 0; i < 4; ++i) q.Append(std::make_unique<Tracked>(i, &deleted));
    EXPECT_EQ(q.Clear(), 0);
    EXPECT_EQ(deleted, 4);
    EXPECT_TRUE(q.Empty());
    EXPECT_EQ(q.Count(), 0u);
    EXPECT_EQ(q.First(), nullptr);
    // Clear has to reset the cursor too, or Next would follow a deleted element.
    EXPECT_EQ(q.Next(), nullptr);
    q.Append(std::make_unique<Tracked>(9, &deleted));
    q.Append(std::make_unique<Tracked>(10, &deleted));
  }
  EXPECT_EQ(deleted, 6);  // the destructor clears
}

}  // namespace
