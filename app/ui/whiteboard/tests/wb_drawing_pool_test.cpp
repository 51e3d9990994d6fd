// The drawing pool: every job of a run is called exactly once, the run
// returns only when all have returned, and runs from several threads at
// once take turns without losing or repeating a job.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/ui/whiteboard/wb_drawing_pool.h"

namespace {

using wbui::WBDrawingPool;

TEST(DrawingPoolTest, EveryJobRunsOnceAndIsDoneWhenRunReturns) {
  WBDrawingPool& pool = WBDrawingPool::shared();
  ASSERT_GE(pool.threads(), 1);
  ASSERT_LE(pool.threads(), 8);
  for (const int count : {0, 1, 2, 3, 7, 64, 1000}) {
    std::vector<std::atomic<int>> calls(static_cast<size_t>(count));
    pool.run(count, [&](int n) {
      // Some work, so that the threads overlap.
      volatile int spin = 0;
      for (int i = 0; i < 2000; ++i) spin = spin + i;
      calls[static_cast<size_t>(n)].fetch_add(1);
    });
    for (int n = 0; n < count; ++n) EXPECT_EQ(calls[static_cast<size_t>(n)].load(), 1) << count << " jobs, job " << n;
  }
}

TEST(DrawingPoolTest, RunsFromSeveralThreadsTakeTurns) {
  WBDrawingPool& pool = WBDrawingPool::shared();
  constexpr int kCallers = 4, kRuns = 50, kJobs = 9;
  std::vector<std::atomic<int>> calls(kCallers * kRuns * kJobs);
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c)
    callers.emplace_back([&, c] {
      for (int r = 0; r < kRuns; ++r)
        pool.run(kJobs, [&](int n) { calls[static_cast<size_t>((c * kRuns + r) * kJobs + n)].fetch_add(1); });
    });
  for (std::thread& t : callers) t.join();
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].load(), 1) << "job " << i;
}

}  // namespace
