#include "platform/background_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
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

// The flag a blocking call watches: the only way a request learns to give up.
// The work, once it has seen the flag, stays until the test lets it go: Stop
// must still be waiting then, and return only after the work's end.
TEST_F(BackgroundWorkTest, StopRaisesTheFlagTheWorkWaitsOnAndWaitsForItsEnd) {
  std::promise<void> started, saw_stop, wind_down;
  std::shared_future<void> let_go = wind_down.get_future().share();
  std::atomic<bool> ended{false};
  platform::StartBackgroundWork([&, let_go] {
    const std::atomic<bool>* stop = platform::StopFlagOfThisThread();
    ASSERT_NE(stop, nullptr);
    started.set_value();
    stop->wait(false);
    saw_stop.set_value();
    let_go.wait();
    ended = true;
  });
  ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
  std::atomic<bool> stop_returned{false};
  std::atomic<bool> stop_result{false};
  std::thread stopper([&] {
    stop_result = platform::StopBackgroundWork(10s);
    stop_returned = true;
  });
  ASSERT_EQ(saw_stop.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(stop_returned.load()) << "Stop returned while the work was still running";
  wind_down.set_value();
  stopper.join();
  EXPECT_TRUE(stop_result.load());
  EXPECT_TRUE(ended.load());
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
    bool ended = false;
  };
  auto gate = std::make_shared<Gate>();
  platform::StartBackgroundWork([gate] {
    std::unique_lock<std::mutex> hold(gate->mu);
    gate->cv.wait(hold, [&] { return gate->release; });
    gate->ended = true;
    gate->cv.notify_all();
  });
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::StopBackgroundWork(100ms));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  std::unique_lock<std::mutex> hold(gate->mu);
  EXPECT_FALSE(gate->ended);
  gate->release = true;
  gate->cv.notify_all();
  EXPECT_TRUE(gate->cv.wait_for(hold, 10s, [&] { return gate->ended; }));
}

// Many pieces of work at once: every piece runs exactly once, and Stop
// waits for all of them.
TEST_F(BackgroundWorkTest, ManyPiecesEachRunOnce) {
  std::atomic<int> runs{0};
  for (int i = 0; i < 200; ++i) platform::StartBackgroundWork([&] { runs.fetch_add(1); });
  EXPECT_TRUE(platform::StopBackgroundWork(10s));
  EXPECT_EQ(runs.load(), 200);
}

}  // namespace
