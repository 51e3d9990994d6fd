/*
 * Checks the tick functions by bracketing them between direct readings of the std::chrono clocks,
 * and checks Sleep by measuring it with MonotonicTickUs. The 32-bit ticks follow the wall clock
 * and wrap, while the 64-bit ones follow the steady clock.
 */
#include "baselib/wbase_time.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace WBASELIB {
namespace {

// The cast keeps the low 32 bits, so the value wraps about every 49.7 days.
uint32_t WallMs32() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return static_cast<uint32_t>(ms.count());
}

uint64_t SteadyUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

TEST(WBaseTimeTest, TickCountIsWallClockMillisecondsCutTo32Bits) {
  // The differences below survive a wrap in between: with before at 0xFFFFFFFE and tick at 1, tick
  // - before is 3.
  uint32_t before = WallMs32();
  uint32_t tick = GetTickCount();
  uint32_t same = timeGetTime();
  uint32_t after = WallMs32();
  // Unsigned differences, as callers compare ticks: correct across a wrap.
  EXPECT_LE(tick - before, after - before);
  EXPECT_LE(same - tick, after - before);
}

TEST(WBaseTimeTest, MicrosecondAndMonotonicTicksFollowTheMonotonicClock) {
  uint64_t before = SteadyUs();
  uint64_t us = timeGetTimeUs();
  uint64_t mono_us = MonotonicTickUs();
  uint64_t mono_ms = MonotonicTickMs();
  uint64_t after = SteadyUs();
  EXPECT_GE(us, before);
  EXPECT_LE(us, mono_us);
  EXPECT_LE(mono_us, after);
  // Both bounds are cut to whole milliseconds like the tick itself. With before at 1999 us, a tick
  // of 1 ms is still right.
  EXPECT_GE(mono_ms, before / 1000);
  EXPECT_LE(mono_ms, after / 1000);
}

TEST(WBaseTimeTest, SleepDurationIsFormedIn64Bits) {
  struct Case {
    uint32_t ms;
    time_t sec;
    long nsec;
  } cases[] = {
      {0, 0, 0},
      {999, 0, 999000000},
      {1000, 1, 0},
      // Above 71.6 minutes ms * 1000 no longer fits 32 bits.
      {4294968, 4294, 968000000},
      {0xFFFFFFFFu, 4294967, 295000000},
  };
  for (const auto& c : cases) {
    // For 4294968 ms a 32-bit product with 1000 would wrap, as 4294968000 is above 4294967295. The
    // right split is 4294 s and 968 ms.
    timespec ts = time_detail::SleepDuration(c.ms);
    EXPECT_EQ(ts.tv_sec, c.sec) << c.ms;
    EXPECT_EQ(ts.tv_nsec, c.nsec) << c.ms;
  }
}

TEST(WBaseTimeTest, SleepWaitsAtLeastTheTimeAsked) {
  for (uint32_t ms : {0u, 1u, 15u, 40u}) {
    uint64_t start = MonotonicTickUs();
    Sleep(ms);
    uint64_t elapsed = MonotonicTickUs() - start;
    EXPECT_GE(elapsed, ms * 1000ull) << ms;
    // The upper bound is loose, with 2 s to spare for a busy machine.
    EXPECT_LT(elapsed, ms * 1000ull + 2000000ull) << ms;
  }
}

void NoOpHandler(int) {}

TEST(WBaseTimeTest, SleepResumesAfterASignal) {
  struct sigaction sa {};
  struct sigaction old {};
  sa.sa_handler = NoOpHandler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: the sleep sees EINTR
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

  std::atomic<bool> done{false};
  std::atomic<uint64_t> elapsed{0};
  std::thread sleeper([&] {
    uint64_t start = MonotonicTickUs();
    Sleep(80);
    elapsed = MonotonicTickUs() - start;
    done = true;
  });
  pthread_t handle = sleeper.native_handle();
  // The signals start about 10 ms into an 80 ms sleep, so a Sleep that gave up on EINTR would
  // measure far less than 80000 us.
  for (int i = 0; i < 5 && !done; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) pthread_kill(handle, SIGUSR1);
  }
  sleeper.join();
  // Restored after the join, since the default action of SIGUSR1 would end the process if a signal
  // were still to come.
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_GE(elapsed.load(), 80000u);
}

}  // namespace
}  // namespace WBASELIB
