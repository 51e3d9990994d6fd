#include "platform/main_run_loop.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using WaitResult = MainRunLoop::WaitResult;

// Polls `done` until it holds or `limit` passes.
template <typename Pred>
bool WaitUntil(Pred done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Records the thread its last copy dies on, to see where tasks are destroyed.
struct DeathWitness {
  std::atomic<int> alive{0};
  std::atomic<bool> ran{false};
  std::thread::id died_on;
};
struct Capture {
  explicit Capture(DeathWitness* w) : w(w) { ++w->alive; }
  Capture(const Capture& o) : w(o.w) { ++w->alive; }
  ~Capture() {
    if (--w->alive == 0) w->died_on = std::this_thread::get_id();
  }
  DeathWitness* w;
};

TEST(MainRunLoopTest, TasksFromSeveralThreadsRunInPostingOrderOnTheLoopThread) {
  MainRunLoop loop;
  constexpr int kThreads = 4, kPerThread = 2000, kTotal = kThreads * kPerThread;
  // The test's lock makes "posting order" a single sequence across threads.
  std::mutex order_mu;
  int next = 0;
  std::vector<int> ran;  // touched only on the loop thread
  std::atomic<bool> off_thread{false};
  const auto main_id = std::this_thread::get_id();

  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        std::lock_guard<std::mutex> lock(order_mu);
        const int seq = next++;
        ASSERT_TRUE(loop.Post([&, seq] {
          if (std::this_thread::get_id() != main_id) off_thread = true;
          ran.push_back(seq);
        }));
      }
    });
  }
  const auto deadline = Clock::now() + 10s;
  while (ran.size() < size_t(kTotal) && Clock::now() < deadline) loop.RunOnce(10ms);
  for (auto& t : posters) t.join();

  ASSERT_EQ(ran.size(), size_t(kTotal));
  for (int i = 0; i < kTotal; ++i) ASSERT_EQ(ran[i], i) << "out of order at " << i;
  EXPECT_FALSE(off_thread);
}

TEST(MainRunLoopTest, RunOnceWaitsAtMostItsTimeOut) {
  struct Case {
    std::chrono::milliseconds timeout;
    std::chrono::milliseconds at_least, below;
  } cases[] = {
      {0ms, 0ms, 1000ms},
      {30ms, 30ms, 3000ms},
      {-5ms, 0ms, 1000ms},
  };
  for (const auto& c : cases) {
    MainRunLoop loop;
    const auto start = Clock::now();
    EXPECT_EQ(loop.RunOnce(c.timeout), 0u);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, c.at_least) << c.timeout.count();
    EXPECT_LT(took, c.below) << c.timeout.count();
  }
}

TEST(MainRunLoopTest, RunOnceWakesWhenWorkArrivesAndRunsOnlyWhatWasQueued) {
  MainRunLoop loop;
  std::thread poster([&] {
    std::this_thread::sleep_for(5ms);
    loop.Post([] {});
  });
  const auto start = Clock::now();
  EXPECT_EQ(loop.RunOnce(60s), 1u);
  EXPECT_LT(Clock::now() - start, 10s);
  poster.join();

  // A task that posts again is not run twice by the same RunOnce.
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    loop.Post(again);
  };
  loop.Post(again);
  EXPECT_EQ(loop.RunOnce(), 1u);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(loop.PendingCount(), 1u);
}

TEST(MainRunLoopTest, DescriptorIsReadableExactlyWhileWorkWaits) {
  MainRunLoop loop;
  const int fd = loop.fd();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(Readable(fd));

  loop.Post([] {});
  loop.Post([] {});
  EXPECT_TRUE(Readable(fd));

  // While the last queued task runs nothing waits; what it posts does.
  bool readable_inside = true, readable_after_post = false;
  EXPECT_EQ(loop.RunOnce(), 2u);
  loop.Post([&] {
    readable_inside = Readable(fd);
    loop.Post([] {});
    readable_after_post = Readable(fd);
  });
  EXPECT_EQ(loop.RunOnce(), 1u);
  EXPECT_FALSE(readable_inside);
  EXPECT_TRUE(readable_after_post);
  EXPECT_EQ(loop.RunOnce(), 1u);
  EXPECT_FALSE(Readable(fd));

  // A waiting task counts as waiting work until it is cancelled or its wait
  // times out; either takes it off the queue.
  std::thread waiter([&] { EXPECT_EQ(loop.PostAndWait([] {}), WaitResult::kCancelled); });
  ASSERT_TRUE(WaitUntil([&] { return loop.PendingCount() == 1; }));
  EXPECT_TRUE(Readable(fd));
  loop.CancelPendingWaits();
  waiter.join();
  EXPECT_FALSE(Readable(fd));

  std::thread timed([&] { EXPECT_EQ(loop.PostAndWait([] {}, 20ms), WaitResult::kTimedOut); });
  timed.join();
  EXPECT_FALSE(Readable(fd));
  EXPECT_EQ(loop.PendingCount(), 0u);
}

TEST(MainRunLoopTest, PostAndWaitOnTheLoopThreadRunsInlineAheadOfQueuedWork) {
  MainRunLoop loop;
  std::vector<char> order;
  loop.Post([&] { order.push_back('q'); });
  EXPECT_EQ(loop.PostAndWait([&] { order.push_back('w'); }, 0ms), WaitResult::kDone);
  EXPECT_EQ(order, std::vector<char>{'w'});
  loop.RunOnce();
  EXPECT_EQ(order, (std::vector<char>{'w', 'q'}));
}

TEST(MainRunLoopTest, PostAndWaitFromWorkerReturnsAfterTheTaskRanOnTheLoopThread) {
  MainRunLoop loop;
  int value = 0;  // written on the loop thread, read by the worker after the wait
  std::thread::id ran_on;
  WaitResult result = WaitResult::kCancelled;
  std::thread worker([&] {
    result = loop.PostAndWait([&] {
      ran_on = std::this_thread::get_id();
      value = 42;
    });
    EXPECT_EQ(value, 42);
  });
  ASSERT_TRUE(WaitUntil([&] { return loop.RunOnce(1ms) == 1; }));
  worker.join();
  EXPECT_EQ(result, WaitResult::kDone);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(MainRunLoopTest, TimedOutTaskNeverRunsAndDiesOnTheWaitingThread) {
  MainRunLoop loop;
  DeathWitness witness;
  std::thread::id worker_id;
  std::chrono::nanoseconds took{};
  WaitResult result = WaitResult::kDone;
  std::thread worker([&] {
    worker_id = std::this_thread::get_id();
    const auto start = Clock::now();
    result = loop.PostAndWait([c = Capture(&witness)] { c.w->ran = true; }, 30ms);
    took = Clock::now() - start;
  });
  worker.join();
  EXPECT_EQ(result, WaitResult::kTimedOut);
  EXPECT_GE(took, 30ms);
  EXPECT_LT(took, 5s);
  EXPECT_EQ(loop.RunOnce(), 0u);
  EXPECT_FALSE(witness.ran);
  EXPECT_EQ(witness.alive, 0);
  EXPECT_EQ(witness.died_on, worker_id);
}

TEST(MainRunLoopTest, StartedTaskIsWaitedForPastTheTimeOut) {
  // The task must start within the worker's time-out; on a loaded machine it
  // may not, and then the attempt proves nothing and is repeated.
  constexpr auto kTimeout = 100ms;
  bool conclusive = false;
  for (int attempt = 0; attempt < 5 && !conclusive; ++attempt) {
    MainRunLoop loop;
    std::atomic<bool> started{false}, release{false}, worker_done{false};
    int written = 0;
    WaitResult result = WaitResult::kCancelled;
    std::thread worker([&] {
      result = loop.PostAndWait(
          [&] {
            started = true;
            while (!release) std::this_thread::sleep_for(1ms);
            written = 1;
          },
          kTimeout);
      worker_done = true;
    });
    std::thread releaser([&] {
      WaitUntil([&] { return started || worker_done; });
      if (started) std::this_thread::sleep_for(kTimeout + 30ms);  // past the worker's deadline
      release = true;
    });
    const auto deadline = Clock::now() + 10s;
    while (!worker_done && Clock::now() < deadline) loop.RunOnce(50ms);
    worker.join();
    releaser.join();
    if (!started) continue;
    conclusive = true;
    EXPECT_EQ(result, WaitResult::kDone);
    EXPECT_EQ(written, 1);
  }
  EXPECT_TRUE(conclusive);
}

// The main thread joins a worker that is blocked waiting on the main thread:
// the scope cancels the wait and refuses the ones the worker makes before it
// notices it should stop, so the join returns.
TEST(MainRunLoopTest, JoiningAWorkerThatWaitsOnTheLoopDoesNotDeadlock) {
  MainRunLoop loop;
  std::atomic<bool> task_ran{false};
  std::vector<WaitResult> results;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) results.push_back(loop.PostAndWait([&] { task_ran = true; }));
  });
  ASSERT_TRUE(WaitUntil([&] { return loop.PendingCount() == 1; }));
  {
    MainRunLoop::ScopedCancelWaits no_waits(loop);
    worker.join();
  }
  EXPECT_EQ(results, std::vector<WaitResult>(3, WaitResult::kCancelled));
  EXPECT_EQ(loop.RunOnce(), 0u);
  EXPECT_FALSE(task_ran);

  // After the scope, waits work again.
  std::thread again([&] { EXPECT_EQ(loop.PostAndWait([] {}), WaitResult::kDone); });
  ASSERT_TRUE(WaitUntil([&] { return loop.RunOnce(1ms) == 1; }));
  again.join();
}

TEST(MainRunLoopTest, CancelPendingWaitsLeavesPlainPosts) {
  MainRunLoop loop;
  std::vector<int> ran;
  loop.Post([&] { ran.push_back(1); });
  WaitResult result = WaitResult::kDone;
  std::thread worker([&] { result = loop.PostAndWait([&] { ran.push_back(2); }); });
  ASSERT_TRUE(WaitUntil([&] { return loop.PendingCount() == 2; }));
  loop.Post([&] { ran.push_back(3); });
  EXPECT_EQ(loop.CancelPendingWaits(), 1u);
  worker.join();
  EXPECT_EQ(result, WaitResult::kCancelled);
  EXPECT_EQ(loop.RunOnce(), 2u);
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  EXPECT_FALSE(Readable(loop.fd()));
}

TEST(MainRunLoopTest, NothingRunsAfterTheLoopIsDestroyed) {
  DeathWitness queued, late;
  WaitResult waited = WaitResult::kDone;
  auto loop = std::make_unique<MainRunLoop>();
  MainRunLoop::Handle handle = loop->GetHandle();
  EXPECT_TRUE(handle.IsAlive());
  EXPECT_TRUE(handle.Post([c = Capture(&queued)] { c.w->ran = true; }));
  std::thread worker([&] { waited = handle.PostAndWait([] {}); });
  ASSERT_TRUE(WaitUntil([&] { return loop->PendingCount() == 2; }));

  loop.reset();
  worker.join();
  EXPECT_EQ(waited, WaitResult::kCancelled);
  EXPECT_FALSE(queued.ran);
  EXPECT_EQ(queued.alive, 0);  // dropped, not kept

  EXPECT_FALSE(handle.IsAlive());
  EXPECT_FALSE(handle.Post([c = Capture(&late)] { c.w->ran = true; }));
  EXPECT_EQ(late.alive, 0);
  EXPECT_EQ(handle.PostAndWait([] {}), WaitResult::kCancelled);
  EXPECT_FALSE(handle.IsLoopThread());
}

TEST(MainRunLoopTest, TaskMayDestroyItsLoop) {
  auto loop = std::make_unique<MainRunLoop>();
  DeathWitness after;
  loop->Post([&] { loop.reset(); });
  loop->Post([c = Capture(&after)] { c.w->ran = true; });
  MainRunLoop* raw = loop.get();
  EXPECT_EQ(raw->RunOnce(), 1u);
  EXPECT_EQ(loop, nullptr);
  EXPECT_FALSE(after.ran);
  EXPECT_EQ(after.alive, 0);
}

TEST(MainRunLoopTest, RunEndsOnStop) {
  MainRunLoop loop;
  // Stop from inside a task: Run returns after it; later work stays queued.
  std::vector<int> ran;
  loop.Post([&] { ran.push_back(1); });
  loop.Post([&] { loop.Stop(); });
  loop.Post([&] { ran.push_back(3); });
  loop.Run();
  EXPECT_EQ(ran, std::vector<int>{1});
  EXPECT_EQ(loop.PendingCount(), 1u);
  loop.RunOnce();

  // Stop from another thread wakes an idle Run.
  std::thread stopper([&] {
    std::this_thread::sleep_for(5ms);
    loop.Stop();
  });
  loop.Run();
  stopper.join();

  // A Stop that came early is not lost.
  loop.Stop();
  loop.Run();
}

TEST(MainRunLoopTest, OneLoopHoldsTheMainRole) {
  EXPECT_FALSE(MainRunLoop::Main().IsAlive());
  EXPECT_FALSE(MainRunLoop::IsMainThread());
  {
    MainRunLoop loop, other;
    ASSERT_TRUE(loop.MakeMain());
    EXPECT_TRUE(loop.MakeMain());
    EXPECT_FALSE(other.MakeMain());
    EXPECT_TRUE(MainRunLoop::IsMainThread());
    bool on_other_thread = true;
    std::thread([&] { on_other_thread = MainRunLoop::IsMainThread(); }).join();
    EXPECT_FALSE(on_other_thread);

    bool ran = false;
    EXPECT_TRUE(MainRunLoop::Main().Post([&] { ran = true; }));
    EXPECT_EQ(loop.RunOnce(), 1u);
    EXPECT_TRUE(ran);
  }
  EXPECT_FALSE(MainRunLoop::Main().Post([] {}));
  MainRunLoop next;
  EXPECT_TRUE(next.MakeMain());
}

TEST(MainRunLoopTest, LoopMovesToTheThreadThatBindsIt) {
  MainRunLoop loop;
  std::thread runner([&] {
    loop.BindToCurrentThread();
    loop.Post([&] { loop.Stop(); });
    loop.Run();
    EXPECT_TRUE(loop.IsLoopThread());
  });
  runner.join();
  EXPECT_FALSE(loop.IsLoopThread());
  // Off the loop's thread a wait really waits; the loop thread is gone, so it
  // times out instead of running inline.
  EXPECT_EQ(loop.PostAndWait([] {}, 5ms), WaitResult::kTimedOut);
}

}  // namespace
}  // namespace platform
