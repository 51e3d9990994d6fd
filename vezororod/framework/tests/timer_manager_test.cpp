/*
 * Drives a TimerManager through arming, firing, killing and freeing timers, and checks ids,
 * counts, log lines and planned waits. Most tests run on a fake clock: the test moves a
 * millisecond counter, calls Poll, and reads what a RecordingSink collected during that call, so
 * results do not depend on real time. Timer objects, groups and id timers draw on one pool of
 * slots, which is why many tests end by comparing GetFreeCount with its starting value. The plan
 * tests check how long a thread would sleep, and the last three tests start the real thread, where
 * Stop has to come before the final counts are read.
 */
#include "vezororod/framework/timer_manager.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "baselib/wbase_time.h"
#include "vezororod/framework/com_ptr.h"
#include "vezororod/framework/framework_log.h"

namespace {

using FRAMEWORKSDK::ComPtr;
using Wheel = RosTimer<ZoTimerNotify>;

// Id of a timer object in slot 0. Later slots add their index, so slot 1234 answers to kSingle +
// 1234, while group members carry their group number in the top byte instead.
constexpr uint32_t kSingle = ZO_TIMER_SINGLE_ID_BASE;

// The log sink is a plain function and cannot carry a fixture pointer, so captured lines live in
// globals that SetUp empties before each fixture test.
std::mutex g_log_mutex;
std::vector<std::string> g_log_lines;
// Keeps the text alone. Pushing it into a std::string copies it, so the caller's buffer need not
// outlive the call.
void CaptureLine(Zorvex::LogLevel, const char*, int, const char* text) {
  std::lock_guard<std::mutex> hold(g_log_mutex);
  g_log_lines.push_back(text);
}

// Records every expiry; an optional hook runs inside the delivery.
class RecordingSink : public IWTimer {
 public:
  // Takes down the id first and runs the hook after the inner block has released the mutex. The
  // mutex is not recursive, so a hook that called Count or Ids under the lock would deadlock.
  // Because the id is stored first, a hook also sees its own delivery counted.
  int OnTimer(unsigned int id) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ids_.push_back(id);
    }
    if (hook) hook(id);
    return result;
  }
  std::vector<uint32_t> Ids() {
    std::lock_guard<std::mutex> hold(mutex_);
    return ids_;
  }
  size_t Count() { return Ids().size(); }
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    ids_.clear();
  }

  // Read without the lock, so it has to be set while no delivery can run: the threaded tests
  // assign it before Start.
  std::function<void(uint32_t)> hook;
  // What OnTimer returns to the manager: 0 accepts the delivery, and the undelivered-expiry test
  // sets 1 to refuse it.
  int result = 0;

 private:
  std::mutex mutex_;
  std::vector<uint32_t> ids_;
};

// Builds a notify record that delivers to `sink`. Zeroing it first keeps stack garbage out of the
// fields not set here. The record holds a bare pointer, so the sink must outlive the timers armed
// with it.
ZoTimerNotify SinkNotify(IWTimer* sink) {
  ZoTimerNotify n;
  std::memset(&n, 0, sizeof(n));
  n.Notify.nNotifyMode = WBASE_NOTIFYMODE_TIMER;
  n.Notify.pTimer = sink;
  return n;
}

// A manager on a clock the test moves; the thread is not started, the test
// polls.
class TimerManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> hold(g_log_mutex);
      g_log_lines.clear();
    }
    FRAMEWORKSDK::SetFrameworkLogSink(CaptureLine);
    // The manager reads time through this lambda, so nothing expires until a test changes now_ms_
    // and polls.
    manager_ = std::make_unique<TimerManager>(nullptr, [this] { return now_ms_.load(); });
  }
  void TearDown() override {
    // Destroyed before the log sink is taken away, so that a line logged during destruction would
    // still reach CaptureLine. Timers held by a test body are already gone by now, as they are
    // locals.
    manager_.reset();
    FRAMEWORKSDK::SetFrameworkLogSink(nullptr);
  }

  // Moves the clock by `ms` and polls once.
  void Advance(uint64_t ms) {
    // Unsigned addition wraps, so a negative step cast to uint64_t moves the clock backwards.
    now_ms_ += ms;
    manager_->Poll();
  }
  // Moves the clock in 10 ms steps, polling after each.
  void Step(uint64_t ms) {
    // Rounds up to whole ticks: Step(25) moves 30 ms in three polls. Step(0) does not poll at all.
    for (uint64_t done = 0; done < ms; done += 10) Advance(10);
  }

  // Starts on a multiple of 10 ms, so ticks line up with round numbers, and far enough from 0 for
  // the case that steps back 5000 ms.
  std::atomic<uint64_t> now_ms_{1'000'000};
  std::unique_ptr<TimerManager> manager_;
  RecordingSink sink_;
};

TEST_F(TimerManagerTest, AnswersItsTwoInterfaces) {
  manager_->NonDelegatingAddRef();  // the fixture's own reference; it deletes the manager
  ComPtr<IZoTimerManager> timers;
  ComPtr<ITimerAllocator> ids;
  ComPtr<IUnknown> other;
  EXPECT_EQ(manager_->NonDelegatingQueryInterface(IID_IZoTimerManager, timers.PutVoid()), S_OK);
  EXPECT_EQ(manager_->NonDelegatingQueryInterface(IID_ITimerAllocator, ids.PutVoid()), S_OK);
  // With several base classes the interface pointers can differ in address, so each result is
  // compared with the matching base of the manager rather than with the manager itself.
  EXPECT_EQ(timers.Get(), static_cast<IZoTimerManager*>(manager_.get()));
  EXPECT_EQ(ids.Get(), static_cast<ITimerAllocator*>(manager_.get()));
  const _GUID unknown = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 4}};
  EXPECT_EQ(manager_->NonDelegatingQueryInterface(unknown, other.PutVoid()), E_NOINTERFACE);
}

TEST_F(TimerManagerTest, OneShotFiresOnceAtItsInterval) {
  auto timer = manager_->CreateTimer();
  ASSERT_TRUE(timer);
  EXPECT_TRUE(timer->IsMyTimer(kSingle));  // the first slot of a fresh manager
  EXPECT_FALSE(timer->IsTimerSet());
  const ZoTimerNotify n = SinkNotify(&sink_);
  ASSERT_TRUE(timer->SetTimer(ZO_TIMER_ONCE, 50, &n));
  EXPECT_TRUE(timer->IsTimerSet());
  // 50 ms is five ticks. Four polls up to 40 ms must stay silent and the fifth fires.
  Step(40);
  EXPECT_EQ(sink_.Count(), 0u);
  Step(10);
  EXPECT_EQ(sink_.Ids(), std::vector<uint32_t>{kSingle});
  EXPECT_FALSE(timer->IsTimerSet());
  Step(500);
  EXPECT_EQ(sink_.Count(), 1u);
  // Expiry has already disarmed the one-shot, so KillTimer reports that there was nothing to kill.
  EXPECT_FALSE(timer->KillTimer());
}

TEST_F(TimerManagerTest, PeriodicFiresOncePerPeriodUntilKilled) {
  auto timer = manager_->CreateTimer();
  const ZoTimerNotify n = SinkNotify(&sink_);
  ASSERT_TRUE(timer->SetTimer(ZO_TIMER_PERIODIC, 30, &n));
  // 300 ms holds ten periods of 30 ms, the last ending exactly on the final poll, hence 10
  // expiries.
  Step(300);
  EXPECT_EQ(sink_.Count(), 10u);
  EXPECT_TRUE(timer->IsTimerSet());
  EXPECT_TRUE(timer->KillTimer());
  EXPECT_FALSE(timer->IsTimerSet());
  Step(300);
  EXPECT_EQ(sink_.Count(), 10u);
}

TEST_F(TimerManagerTest, SettingAnArmedTimerMovesIt) {
  auto timer = manager_->CreateTimer();
  const ZoTimerNotify n = SinkNotify(&sink_);
  ASSERT_TRUE(timer->SetTimer(ZO_TIMER_ONCE, 50, &n));
  Step(20);
  ASSERT_TRUE(timer->SetTimer(ZO_TIMER_ONCE, 100, &n));
  // The second arming was made at 20 ms, so it is due at 120 ms. This step ends at 110 ms, well
  // past the 50 ms at which the first arming would have fired.
  Step(90);
  EXPECT_EQ(sink_.Count(), 0u);  // the first arming is gone
  Step(10);
  EXPECT_EQ(sink_.Count(), 1u);
  Step(200);
  EXPECT_EQ(sink_.Count(), 1u);
}

// A thread that missed polls catches up by firing once per missed period;
// a step of more than two seconds, or backwards, is taken as a clock jump and
// absorbed instead.
TEST_F(TimerManagerTest, CatchUpAfterAStallAndJumpsAbsorbed) {
  // fires_in_stall counts the periods that end within the stall: 1990 ms with a 100 ms period
  // passes 100, 200 and so on up to 1900, giving 19. The limit is 200 ticks of 10 ms, so 2000 ms
  // is still caught up while 2010 ms is dropped.
  struct Case {
    const char* name;
    int32_t period_ms;
    int64_t stall_ms;
    size_t fires_in_stall;
  } cases[] = {
      {"10 ms behind by 30 ms", 10, 30, 3},
      {"100 ms behind by 1990 ms", 100, 1990, 19},
      {"exactly 200 ticks still catches up", 100, 2000, 20},
      {"forward 2010 ms is a jump", 100, 2010, 0},
      {"forward 3 s is a jump", 10, 3000, 0},
      {"backwards is a jump", 10, -5000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_.Clear();
    auto timer = manager_->CreateTimer();
    const ZoTimerNotify n = SinkNotify(&sink_);
    ASSERT_TRUE(timer->SetTimer(ZO_TIMER_PERIODIC, c.period_ms, &n));
    // Taken before the stall, to show below that a jump leaves the wheel where it stood.
    const uint32_t position = manager_->GetPosition();
    // A single poll has to deal with the whole stall. The cast turns -5000 into a huge unsigned
    // number, which wraps the clock 5 s back.
    Advance(static_cast<uint64_t>(c.stall_ms));
    EXPECT_EQ(sink_.Count(), c.fires_in_stall);
    if (c.fires_in_stall == 0) {
      EXPECT_EQ(manager_->GetPosition(), position);  // the wheel did not move
      // The pending timer fires one period after the jump.
      Step(static_cast<uint64_t>(c.period_ms) - 10);
      // For a 10 ms period the step above is Step(0), so this checks that the jump itself has
      // fired nothing.
      EXPECT_EQ(sink_.Count(), 0u);
      Step(10);
      EXPECT_EQ(sink_.Count(), 1u);
    }
  }
}

// A one-shot re-armed with 0 ms from its own expiry lands in the bucket being
// fired; it must wait for the next poll rather than fire again at once.
TEST_F(TimerManagerTest, ZeroTickReArmFromItsOwnExpiryFiresOnTheNextPoll) {
  auto timer = manager_->CreateTimer();
  const ZoTimerNotify n = SinkNotify(&sink_);
  int rearms = 0;
  // The hook captures locals of this test by reference while sink_ belongs to the fixture, which
  // is why it is cleared before the test returns.
  sink_.hook = [&](uint32_t) {
    // Bounded so that a wheel that loops still ends the test.
    if (++rearms < 1000) timer->SetTimer(ZO_TIMER_ONCE, 0, &n);
  };
  ASSERT_TRUE(timer->SetTimer(ZO_TIMER_ONCE, 0, &n));
  // The clock has not moved. A poll still fires the bucket the wheel stands on, and exactly one
  // expiry shows that the re-arming done by the hook was left for later.
  manager_->Poll();
  EXPECT_EQ(sink_.Count(), 1u);
  manager_->Poll();
  EXPECT_EQ(sink_.Count(), 2u);
  Advance(10);
  EXPECT_EQ(sink_.Count(), 3u);
  EXPECT_TRUE(timer->IsTimerSet());
  sink_.hook = nullptr;
  timer.reset();
}

TEST_F(TimerManagerTest, ZeroMillisecondOneShotFiresAtTheNextPoll) {
  auto timer = manager_->CreateTimer();
  const ZoTimerNotify n = SinkNotify(&sink_);
  // 9 ms divides down to 0 ticks, so the timer lands in the current bucket and fires without the
  // clock moving.
  ASSERT_TRUE(timer->SetTimer(ZO_TIMER_ONCE, 9, &n));  // under one tick
  manager_->Poll();
  EXPECT_EQ(sink_.Count(), 1u);
}

TEST_F(TimerManagerTest, IntervalLimits) {
  // A periodic timer needs at least one whole tick, so 9 ms is refused for it although a one-shot
  // may use 0. The upper limit is 262143 ticks, or 2621430 ms, and is checked in milliseconds:
  // 2621431 would divide down to the same tick count but is refused. Mode 2 is neither of the two
  // modes.
  struct Case {
    uint32_t mode;
    int32_t interval;
    bool accepted;
  } cases[] = {
      {ZO_TIMER_PERIODIC, 9, false},       {ZO_TIMER_PERIODIC, 10, true},
      {ZO_TIMER_ONCE, 0, true},            {ZO_TIMER_ONCE, 2621430, true},
      {ZO_TIMER_ONCE, 2621431, false},     {ZO_TIMER_PERIODIC, 2621430, true},
      {ZO_TIMER_PERIODIC, 2621431, false}, {ZO_TIMER_ONCE, -1, false},
      {2, 100, false},
  };
  auto timer = manager_->CreateTimer();
  const ZoTimerNotify n = SinkNotify(&sink_);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " interval " << c.interval);
    // Arms the timer before the case is tried, so the KillTimer below must return true either way:
    // it finds the new arming if the case was accepted and this one if it was refused.
    ASSERT_TRUE(timer->SetTimer(ZO_TIMER_ONCE, 50, &n));
    EXPECT_EQ(timer->SetTimer(c.mode, c.interval, &n), c.accepted);
    EXPECT_TRUE(timer->KillTimer());
  }
  EXPECT_FALSE(timer->SetTimer(ZO_TIMER_ONCE, 50, nullptr));

  // A refused arming keeps the earlier one.
  ASSERT_TRUE(timer->SetTimer(ZO_TIMER_ONCE, 50, &n));
  EXPECT_FALSE(timer->SetTimer(ZO_TIMER_PERIODIC, 9, &n));
  // The refused call asked for 9 ms. One expiry after 50 ms shows that the earlier arming kept
  // both its time and its one-shot mode.
  Step(50);
  EXPECT_EQ(sink_.Count(), 1u);
}

TEST_F(TimerManagerTest, LongestIntervalFiresAfterTheWholeWheel) {
  auto timer = manager_->CreateTimer();
  const ZoTimerNotify n = SinkNotify(&sink_);
  ASSERT_TRUE(timer->SetTimer(ZO_TIMER_ONCE, 2621430, &n));
  // Polls every 1.5 s move the wheel without taking it for a jump.
  for (uint64_t elapsed = 0; elapsed + 1500 <= 2620500; elapsed += 1500) Advance(1500);
  // 1747 polls of 1500 ms have brought the clock to 2620500 ms, 930 ms short of the expiry.
  EXPECT_EQ(sink_.Count(), 0u);
  Step(1000);
  EXPECT_EQ(sink_.Count(), 1u);
}

TEST_F(TimerManagerTest, AllocTimerRaisesShortIntervalsAndRefusesBadOnes) {
  // AllocTimer raises intervals below 100 ms to 100, so 1 and 99 both fire after 100 ms, while 0
  // and anything above 2621430 are refused instead of being adjusted.
  struct Case {
    uint32_t interval;
    uint32_t fires_after_ms;  // 0: refused
  } cases[] = {
      {1, 100}, {99, 100}, {100, 100}, {250, 250}, {0, 0}, {2621431, 0},
  };
  WBASE_NOTIFY n;
  std::memset(&n, 0, sizeof(n));
  n.nNotifyMode = WBASE_NOTIFYMODE_TIMER;
  n.pTimer = &sink_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    sink_.Clear();
    const uint32_t free_before = manager_->GetFreeCount();
    const uint32_t id = manager_->AllocTimer(c.interval, &n);
    // Refusal is an id of 0, and the unchanged free count shows that a refused request keeps no
    // slot.
    if (c.fires_after_ms == 0) {
      EXPECT_EQ(id, 0u);
      EXPECT_EQ(manager_->GetFreeCount(), free_before);
      continue;
    }
    ASSERT_NE(id, 0u);
    Step(c.fires_after_ms - 10);
    EXPECT_EQ(sink_.Count(), 0u);
    Step(10);
    EXPECT_EQ(sink_.Ids(), std::vector<uint32_t>{id});
    // The first expiry came at the end of one period, so one more full period brings the total to
    // two.
    Step(c.fires_after_ms);  // periodic
    EXPECT_EQ(sink_.Count(), 2u);
    EXPECT_EQ(manager_->FreeTimer(id), S_OK);
    EXPECT_EQ(manager_->GetFreeCount(), free_before);
  }
  const uint32_t free_before = manager_->GetFreeCount();
  // A null notify record is refused in the same way, with no slot taken.
  EXPECT_EQ(manager_->AllocTimer(100, nullptr), 0u);
  EXPECT_EQ(manager_->GetFreeCount(), free_before);
}

TEST_F(TimerManagerTest, FreeTimerTakesOnlyLiveAllocatedIds) {
  WBASE_NOTIFY n;
  std::memset(&n, 0, sizeof(n));
  n.nNotifyMode = WBASE_NOTIFYMODE_TIMER;
  n.pTimer = &sink_;
  auto object = manager_->CreateTimer();  // slot 0
  auto group = manager_->CreateGroupTimer(3, 2);
  const uint32_t id = manager_->AllocTimer(100, &n);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(manager_->FreeTimer(0), E_UNEXPECTED);
  // Neither a timer object's slot nor a group member may be freed by id.
  EXPECT_EQ(manager_->FreeTimer(kSingle), E_UNEXPECTED);
  EXPECT_EQ(manager_->FreeTimer(0x03000001u), E_UNEXPECTED);
  EXPECT_EQ(manager_->FreeTimer(id), S_OK);
  // The id stops being valid with the first FreeTimer, so freeing it twice is an error and cannot
  // release a slot a second time.
  EXPECT_EQ(manager_->FreeTimer(id), E_UNEXPECTED);

  const ZoTimerNotify zn = SinkNotify(&sink_);
  ASSERT_TRUE(object->SetTimer(ZO_TIMER_ONCE, 10, &zn));
  ASSERT_TRUE(group->SetTimer(1, ZO_TIMER_ONCE, 10, &zn));
  // Both timers still fire, so the refused FreeTimer calls left their slots alone.
  Step(10);
  EXPECT_EQ(sink_.Count(), 2u);
}

TEST_F(TimerManagerTest, GroupMembersCarryTheGroupInTheirIds) {
  const uint32_t free_before = manager_->GetFreeCount();
  auto group = manager_->CreateGroupTimer(3, 10);
  ASSERT_TRUE(group);
  // A group takes one slot per member when it is created, whether or not the member is ever armed.
  EXPECT_EQ(manager_->GetFreeCount(), free_before - 10);
  EXPECT_FALSE(manager_->CreateGroupTimer(3, 1));  // number in use

  const ZoTimerNotify n = SinkNotify(&sink_);
  ASSERT_TRUE(group->SetTimer(5, ZO_TIMER_ONCE, 20, &n));
  ASSERT_TRUE(group->SetTimer(9, ZO_TIMER_PERIODIC, 10, &n));
  EXPECT_FALSE(group->SetTimer(10, ZO_TIMER_ONCE, 20, &n));  // past the last member
  EXPECT_TRUE(group->IsTimerSet(5));
  EXPECT_FALSE(group->IsTimerSet(4));
  Step(20);
  // Member 9 fires at 10 ms and re-arms itself for 20 ms, where member 5 has been waiting since
  // the start. Timers in one bucket fire in the order they entered it, so 5 comes before the
  // second expiry of 9.
  EXPECT_EQ(sink_.Ids(), (std::vector<uint32_t>{0x03000009u, 0x03000005u, 0x03000009u}));
  // Ownership is decided by the top byte alone: index 0xABCDEF lies far past the ten members, yet
  // the id counts as the group's.
  EXPECT_TRUE(group->IsMyTimer(0x03ABCDEFu));
  EXPECT_FALSE(group->IsMyTimer(0x04000005u));
  EXPECT_EQ(group->GetTimerIndex(0x03000005u), 5);
  EXPECT_TRUE(group->KillTimer(9));
  EXPECT_FALSE(group->KillTimer(9));

  group.reset();
  // Dropping the group returns its ten slots and frees its number, which the next line uses again.
  EXPECT_EQ(manager_->GetFreeCount(), free_before);
  auto again = manager_->CreateGroupTimer(3, 4);
  EXPECT_TRUE(again);
}

TEST_F(TimerManagerTest, RefusedGroups) {
  // Group numbers from 200 upwards are refused, as are a count of 0 and counts above 60000. The
  // free count is checked after each case so that a refusal cannot leak slots.
  struct Case {
    uint8_t group;
    uint16_t count;
  } cases[] = {{200, 1}, {255, 1}, {1, 0}, {1, 60001}, {1, 65535}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.group) << " " << c.count);
    EXPECT_FALSE(manager_->CreateGroupTimer(c.group, c.count));
    EXPECT_EQ(manager_->GetFreeCount(), static_cast<uint32_t>(Wheel::kSlotCount));
  }
  // Both values are at their limit: 199 is the highest number accepted and 20000 members use up
  // the whole pool.
  EXPECT_TRUE(manager_->CreateGroupTimer(199, 20000));
}

TEST_F(TimerManagerTest, AllTwentyThousandSlotsCanBeTakenAndNoMore) {
  std::vector<std::shared_ptr<IZoTimer>> timers;
  for (int i = 0; i < Wheel::kSlotCount; ++i) {
    timers.push_back(manager_->CreateTimer());
    ASSERT_TRUE(timers.back()) << i;
  }
  // A fresh manager hands out slots in ascending order, so the last timer object sits in slot
  // 19999.
  EXPECT_TRUE(timers.back()->IsMyTimer(kSingle + 19999));
  EXPECT_EQ(manager_->GetFreeCount(), 0u);
  // With the pool empty, timer objects, id timers and groups must each fail cleanly with a null or
  // 0 result.
  EXPECT_FALSE(manager_->CreateTimer());
  WBASE_NOTIFY n;
  std::memset(&n, 0, sizeof(n));
  n.nNotifyMode = WBASE_NOTIFYMODE_TIMER;
  n.pTimer = &sink_;
  EXPECT_EQ(manager_->AllocTimer(100, &n), 0u);
  EXPECT_FALSE(manager_->CreateGroupTimer(1, 1));

  // A freed slot is the next one handed out.
  timers[1234].reset();
  auto reused = manager_->CreateTimer();
  ASSERT_TRUE(reused);
  EXPECT_TRUE(reused->IsMyTimer(kSingle + 1234));

  // Every slot armed at once still fires.
  const ZoTimerNotify zn = SinkNotify(&sink_);
  // Put back in its old place so that the loop below arms 20000 live timers. A null entry there
  // would crash the test.
  timers[1234] = std::move(reused);
  for (auto& t : timers) ASSERT_TRUE(t->SetTimer(ZO_TIMER_ONCE, 10, &zn));
  Step(10);
  // One poll delivers the entire bucket, one expiry per slot.
  EXPECT_EQ(sink_.Count(), static_cast<size_t>(Wheel::kSlotCount));
  timers.clear();
  EXPECT_EQ(manager_->GetFreeCount(), static_cast<uint32_t>(Wheel::kSlotCount));
}

TEST_F(TimerManagerTest, TimerObjectDestroyedInsideItsOwnExpiry) {
  auto timer = manager_->CreateTimer();
  auto neighbour = manager_->CreateTimer();  // same bucket, fires after it
  const ZoTimerNotify n = SinkNotify(&sink_);
  // The null check matters because the neighbour keeps calling the hook after `timer` has been
  // dropped.
  sink_.hook = [&](uint32_t id) {
    if (timer && timer->IsMyTimer(id)) timer.reset();
  };
  // Periodic on purpose: the manager would normally re-arm it after the delivery, and must not do
  // so once its slot has been freed from inside that delivery.
  ASSERT_TRUE(timer->SetTimer(ZO_TIMER_PERIODIC, 10, &n));
  ASSERT_TRUE(neighbour->SetTimer(ZO_TIMER_PERIODIC, 10, &n));
  Step(50);
  EXPECT_FALSE(timer);
  // One expiry of the destroyed timer, five of its neighbour.
  EXPECT_EQ(sink_.Count(), 6u);
  // One slot is still in use, the neighbour's.
  EXPECT_EQ(manager_->GetFreeCount(), static_cast<uint32_t>(Wheel::kSlotCount - 1));
  sink_.hook = nullptr;
}

TEST_F(TimerManagerTest, ExpiryKillsAnotherTimerOfTheSameBucket) {
  auto first = manager_->CreateTimer();
  auto second = manager_->CreateTimer();
  const ZoTimerNotify n = SinkNotify(&sink_);
  sink_.hook = [&](uint32_t id) {
    if (first->IsMyTimer(id)) second.reset();  // frees a slot waiting in the same firing
  };
  ASSERT_TRUE(first->SetTimer(ZO_TIMER_ONCE, 30, &n));
  ASSERT_TRUE(second->SetTimer(ZO_TIMER_ONCE, 30, &n));
  Step(100);
  // `first` was armed first and so fires first. `second` was already due in the same poll, but its
  // slot is freed before its turn, so its id must not appear.
  EXPECT_EQ(sink_.Ids(), std::vector<uint32_t>{kSingle});
  sink_.hook = nullptr;
}

TEST_F(TimerManagerTest, IdTimerAndGroupFreedInsideTheirOwnExpiry) {
  auto group = manager_->CreateGroupTimer(7, 3);
  const ZoTimerNotify zn = SinkNotify(&sink_);
  uint32_t id = 0;
  // `id` is still 0 when the hook is installed. That does no harm, because deliveries happen
  // during polls and the first poll comes after AllocTimer has returned.
  sink_.hook = [&](uint32_t fired) {
    if (fired == id) {
      EXPECT_EQ(manager_->FreeTimer(fired), S_OK);
    }
    if ((fired >> 24) == 7) group.reset();
  };
  WBASE_NOTIFY n;
  std::memset(&n, 0, sizeof(n));
  n.nNotifyMode = WBASE_NOTIFYMODE_TIMER;
  n.pTimer = &sink_;
  id = manager_->AllocTimer(100, &n);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(group->SetTimer(0, ZO_TIMER_PERIODIC, 100, &zn));
  // Members 0 and 2 fall due in the same tick. Whichever is delivered first drops the whole group,
  // so the other must not fire.
  ASSERT_TRUE(group->SetTimer(2, ZO_TIMER_PERIODIC, 100, &zn));
  Step(500);
  EXPECT_EQ(sink_.Count(), 2u);  // the id timer and one group member, once each
  EXPECT_FALSE(group);
  EXPECT_EQ(manager_->GetFreeCount(), static_cast<uint32_t>(Wheel::kSlotCount));
  sink_.hook = nullptr;
}

// Deliveries through each notify mode, and what is logged when one fails.
int g_callback_calls = 0;
// Holds what ModeFiveCallback received: message id, timer id, extra data, and the sum of user data
// and the reserved argument. The sum lets one comparison with 1000 check the user value and that
// the reserved argument was 0.
uint32_t g_callback_values[4];
int ModeFiveCallback(uint32_t msg, uint64_t w, int64_t l, uint32_t reserved, uint64_t user) {
  ++g_callback_calls;
  g_callback_values[0] = msg;
  g_callback_values[1] = static_cast<uint32_t>(w);
  g_callback_values[2] = static_cast<uint32_t>(l);
  g_callback_values[3] = static_cast<uint32_t>(user + reserved);
  return 1;
}
uint32_t g_id_callback_id = 0;
uint64_t g_id_callback_user = 0;
// Has a different signature from ModeFiveCallback, so ToNotifyCallback is needed to store it in
// pCallback. It suits timers made by AllocTimer, which call it with the id and the user value.
void IdCallback(uint32_t id, uint64_t user) {
  g_id_callback_id = id;
  g_id_callback_user = user;
}

TEST_F(TimerManagerTest, DeliversThroughEachNotifyMode) {
  auto timer = manager_->CreateTimer();
  ZoTimerNotify n;
  std::memset(&n, 0, sizeof(n));
  n.Notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  n.Notify.pCallback = &ModeFiveCallback;
  n.Notify.nMsgId = 77;
  n.Notify.nUserData = 1000;
  n.nExtraData = 4242;
  g_callback_calls = 0;
  ASSERT_TRUE(timer->SetTimer(ZO_TIMER_ONCE, 10, &n));
  Step(10);
  ASSERT_EQ(g_callback_calls, 1);
  EXPECT_EQ(g_callback_values[0], 77u);
  EXPECT_EQ(g_callback_values[1], kSingle);
  EXPECT_EQ(g_callback_values[2], 4242u);
  EXPECT_EQ(g_callback_values[3], 1000u);

  // AllocTimer's mode 5 carries a function of the timer id and user value.
  WBASE_NOTIFY w;
  std::memset(&w, 0, sizeof(w));
  w.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  w.pCallback = ToNotifyCallback(&IdCallback);
  // Wider than 32 bits, so a user value cut to 32 bits on its way would be noticed.
  w.nUserData = 0xABCDEF0123ull;
  const uint32_t id = manager_->AllocTimer(100, &w);
  ASSERT_NE(id, 0u);
  Step(100);
  EXPECT_EQ(g_id_callback_id, id);
  EXPECT_EQ(g_id_callback_user, 0xABCDEF0123ull);
  EXPECT_EQ(manager_->FreeTimer(id), S_OK);

  // Mode 6: a real System V queue.
  const int queue = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
  ASSERT_GE(queue, 0);
  std::memset(&n, 0, sizeof(n));
  n.Notify.nNotifyMode = WBASE_NOTIFYMODE_MSGQUEUE;
  n.Notify.nQueueId = static_cast<uint32_t>(queue);
  n.Notify.nMsgType = 9;
  n.nExtraData = 31337;
  ASSERT_TRUE(timer->SetTimer(ZO_TIMER_ONCE, 10, &n));
  Step(10);
  // System V messages begin with a long type, followed by the text. The size given to msgrcv
  // counts the text alone.
  struct {
    long type;
    char text[WBASE_NOTIFY_MSGTEXT_SIZE];
  } msg{};
  // Type 0 takes the first message of any type, and IPC_NOWAIT makes an empty queue return -1
  // instead of hanging the test.
  const ssize_t got = msgrcv(queue, &msg, sizeof(msg.text), 0, IPC_NOWAIT);
  // A System V queue outlives the process, so it is removed before the checks below can end the
  // test early.
  msgctl(queue, IPC_RMID, nullptr);
  ASSERT_EQ(got, static_cast<ssize_t>(WBASE_NOTIFY_MSGTEXT_SIZE));
  int64_t first = 0, second = 0;
  // The text starts with the timer id in 8 bytes, followed by the extra data in 8 more. Copying
  // avoids reading an int64_t from a char array that may not be aligned for it.
  std::memcpy(&first, msg.text, 8);
  std::memcpy(&second, msg.text + 8, 8);
  EXPECT_EQ(msg.type, 9);
  EXPECT_EQ(first, static_cast<int64_t>(kSingle));
  EXPECT_EQ(second, 31337);
}

TEST_F(TimerManagerTest, UndeliveredExpiriesAreLoggedAndPeriodicTimersStayArmed) {
  // Three ways to fail: a queue mode with no queue, a sink that returns nonzero, and a mode number
  // that is not supported. Timers outside a group are logged with group number 255.
  struct Case {
    uint32_t mode;
    const char* line;
  } cases[] = {
      {WBASE_NOTIFYMODE_MSGQUEUE,
       "Failed to notify timer out event, Notify.nNotifyMode: 6, groupnum = 255, id_idx = 0, result: 0.\n"},
      {WBASE_NOTIFYMODE_TIMER,
       "Failed to notify timer out event, Notify.nNotifyMode: 4, groupnum = 255, id_idx = 0, result: 0.\n"},
      {9, "Failed to notify timer out event, Notify.nNotifyMode: 9, groupnum = 255, id_idx = 0, result: 0.\n"},
  };
  auto timer = manager_->CreateTimer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    {
      std::lock_guard<std::mutex> hold(g_log_mutex);
      g_log_lines.clear();
    }
    ZoTimerNotify n;
    std::memset(&n, 0, sizeof(n));
    n.Notify.nNotifyMode = c.mode;
    if (c.mode == WBASE_NOTIFYMODE_MSGQUEUE) n.Notify.nQueueId = WBASE_NOTIFY_NOQUEUE;
    sink_.result = 1;  // a sink that refuses
    if (c.mode == WBASE_NOTIFYMODE_TIMER) n.Notify.pTimer = &sink_;
    ASSERT_TRUE(timer->SetTimer(ZO_TIMER_PERIODIC, 10, &n));
    Step(20);
    EXPECT_TRUE(timer->IsTimerSet());
    // Locked after Step has returned, because CaptureLine takes the same mutex during the polls.
    // Two periods of 10 ms give two lines.
    std::lock_guard<std::mutex> hold(g_log_mutex);
    ASSERT_EQ(g_log_lines.size(), 2u);
    EXPECT_EQ(g_log_lines[0], c.line);
  }
}

TEST_F(TimerManagerTest, DumpsPrintTheFreeCountAndArmedTimers) {
  auto timer = manager_->CreateTimer();
  const ZoTimerNotify n = SinkNotify(&sink_);
  ASSERT_TRUE(timer->SetTimer(ZO_TIMER_ONCE, 120, &n));
  testing::internal::CaptureStdout();
  EXPECT_EQ(manager_->DumpFree(), 1);
  EXPECT_EQ(manager_->DumpTimers(), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  char row[64];
  // The first column is the bucket the timer waits in: 120 ms is 12 ticks past the current
  // position, masked because the wheel wraps round.
  std::snprintf(row, sizeof row, "  %7u  %6d  %7d  %7d  %7d\r\n", (manager_->GetPosition() + 12) & Wheel::kBucketMask,
                255, 0, 0, 120);
  EXPECT_EQ(out, std::string("\r\nFree Timer node num = 19999--------------\r\n") +
                     "\r\n  trackid  grpnum  grp-idx  timerid  len(ms)\r\n" + row);
}

// The thread's plan: it sleeps until the first armed timer's tick begins
// (the poll then fires it, not a poll earlier), and an arming that comes due
// sooner than the plan wakes it once.
class PlanningManager : public TimerManager {
 public:
  explicit PlanningManager(Clock clock) : TimerManager(nullptr, std::move(clock)) {}
  // Counts the wake-ups, which lets the plan tests run without a thread.
  void OnEarlierArming() override { ++earlier; }
  int earlier = 0;
};

TEST(TimerManagerPlanTest, TheThreadSleepsUntilTheFirstArmedTimerComesDue) {
  constexpr uint32_t kIdle = TimerManager::kIdleWaitMs;
  constexpr uint32_t kRepoll = TimerManager::kPollIntervalMs;
  struct Case {
    const char* what;
    int32_t armed_ms;   // -1: nothing armed
    uint64_t later_ms;  // the clock moved on this much since the last poll
    uint32_t wait;
  };
  // Waits are measured from the last poll's tick to the due tick, less the time already gone: 300
  // ms armed and 23 ms passed leaves 277. A timer in the current bucket gives the re-poll
  // interval, not 0.
  const Case cases[] = {
      {"nothing armed: the longest wait", -1, 0, kIdle},
      {"armed 300 ms ahead", 300, 0, 300},
      {"armed 300 ms ahead, 4 ms into the tick", 300, 4, 296},
      {"armed 300 ms ahead, 2 ticks later", 300, 23, 277},
      {"armed beyond the longest wait", 5000, 0, kIdle},
      {"armed just inside the longest wait", 990, 0, 990},
      {"due already (the poll is late)", 30, 45, 0},
      {"armed into the bucket the wheel stands on", 0, 0, kRepoll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<uint64_t> now{1'000'000};
    PlanningManager m([&] { return now.load(); });
    RecordingSink sink;
    const ZoTimerNotify n = SinkNotify(&sink);
    auto timer = m.CreateTimer();
    if (c.armed_ms >= 0) {
      ASSERT_TRUE(timer->SetTimer(ZO_TIMER_ONCE, c.armed_ms, &n));
    }
    now += c.later_ms;
    const uint32_t wait = m.PlanNextPoll(kIdle, kRepoll);
    EXPECT_EQ(wait, c.wait);
    // In these cases the wait does not end at an expiry, so there is nothing to check at its end.
    if (c.armed_ms <= 0 || wait == kIdle) continue;
    // The wait ends exactly where the timer's tick begins.
    if (wait > 0) {
      // Stops 1 ms short of the due tick, where a poll must find nothing. The last millisecond is
      // added below.
      now += wait - 1;
      m.Poll();
      EXPECT_EQ(sink.Count(), 0u) << "fired before its tick";
      now += 1;
    }
    m.Poll();
    EXPECT_EQ(sink.Count(), 1u) << "not fired at the end of the planned wait";
  }
}

TEST(TimerManagerPlanTest, AnArmingSoonerThanThePlanWakesTheThreadOnce) {
  std::atomic<uint64_t> now{1'000'000};
  PlanningManager m([&] { return now.load(); });
  RecordingSink sink;
  const ZoTimerNotify n = SinkNotify(&sink);
  auto a = m.CreateTimer();
  auto b = m.CreateTimer();
  auto c = m.CreateTimer();
  EXPECT_EQ(m.PlanNextPoll(TimerManager::kIdleWaitMs, TimerManager::kPollIntervalMs), TimerManager::kIdleWaitMs);
  // The plan just made ends after the longest wait, which is shorter than 2000 ms, so the thread
  // would wake in time anyway.
  ASSERT_TRUE(a->SetTimer(ZO_TIMER_ONCE, 2000, &n));
  EXPECT_EQ(m.earlier, 0) << "due after the planned wake-up";
  ASSERT_TRUE(b->SetTimer(ZO_TIMER_PERIODIC, 500, &n));
  EXPECT_EQ(m.earlier, 1) << "due before the planned wake-up";
  // Due sooner still, but the thread has already been woken and will plan again, so a second
  // wake-up would be wasted.
  ASSERT_TRUE(c->SetTimer(ZO_TIMER_ONCE, 100, &n));
  EXPECT_EQ(m.earlier, 1) << "one wake-up per plan is enough";
  EXPECT_EQ(m.PlanNextPoll(TimerManager::kIdleWaitMs, TimerManager::kPollIntervalMs), 100u);
  ASSERT_TRUE(c->SetTimer(ZO_TIMER_ONCE, 200, &n));
  EXPECT_EQ(m.earlier, 1) << "later than the new plan";
  // 50 ms is sooner than the 100 ms just planned. The new plan allowed one wake-up again, so the
  // count goes to 2.
  ASSERT_TRUE(a->SetTimer(ZO_TIMER_ONCE, 50, &n));
  EXPECT_EQ(m.earlier, 2);
  // Armings made by a handler during a poll are seen by the next plan.
  sink.hook = [&](uint32_t) { c->SetTimer(ZO_TIMER_ONCE, 10, &n); };
  now += 50;
  m.Poll();
  EXPECT_EQ(sink.Count(), 1u);
  EXPECT_EQ(m.earlier, 2);
  // At 50 ms `a` fired and its hook armed `c` for 60 ms. `b` is due at 500 ms, so `c` decides the
  // wait.
  EXPECT_EQ(m.PlanNextPoll(TimerManager::kIdleWaitMs, TimerManager::kPollIntervalMs), 10u);
}

// The real thread on the monotonic clock.
TEST(TimerManagerThreadTest, PeriodicTimerFiresWhileTheThreadRuns) {
  TimerManager manager(nullptr);
  RecordingSink sink;
  auto timer = manager.CreateTimer();
  const ZoTimerNotify n = SinkNotify(&sink);
  ASSERT_TRUE(timer->SetTimer(ZO_TIMER_PERIODIC, 10, &n));
  ASSERT_TRUE(manager.Start());
  // Five periods need about 50 ms. The 5 s limit only keeps a dead thread from hanging the test.
  const uint64_t deadline = WBASELIB::MonotonicTickMs() + 5000;
  while (sink.Count() < 5 && WBASELIB::MonotonicTickMs() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GE(sink.Count(), 5u);
  manager.Stop();
  const size_t after_stop = sink.Count();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(sink.Count(), after_stop);  // nothing fires once stopped
}

// KillTimer from another thread returns only after a delivery in progress has
// finished; no delivery starts after it returns.
TEST(TimerManagerThreadTest, KillFromAnotherThreadWaitsForADeliveryInProgress) {
  TimerManager manager(nullptr);
  RecordingSink sink;
  std::atomic<bool> inside{false};
  std::atomic<int> deliveries{0};
  sink.hook = [&](uint32_t) {
    inside = true;
    ++deliveries;
    // Twice the timer's period, which keeps the delivery open long enough for KillTimer to arrive
    // while it runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    inside = false;
  };
  auto timer = manager.CreateTimer();
  const ZoTimerNotify n = SinkNotify(&sink);
  ASSERT_TRUE(timer->SetTimer(ZO_TIMER_PERIODIC, 10, &n));
  ASSERT_TRUE(manager.Start());
  const uint64_t deadline = WBASELIB::MonotonicTickMs() + 5000;
  while (!inside && WBASELIB::MonotonicTickMs() < deadline) std::this_thread::yield();
  ASSERT_TRUE(inside.load());
  EXPECT_TRUE(timer->KillTimer());
  // The hook clears the flag as its last act, so finding it false shows that KillTimer waited for
  // the delivery to end.
  EXPECT_FALSE(inside.load());
  const int at_kill = deliveries.load();
  // Four periods, long enough for a timer that was still armed to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(deliveries.load(), at_kill);
  manager.Stop();
}

// Many threads creating, arming and dropping timers while the thread fires.
TEST(TimerManagerThreadTest, ConcurrentUseWhileFiring) {
  TimerManager manager(nullptr);
  ASSERT_TRUE(manager.Start());
  RecordingSink sink;
  const ZoTimerNotify n = SinkNotify(&sink);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        auto timer = manager.CreateTimer();
        ASSERT_TRUE(timer);
        timer->SetTimer(i % 2, 10 + (i % 3) * 10, &n);
        if (i % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Half of the threads kill the timer first. The others drop it while it may still be
        // armed, so its destruction has to disarm it.
        if (t % 2 == 0) timer->KillTimer();
      }
    });
  }
  for (auto& th : threads) th.join();
  manager.Stop();
  // 800 timers have come and gone, and a slot lost to a race would show up here.
  EXPECT_EQ(manager.GetFreeCount(), static_cast<uint32_t>(Wheel::kSlotCount));
}

}  // namespace
