#include "platform/background_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

class BackgroundWorkTest : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::StopBackgroundWork(10s);
    platform::ResetBackgroundWorkForTesting();
  }
};

// The flag a blocking call polls: the only way a request learns to give up.
TEST_F(BackgroundWorkTest, StopRaisesTheFlagTheWorkWaitsOnAndJoinsIt) {
  std::atomic<bool> started{false};
  std::atomic<bool> saw_stop{false};
  std::atomic<bool> ended{false};
  platform::StartBackgroundWork([&] {
    const std::atomic<bool>* stop = platform::StopFlagOfThisThread();
    ASSERT_NE(stop, nullptr);
    started = true;
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!stop->load() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
    saw_stop = stop->load();
    std::this_thread::sleep_for(50ms);  // work that takes a moment to wind down
    ended = true;
  });
  while (!started) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(platform::StopBackgroundWork(10s));
  // Waited for, not merely signalled: its last step is over when Stop returns.
  EXPECT_TRUE(ended.load());
  EXPECT_TRUE(saw_stop.load());
}

TEST_F(BackgroundWorkTest, NoFlagOutsideAWorkThread) { EXPECT_EQ(platform::StopFlagOfThisThread(), nullptr); }

// Work that ignores the flag must not hold the program's end for ever: Stop
// gives up after its limit and says so, and the thread still ends cleanly.
TEST_F(BackgroundWorkTest, StopGivesUpOnWorkThatOutlivesTheLimit) {
  // Shared, not on this stack: the thread outlives the Stop call.
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> ended{false};
  };
  auto gate = std::make_shared<Gate>();
  platform::StartBackgroundWork([gate] {
    {
      std::unique_lock<std::mutex> hold(gate->mu);
      gate->cv.wait(hold, [&] { return gate->release; });
    }
    gate->ended = true;
  });
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::StopBackgroundWork(100ms));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_FALSE(gate->ended.load());
  {
    std::lock_guard<std::mutex> hold(gate->mu);
    gate->release = true;
  }
  gate->cv.notify_all();
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!gate->ended && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(gate->ended.load());
}

// Many short pieces of work at once: every piece runs exactly once, and
// Stop waits for all of them.
TEST_F(BackgroundWorkTest, ManyPiecesEachRunOnce) {
  std::atomic<int> runs{0};
  for (int i = 0; i < 200; ++i)
    platform::StartBackgroundWork([&] {
      std::this_thread::sleep_for(1ms);
      runs.fetch_add(1);
    });
  EXPECT_TRUE(platform::StopBackgroundWork(10s));
  EXPECT_EQ(runs.load(), 200);
}

}  // namespace
