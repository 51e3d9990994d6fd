// Live ids: an ended id stays ended, a new object never gets an old id, and
// ending an id waits for work pinned to it on other threads but not for the
// ending thread's own.
#include "baselib/live_ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(LiveIdsTest, EndedIdsStayEndedAndAreNeverReused) {
  EXPECT_FALSE(WBASELIB::IsLive(0));
  const uint64_t first = WBASELIB::BeginLive();
  EXPECT_NE(first, 0u);
  EXPECT_TRUE(WBASELIB::IsLive(first));
  WBASELIB::EndLive(first);
  EXPECT_FALSE(WBASELIB::IsLive(first));
  WBASELIB::EndLive(first);  // twice: ignored
  const uint64_t second = WBASELIB::BeginLive();
  EXPECT_NE(second, first);
  EXPECT_TRUE(WBASELIB::IsLive(second));
  EXPECT_FALSE(WBASELIB::IsLive(first));
  WBASELIB::EndLive(second);
}

// The pattern the ids exist for: a listener that destroys its caller from
// inside the call, detected afterwards through a copy of the id.
TEST(LiveIdsTest, ACallerDestroyedInsideACallbackIsSeenGone) {
  struct Caller {
    ~Caller() { WBASELIB::EndLive(id); }
    const uint64_t id = WBASELIB::BeginLive();
  };
  auto caller = std::make_unique<Caller>();
  const uint64_t self = caller->id;
  auto listener = [&] { caller.reset(); };
  listener();
  EXPECT_FALSE(WBASELIB::IsLive(self));
}

TEST(LiveIdsTest, ThreadsTakeDistinctIds) {
  constexpr int kThreads = 8, kEach = 500;
  std::vector<std::vector<uint64_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&taken, t] {
      for (int i = 0; i < kEach; ++i) taken[t].push_back(WBASELIB::BeginLive());
    });
  for (auto& th : threads) th.join();
  std::vector<uint64_t> all;
  for (auto& ids : taken) all.insert(all.end(), ids.begin(), ids.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  for (uint64_t id : all) WBASELIB::EndLive(id);
}

// The pinned work runs on a worker; the ending on the test's thread must
// not return before the worker lets go, however the two interleave.
TEST(LiveIdsTest, EndingWaitsForAPinOnAnotherThread) {
  for (bool stop_only : {false, true}) {
    const uint64_t id = WBASELIB::BeginLive();
    std::promise<void> pinned, release;
    std::atomic<bool> working{false};
    std::thread worker([&] {
      WBASELIB::LivePin pin(id);
      EXPECT_TRUE(pin.held());
      working = true;
      pinned.set_value();
      release.get_future().wait();
      working = false;
    });
    pinned.get_future().wait();
    auto ending = std::async(std::launch::async, [&] {
      if (stop_only) {
        WBASELIB::WaitUnpinned(id);
      } else {
        WBASELIB::EndLive(id);
      }
      return working.load();
    });
    EXPECT_EQ(ending.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout)
        << "returned while the work was pinned";
    release.set_value();
    EXPECT_FALSE(ending.get()) << "returned before the pinned work ended";
    worker.join();
    EXPECT_EQ(WBASELIB::IsLive(id), stop_only);
    WBASELIB::EndLive(id);
  }
}

TEST(LiveIdsTest, OwnPinsAreNotWaitedForAndEndedIdsAreNotPinned) {
  const uint64_t id = WBASELIB::BeginLive();
  {
    WBASELIB::LivePin outer(id);
    WBASELIB::LivePin inner(id);  // pinned again on the same thread
    EXPECT_TRUE(inner.held());
    WBASELIB::WaitUnpinned(id);  // returns at once: the pins are this thread's
    WBASELIB::EndLive(id);       // the work ends its own object
    WBASELIB::LivePin late(id);
    EXPECT_FALSE(late.held());
  }
  // Dropped pins leave nothing behind: another thread may wait again.
  std::thread([id] { WBASELIB::WaitUnpinned(id); }).join();
  WBASELIB::LivePin none(0);
  EXPECT_FALSE(none.held());
}

}  // namespace
