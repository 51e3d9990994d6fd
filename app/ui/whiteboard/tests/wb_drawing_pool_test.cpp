// The drawing pool: every job of a run is called exactly once, the run
// returns only when all have returned, and runs from several threads at
// once take turns without losing or repeating a job. Jobs run aside do so
// in order, on one thread kept between them, which may itself run the pool.
// A yielding run lets a caller waiting for the pool go first.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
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

// Jobs that ran aside, counted where the test can wait for them.
class Finished {
 public:
  void Add() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  int Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  // Whether `n` jobs ended within the limit.
  bool WaitFor(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(DrawingPoolTest, JobsRunAsideInTheirOrderOnOneKeptThreadThatMayRunThePool) {
  WBDrawingPool& pool = WBDrawingPool::shared();
  constexpr int kJobs = 40, kBands = 7;
  std::vector<std::thread::id> ran_on(kJobs);
  std::vector<int> order(kJobs, -1);
  std::vector<std::atomic<int>> bands(kJobs * kBands);
  Finished done;
  for (int j = 0; j < kJobs; ++j) {
    ASSERT_TRUE(pool.runAside([&, j] {
      ran_on[static_cast<size_t>(j)] = std::this_thread::get_id();
      order[static_cast<size_t>(j)] = done.Count();
      pool.run(kBands, [&](int n) { bands[static_cast<size_t>(j * kBands + n)].fetch_add(1); });
      done.Add();
    }));
    // Meanwhile the caller runs the pool too (as a frame painted while a
    // sharp page is drawn does).
    if (j % 8 == 0) pool.run(3, [](int) {});
  }
  ASSERT_TRUE(done.WaitFor(kJobs));
  for (int j = 0; j < kJobs; ++j) {
    EXPECT_EQ(order[static_cast<size_t>(j)], j) << "job " << j << " out of its turn";
    EXPECT_EQ(ran_on[static_cast<size_t>(j)], ran_on[0]) << "job " << j << " on another thread";
    for (int n = 0; n < kBands; ++n) EXPECT_EQ(bands[static_cast<size_t>(j * kBands + n)].load(), 1);
  }
  EXPECT_NE(ran_on[0], std::this_thread::get_id());
  // The same thread for jobs given later.
  Finished later;
  std::thread::id later_on;
  ASSERT_TRUE(pool.runAside([&] {
    later_on = std::this_thread::get_id();
    later.Add();
  }));
  ASSERT_TRUE(later.WaitFor(1));
  EXPECT_EQ(later_on, ran_on[0]);
}


// Until `done` or ten seconds passed (a bound, not a wait: every use is
// ended by another thread within moments).
template <typename Done>
bool SpinUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// A long run off the GUI thread yields: once another caller waits for the
// pool, it begins no job until that caller's run is done (the jobs under
// way end first), then runs the rest; every job runs once. Stopped, it
// begins no other job and returns once those begun have ended.
TEST(DrawingPoolTest, AYieldingRunLetsAWaitingCallerGoFirstAndStopsWhenTold) {
  WBDrawingPool& pool = WBDrawingPool::shared();
  if (pool.threads() < 2) GTEST_SKIP() << "one core: every run is the caller's alone and waits for none";
  constexpr int kJobs = 200;
  std::vector<std::atomic<int>> calls(kJobs);
  std::atomic<int> begun{0};
  std::atomic<int> begun_when_other_ran{-1};
  std::atomic<bool> other_ran{false};
  std::thread yielding([&] {
    pool.runYielding(kJobs, [&](int n) {
      begun.fetch_add(1);
      // The first jobs are under way when the other caller comes.
      if (!other_ran.load()) SpinUntil([&] { return pool.waiting() > 0 || other_ran.load(); });
      calls[static_cast<size_t>(n)].fetch_add(1);
    });
  });
  ASSERT_TRUE(SpinUntil([&] { return begun.load() > 0; }));
  pool.run(4, [&](int) {
    int expected = -1;
    begun_when_other_ran.compare_exchange_strong(expected, begun.load());
    other_ran.store(true);
  });
  yielding.join();
  EXPECT_TRUE(other_ran.load());
  EXPECT_GE(begun_when_other_ran.load(), 1);
  EXPECT_LE(begun_when_other_ran.load(), pool.threads()) << "jobs begun after the other caller came";
  for (int n = 0; n < kJobs; ++n) EXPECT_EQ(calls[static_cast<size_t>(n)].load(), 1) << "job " << n;

  // Stopped at its tenth job: none begun after, all begun ended. The jobs
  // after it (begun by the other threads before the stop came) wait for
  // the stop, as a thread the system holds back in the tenth would make
  // them: each thread then has at most one under way.
  std::atomic<bool> stop{false};
  std::atomic<int> started{0}, ended{0};
  pool.runYielding(
      kJobs,
      [&](int n) {
        started.fetch_add(1);
        if (n == 9) stop.store(true);
        if (n > 9) SpinUntil([&] { return stop.load(); });
        ended.fetch_add(1);
      },
      0, &stop);
  EXPECT_EQ(started.load(), ended.load());
  EXPECT_GE(started.load(), 10);
  EXPECT_LE(started.load(), 9 + pool.threads()) << "jobs begun after the stop";
}

// A yielding run's stop flag is its caller's: once the run returns, no
// thread of the pool reads it again, so a caller may free it at once (as a
// sharp draw's flag goes with its draw). A pool thread that found a job
// left just as the others ended the last ones still reads the flag before
// it takes one: the run returns only once that thread is out.
TEST(DrawingPoolTest, AYieldingRunsStopFlagIsNotReadOnceTheRunReturns) {
  WBDrawingPool& pool = WBDrawingPool::shared();
  if (pool.threads() < 2) GTEST_SKIP() << "one core: every run is the caller's alone";
  constexpr int kRuns = 3000, kJobs = 12;
  for (int r = 0; r < kRuns; ++r) {
    auto stop = std::make_unique<std::atomic<bool>>(false);
    std::atomic<int> ran{0};
    // Every third run stopped part way, the others run to their end.
    const int stop_at = r % 3 == 0 ? r % kJobs : kJobs;
    pool.runYielding(
        kJobs,
        [&](int n) {
          ran.fetch_add(1);
          if (n == stop_at) stop->store(true);
        },
        0, stop.get());
    stop.reset();  // a read after this is one after free (ASan)
    if (stop_at == kJobs) ASSERT_EQ(ran.load(), kJobs) << "run " << r;
  }
}

}  // namespace
