#include "baselib/wtimer_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "baselib/tests/test_waits.h"

namespace WBASELIB {
namespace {

using Clock = std::chrono::steady_clock;

// A clock the test moves by hand.
class FakeClock : public ITimerClock {
 public:
  uint64_t NowMs() override { return now_.load(); }
  void Advance(uint64_t ms) { now_.fetch_add(ms); }

 private:
  std::atomic<uint64_t> now_{1000000};
};

// One timer's view: how often it fired, when, and what its callback does.
struct Probe {
  std::atomic<int> fires{0};
  std::atomic<uint32_t> id{0};
  std::atomic<uint64_t> last_fire{0};
  std::vector<uint64_t> fire_times;  // timer thread only while running
  ITimerClock* clock = nullptr;
  // Runs inside the callback; its result is the callback's. Default: keep.
  std::function<int(uint32_t)> action;

  static int Callback(uint32_t timer_id, uint64_t user) {
    Probe* self = reinterpret_cast<Probe*>(user);
    self->fires.fetch_add(1);
    if (self->clock) {
      self->last_fire.store(self->clock->NowMs());
      self->fire_times.push_back(self->clock->NowMs());
    }
    return self->action ? self->action(timer_id) : 0;
  }
  uint64_t User() { return reinterpret_cast<uint64_t>(this); }
};

// A manager on a fake clock, started; Step moves time and waits until the
// timer thread has done everything due by then.
class WTimerManagerFake : public ::testing::Test {
 protected:
  void Make(uint32_t tick, uint32_t longest) {
    mgr_ = std::make_unique<WTimerManager>(tick, longest);
    mgr_->SetClock(&clock_);
    ASSERT_TRUE(mgr_->StartTimer(FALSE));
  }
  void TearDown() override {
    if (mgr_) mgr_->StopTimer();
  }
  void Step(uint64_t total_ms, uint64_t step_ms) {
    for (uint64_t t = 0; t < total_ms; t += step_ms) {
      clock_.Advance(step_ms);
      ASSERT_TRUE(mgr_->Flush(5000));
    }
  }
  uint32_t Add(Probe& probe, uint32_t interval) {
    probe.clock = &clock_;
    const uint32_t id = mgr_->AddTimer(&Probe::Callback, probe.User(), interval);
    probe.id.store(id);
    return id;
  }

  FakeClock clock_;
  std::unique_ptr<WTimerManager> mgr_;
};

TEST(WTimerManagerLevels, LevelsFollowTickAndLongestInterval) {
  struct Case {
    uint32_t tick, longest;
    std::vector<uint32_t> intervals;
  };
  const Case cases[] = {
      {10, 10000, {10, 100, 1000, 10000}},  // the media QoS layer's
      {10000, 10000, {10000}},              // the socket layer's
      {10, 9999, {10, 100, 1000}},
      {10, 5, {10}},  // longest below the tick: still one level
      {1, 1, {1}},
      {0, 1000, {}},  // no tick, no levels
      {1, 0xFFFFFFFFu, {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000}},
  };
  for (const Case& c : cases) {
    WTimerManager mgr(c.tick, c.longest);
    ASSERT_EQ(mgr.GetLevelCount(), c.intervals.size()) << c.tick << "/" << c.longest;
    for (uint32_t i = 0; i < c.intervals.size(); ++i) EXPECT_EQ(mgr.GetLevelInterval(i), c.intervals[i]);
    EXPECT_EQ(mgr.GetLevelInterval(mgr.GetLevelCount()), 0u);
  }
  WTimerManager none(0, 1000);
  EXPECT_FALSE(none.StartTimer(FALSE));
}

TEST(WTimerManagerLevels, LevelChoice) {
  struct Case {
    uint32_t tick, longest, interval, level;
  };
  const Case cases[] = {
      {10, 10000, 0, 0},     {10, 10000, 5, 0},     {10, 10000, 10, 0},    {10, 10000, 30, 0},
      {10, 10000, 99, 0},    {10, 10000, 100, 1},   {10, 10000, 150, 0},   {10, 10000, 200, 1},
      {10, 10000, 550, 1},   {10, 10000, 1000, 2},  {10, 10000, 1500, 1},  {10, 10000, 1550, 1},
      {10, 10000, 2000, 2},  {10, 10000, 10000, 3}, {10, 10000, 30000, 3}, {10, 10000, 0xFFFFFFFFu, 3},
      {10000, 10000, 30000, 0}, {10000, 10000, 10, 0},
  };
  for (const Case& c : cases) {
    WTimerManager mgr(c.tick, c.longest);
    EXPECT_EQ(mgr.ChooseLevel(c.interval), c.level) << "tick " << c.tick << " interval " << c.interval;
  }
}

// Ten seconds of the QoS layer's manager in 10 ms steps: each timer fires
// once its interval less half its level's interval has passed, at the
// first examination of its level after that.
TEST_F(WTimerManagerFake, FireCountsOverTenSeconds) {
  Make(10, 10000);
  struct Case {
    uint32_t interval;
    int fires;
  };
  const Case cases[] = {
      {3, 1000},  // below the tick: every examination of level 0
      {10, 1000}, {30, 333}, {150, 66}, {200, 50}, {550, 16},
      {1000, 10}, {1500, 6}, {2000, 5}, {30000, 0},
  };
  std::vector<std::unique_ptr<Probe>> probes;
  for (const Case& c : cases) {
    probes.push_back(std::make_unique<Probe>());
    ASSERT_NE(Add(*probes.back(), c.interval), 0u);
  }
  Probe once;
  once.action = [](uint32_t) { return WTIMER_RESULT_END; };
  Add(once, 10);
  Step(10000, 10);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(probes[i]->fires.load(), cases[i].fires) << "interval " << cases[i].interval;
  }
  EXPECT_EQ(once.fires.load(), 1);
  EXPECT_EQ(mgr_->GetTimerCount(), std::size(cases));
}

// The socket layer's manager: one 10 s level; a 30 s timer added 3 s into
// a tick is due once more than 25 s have passed, at the next examination.
TEST_F(WTimerManagerFake, SocketLayerThirtySecondTimer) {
  Make(10000, 10000);
  clock_.Advance(3000);
  ASSERT_TRUE(mgr_->Flush(5000));
  Probe probe;
  Add(probe, 30000);
  const uint64_t added = clock_.NowMs();
  Step(67000, 1000);
  ASSERT_EQ(probe.fires.load(), 2);
  const uint64_t first_gap = probe.fire_times[0] - added;
  EXPECT_GE(first_gap, 25000u);
  EXPECT_LE(first_gap, 35000u);
  EXPECT_EQ(probe.fire_times[1] - probe.fire_times[0], 30000u);
}

class ObjectTimer : public ITimer {
 public:
  int OnTimer(uint32_t nTimerID) override {
    ids.push_back(nTimerID);
    return ids.size() == 3 ? WTIMER_RESULT_END : 0;
  }
  std::vector<uint32_t> ids;
};

TEST_F(WTimerManagerFake, ObjectTimerGetsItsIdAndEndsByResult) {
  Make(10, 10000);
  ObjectTimer timer;
  const uint32_t id = mgr_->AddTimer(&timer, 10);
  ASSERT_NE(id, 0u);
  Step(100, 10);
  EXPECT_EQ(timer.ids, (std::vector<uint32_t>{id, id, id}));
  EXPECT_EQ(mgr_->GetTimerCount(), 0u);
}

TEST(WTimerManagerLifecycle, AddNeedsStartAndIdsRestartAfterStop) {
  WTimerManager mgr(10, 10000);
  Probe probe;
  EXPECT_EQ(mgr.AddTimer(&Probe::Callback, probe.User(), 10), 0u);
  ASSERT_TRUE(mgr.StartTimer(FALSE));
  EXPECT_EQ(mgr.AddTimer(static_cast<ITimer*>(nullptr), 10), 0u);
  EXPECT_EQ(mgr.AddTimer(static_cast<TimerCallback>(nullptr), 0, 10), 0u);
  EXPECT_EQ(mgr.AddTimer(&Probe::Callback, probe.User(), 10000), 1u);
  EXPECT_EQ(mgr.AddTimer(&Probe::Callback, probe.User(), 10000), 2u);
  mgr.StopTimer();
  EXPECT_EQ(mgr.GetTimerCount(), 0u);
  EXPECT_EQ(mgr.AddTimer(&Probe::Callback, probe.User(), 10000), 0u);
  mgr.RemoveTimer(1);  // stopped: nothing to do, no crash
  ASSERT_TRUE(mgr.StartTimer(FALSE));
  EXPECT_EQ(mgr.AddTimer(&Probe::Callback, probe.User(), 10000), 1u);
  EXPECT_EQ(mgr.GetTimerCount(), 1u);
}

// A callback that removes its own timer (and may also end it by its
// result) returns normally; the timer never fires again, is unlinked, and
// the walk goes on to the timers behind it.
TEST_F(WTimerManagerFake, TimerRemovedFromItsOwnCallback) {
  struct Case {
    bool remove_self;
    int result;
  };
  const Case cases[] = {{true, 0}, {true, WTIMER_RESULT_END}, {false, WTIMER_RESULT_END}};
  for (const Case& c : cases) {
    Make(10, 10000);
    Probe behind, self;
    Add(behind, 10);  // added first: walked after `self`
    self.action = [&](uint32_t id) {
      if (c.remove_self) mgr_->RemoveTimer(id);
      return c.result;
    };
    Add(self, 10);
    Step(100, 10);
    EXPECT_EQ(self.fires.load(), 1) << c.remove_self << "/" << c.result;
    EXPECT_EQ(behind.fires.load(), 10);
    EXPECT_EQ(mgr_->GetTimerCount(), 1u);
    mgr_->StopTimer();
  }
}

// A timer removed by a callback that runs just before it in the same walk
// does not fire in that walk.
TEST_F(WTimerManagerFake, TimerRemovedByEarlierCallbackOfTheWalk) {
  Make(10, 10000);
  Probe victim, killer;
  Add(victim, 10);
  const uint32_t victim_id = victim.id.load();
  killer.action = [&](uint32_t) {
    mgr_->RemoveTimer(victim_id);
    return 0;
  };
  Add(killer, 10);
  Step(50, 10);
  EXPECT_EQ(victim.fires.load(), 0);
  EXPECT_EQ(killer.fires.load(), 5);
  EXPECT_EQ(mgr_->GetTimerCount(), 1u);
}

// Fills the node pool's first block so the next node freed is the next
// one handed out: a newer timer then reuses an older timer's node.
void FillPool(WTimerManager& mgr, Probe& filler, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) ASSERT_NE(mgr.AddTimer(&Probe::Callback, filler.User(), 3600000), 0u);
}

// A timer that ended by its result leaves its id behind; the owner's late
// RemoveTimer of that id must not end the newer timer that took its node.
TEST_F(WTimerManagerFake, StaleIdDoesNotEndNewerTimer) {
  Make(10, 10000);
  Probe filler, old_timer, newer;
  old_timer.action = [](uint32_t) { return WTIMER_RESULT_END; };
  const uint32_t old_id = Add(old_timer, 10);
  FillPool(*mgr_, filler, WTimerManager::kPoolBlock - 1);
  Step(10, 10);
  ASSERT_EQ(old_timer.fires.load(), 1);
  const uint32_t new_id = Add(newer, 10);
  ASSERT_NE(new_id, 0u);
  EXPECT_NE(new_id, old_id);
  mgr_->RemoveTimer(old_id);
  Step(50, 10);
  EXPECT_EQ(newer.fires.load(), 5);
}

// A callback removes its own timer (a removal message is queued) and ends
// it by its result (the walk frees the node at once); a later callback of
// the same walk adds a timer that takes that node. The queued removal must
// not end the new timer.
TEST_F(WTimerManagerFake, QueuedRemovalDoesNotEndTimerThatReusedTheNode) {
  Make(10, 10000);
  Probe filler, adder, self, added;
  std::atomic<uint32_t> self_id{0};
  FillPool(*mgr_, filler, WTimerManager::kPoolBlock - 2);
  adder.action = [&](uint32_t) {
    Add(added, 10);
    return WTIMER_RESULT_END;
  };
  Add(adder, 10);  // walked after `self`
  self.action = [&](uint32_t id) {
    mgr_->RemoveTimer(id);
    return WTIMER_RESULT_END;
  };
  self_id = Add(self, 10);
  Step(10, 10);
  ASSERT_EQ(self.fires.load(), 1);
  ASSERT_NE(added.id.load(), 0u);
  EXPECT_NE(added.id.load(), self_id.load());
  Step(50, 10);
  EXPECT_EQ(added.fires.load(), 5);
  EXPECT_EQ(mgr_->GetTimerCount(), WTimerManager::kPoolBlock - 2 + 1);
}

// A callback that adds a timer of the same interval sees it fire one full
// interval later, not in the walk that added it.
TEST_F(WTimerManagerFake, TimerAddedInCallbackWaitsOneInterval) {
  Make(10, 10000);
  Probe parent, child;
  parent.action = [&](uint32_t) {
    Add(child, 100);
    return WTIMER_RESULT_END;
  };
  Add(parent, 100);
  Step(300, 10);
  ASSERT_EQ(parent.fires.load(), 1);
  ASSERT_EQ(child.fires.load(), 2);
  EXPECT_EQ(child.fire_times[0] - parent.fire_times[0], 100u);
}

// A thread starved for an hour catches up with one examination per level,
// not 360,000 queued ticks; the queue does not overflow and timers keep
// their period afterwards.
TEST_F(WTimerManagerFake, LongStallCatchesUpOnce) {
  Make(10, 10000);
  Probe fast, slow;
  Add(fast, 10);
  Add(slow, 1000);
  clock_.Advance(3600000);
  ASSERT_TRUE(mgr_->Flush(5000));
  EXPECT_EQ(fast.fires.load(), 1);
  EXPECT_EQ(slow.fires.load(), 1);
  Step(1000, 10);
  EXPECT_EQ(fast.fires.load(), 101);
  EXPECT_EQ(slow.fires.load(), 2);
}

// Once RemoveTimer returns on another thread, the timer's callback has
// finished and does not start again, so the owner may free its target.
TEST_F(WTimerManagerFake, RemoveFromOtherThreadWaitsForRunningCallback) {
  Make(10, 10000);
  Probe probe;
  std::atomic<bool> entered{false}, release{false}, removed{false};
  probe.action = [&](uint32_t) {
    entered = true;
    WaitUntil([&] { return release.load(); });
    return 0;
  };
  const uint32_t id = Add(probe, 10);
  clock_.Advance(10);
  std::thread flusher([&] { mgr_->Flush(10000); });
  ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
  std::thread remover([&] {
    mgr_->RemoveTimer(id);
    removed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(removed.load());
  release = true;
  remover.join();
  flusher.join();
  EXPECT_TRUE(removed.load());
  Step(50, 10);
  EXPECT_EQ(probe.fires.load(), 1);
  EXPECT_EQ(mgr_->GetTimerCount(), 0u);
}

TEST_F(WTimerManagerFake, StopFromCallbackThenRestart) {
  Make(10, 10000);
  Probe stopper;
  stopper.action = [&](uint32_t) {
    mgr_->StopTimer();
    return 0;
  };
  Add(stopper, 10);
  clock_.Advance(10);
  mgr_->Flush(1000);  // may fail: the thread ends while flushing
  ASSERT_TRUE(WaitUntil([&] { return stopper.fires.load() == 1; }));
  EXPECT_EQ(mgr_->AddTimer(&Probe::Callback, stopper.User(), 10), 0u);
  ASSERT_TRUE(mgr_->StartTimer(FALSE));
  Probe after;
  EXPECT_EQ(Add(after, 10), 1u);
  Step(30, 10);
  EXPECT_EQ(after.fires.load(), 3);
  EXPECT_EQ(stopper.fires.load(), 1);
}

// The real monotonic clock: a 10 ms timer fires about every 10 ms, never
// faster than its tick.
TEST(WTimerManagerRealClock, TenMillisecondTimerFires) {
  WTimerManager mgr(10, 10000);
  ASSERT_TRUE(mgr.StartTimer(FALSE));
  Probe probe;
  const auto start = Clock::now();
  ASSERT_NE(mgr.AddTimer(&Probe::Callback, probe.User(), 10), 0u);
  ASSERT_TRUE(WaitUntil([&] { return probe.fires.load() >= 10; }));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // Ten firings take ten distinct ticks; the first may be counted for a
  // tick that passed just before the timer was added.
  EXPECT_GE(ms, 75);
  mgr.StopTimer();
}

// Many threads add and remove timers while callbacks end, add and remove
// timers too; no callback may start after its RemoveTimer returned.
TEST(WTimerManagerRealClock, ConcurrentAddRemove) {
  WTimerManager mgr(1, 1000);
  ASSERT_TRUE(mgr.StartTimer(FALSE));
  constexpr int kThreads = 4;
  constexpr int kSlots = 64;
  struct Slot {
    std::atomic<bool> removed{false};
    std::atomic<int> late_fires{0};
    std::atomic<int> fires{0};
  };
  static Slot slots[kThreads * kSlots];
  static WTimerManager* manager;
  manager = &mgr;
  for (Slot& s : slots) s.late_fires = 0;
  auto callback = [](uint32_t id, uint64_t user) -> int {
    Slot& slot = slots[user];
    if (slot.removed.load()) slot.late_fires.fetch_add(1);
    const int n = slot.fires.fetch_add(1);
    if (n % 7 == 3) return WTIMER_RESULT_END;
    if (n % 11 == 5) {
      // Churn from inside a callback: a short-lived extra timer.
      const uint32_t extra = manager->AddTimer(
          [](uint32_t, uint64_t) { return WTIMER_RESULT_END; }, 0, 2);
      if (n % 2) manager->RemoveTimer(extra);
    }
    return 0;
  };
  std::vector<std::thread> threads;
  const auto end = Clock::now() + std::chrono::milliseconds(300);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      while (Clock::now() < end) {
        const int index = t * kSlots + static_cast<int>(rng() % kSlots);
        Slot& slot = slots[index];
        slot.removed = false;
        const uint32_t id = mgr.AddTimer(callback, static_cast<uint64_t>(index), rng() % 5);
        ASSERT_NE(id, 0u);
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        mgr.RemoveTimer(id);
        slot.removed = true;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  mgr.StopTimer();
  int late = 0, fires = 0;
  for (Slot& s : slots) {
    late += s.late_fires.load();
    fires += s.fires.load();
  }
  EXPECT_EQ(late, 0);
  EXPECT_GT(fires, 0);
}

}  // namespace
}  // namespace WBASELIB
