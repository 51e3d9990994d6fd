/*
 * Checks the counting semaphore from outside: waits with no timeout, with a finite one and without
 * limit, releases near the maximum, a wake-up from a second thread and signals that arrive during
 * a wait. Each test builds its own semaphore, so the one thing shared is the process-wide SIGUSR1
 * handler, which the signal test replaces and puts back. Elapsed times have wide upper bounds, so
 * that a busy machine does not fail them.
 */
#include "baselib/wsemaphore.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "baselib/tests/test_waits.h"

namespace WBASELIB {
namespace {

using Clock = std::chrono::steady_clock;

TEST(WSemaphoreTest, ZeroTimeoutNeverBlocks) {
  struct Case {
    int32_t initial;
    uint32_t expected;
    int32_t left;
  } cases[] = {{0, WAIT_TIMEOUT, 0}, {2, WAIT_OBJECT_0, 1}, {1, WAIT_OBJECT_0, 0}};
  for (const auto& c : cases) {
    WSemaphore sem(c.initial, 10);
    auto start = Clock::now();
    EXPECT_EQ(sem.WaitSemaphore(0), c.expected) << "initial " << c.initial;
    EXPECT_LT(MsSince(start), 50);
    EXPECT_EQ(sem.GetCount(), c.left);
  }
}

TEST(WSemaphoreTest, ReleaseStopsAtTheMaximum) {
  struct Case {
    int32_t initial, maximum, release, expected;
  } cases[] = {
      {1, 1, 3, 1},      // full already: all three dropped
      {0, 1000, 1000, 1000},
      {0, 1000, 1001, 1000},  // the 1001st is dropped
      {0, 5, 0, 0},
      {7, 5, 1, 7},      // initial above the maximum is kept, release dropped
  };
  for (const auto& c : cases) {
    WSemaphore sem(c.initial, c.maximum);
    EXPECT_TRUE(sem.ReleaseSemaphore(c.release));
    EXPECT_EQ(sem.GetCount(), c.expected);
  }
}

TEST(WSemaphoreTest, ExactlyAsManyWaitsSucceedAsUnitsReleased) {
  WSemaphore sem(0, 1000);
  sem.ReleaseSemaphore(1000);
  sem.ReleaseSemaphore(1);
  int taken = 0;
  while (sem.WaitSemaphore(0) == WAIT_OBJECT_0) ++taken;
  EXPECT_EQ(taken, 1000);
}

TEST(WSemaphoreTest, TimedWaitExpires) {
  WSemaphore sem(0, 1);
  auto start = Clock::now();
  EXPECT_EQ(sem.WaitSemaphore(150), WAIT_TIMEOUT);
  auto ms = MsSince(start);
  // The lower bound leaves 5 ms of slack under the 150 ms asked for.
  EXPECT_GE(ms, 145);
  EXPECT_LT(ms, 2000);
}

TEST(WSemaphoreTest, ReleaseFromAnotherThreadWakesTheWaiter) {
  for (uint32_t timeout : {INFINITE, 10000u}) {
    WSemaphore sem(0, 1);
    std::thread releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      sem.ReleaseSemaphore(1);
    });
    auto start = Clock::now();
    EXPECT_EQ(sem.WaitSemaphore(timeout), WAIT_OBJECT_0);
    EXPECT_LT(MsSince(start), 5000);
    releaser.join();
    EXPECT_EQ(sem.GetCount(), 0);
  }
}

// Without a handler the default action of SIGUSR1 would end the whole test process.
void NoopHandler(int) {}

TEST(WSemaphoreTest, WaitSurvivesSignals) {
  struct sigaction sa {};
  struct sigaction old {};
  sa.sa_handler = NoopHandler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: interrupted calls would see EINTR
  sigaction(SIGUSR1, &sa, &old);

  WSemaphore sem(0, 1);
  std::atomic<bool> done{false};
  uint32_t result = 1;
  pthread_t waiter_handle{};
  std::atomic<bool> started{false};
  std::thread waiter([&] {
    // The handle is written before the flag is set, so once the test sees the flag it can read the
    // handle.
    waiter_handle = pthread_self();
    started = true;
    result = sem.WaitSemaphore(300);
    done = true;
  });
  while (!started) std::this_thread::yield();
  auto start = Clock::now();
  // Ten signals 10 ms apart fall in roughly the first third of the 300 ms wait.
  for (int i = 0; i < 10 && !done; ++i) {
    pthread_kill(waiter_handle, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  waiter.join();
  EXPECT_EQ(result, WAIT_TIMEOUT);
  // The sleeps between signals add up to about 100 ms, so 150 ms is reached only if the wait
  // itself went on after them.
  EXPECT_GE(MsSince(start), 150) << "a signal must not end the wait early";
  sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
}  // namespace WBASELIB
