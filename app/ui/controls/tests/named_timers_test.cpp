/*
 * Runs NamedTimers mostly on a FakeClock, where time moves only through Advance, so firing times
 * can be compared exactly; the last test repeats the basics on Qt's own timers. Count tells how
 * many names are held and PendingCount what is still scheduled on the clock, and checking both
 * shows that neither side keeps a leftover. The clock is declared before the timers in each test
 * because destroying the timers cancels their entries on it.
 */
#include "app/ui/controls/named_timers.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/controls/tests/controls_test_env.h"
#include "app/ui/controls/tests/fake_clock.h"
#include "platform/ui/qt_timers.h"

namespace zvcontrols {
namespace {

using controls_test::FakeClock;

TEST(NamedTimersTest, AOneShotFiresOnceAtItsTimeAndNotBefore) {
  FakeClock clock;
  NamedTimers timers(clock);
  std::vector<double> fired_at;
  ASSERT_TRUE(timers.Start("hideToolBar", 2.0, NamedTimers::kOnce, [&] { fired_at.push_back(clock.Now()); }));
  EXPECT_TRUE(timers.IsRunning("hideToolBar"));
  clock.Advance(1.5);
  EXPECT_TRUE(fired_at.empty());
  clock.Advance(0.5);
  // The fake clock starts at 1000, so a delay of 2.0 is due at 1002.0. The steps 1.5 and 0.5 are
  // exact in binary, which makes comparing doubles for equality sound here.
  EXPECT_EQ(fired_at, std::vector<double>{1002.0});
  EXPECT_FALSE(timers.IsRunning("hideToolBar"));
  clock.Advance(10);
  EXPECT_EQ(fired_at.size(), 1u);
  EXPECT_EQ(clock.PendingCount(), 0u);
}

TEST(NamedTimersTest, ARepeatingTimerFiresEveryIntervalUntilCancelled) {
  FakeClock clock;
  NamedTimers timers(clock);
  std::vector<double> fired_at;
  ASSERT_TRUE(timers.Start("refresh", 0.25, NamedTimers::kRepeating, [&] { fired_at.push_back(clock.Now()); }));
  clock.Advance(1.0);
  // A single Advance crosses four due times, and each call sees the clock at its own due time, not
  // at the end of the step. A timer due exactly at the end, 1001.0, still fires.
  EXPECT_EQ(fired_at, (std::vector<double>{1000.25, 1000.5, 1000.75, 1001.0}));
  EXPECT_TRUE(timers.Cancel("refresh"));
  EXPECT_FALSE(timers.Cancel("refresh"));
  clock.Advance(5);
  EXPECT_EQ(fired_at.size(), 4u);
  EXPECT_EQ(clock.PendingCount(), 0u);
}

TEST(NamedTimersTest, StartingANameAgainReplacesTheRunningTimer) {
  FakeClock clock;
  NamedTimers timers(clock);
  std::vector<std::string> fired;
  timers.Start("t", 2.0, NamedTimers::kRepeating, [&] { fired.push_back("old"); });
  timers.Start("other", 2.5, NamedTimers::kOnce, [&] { fired.push_back("other"); });
  clock.Advance(1.0);
  // The old "t" was due at 1002 and "other" is due at 1002.5; the new "t" counts from now, 1001,
  // and is due at 1003. At 1002.9 only "other" may therefore have fired.
  timers.Start("t", 2.0, NamedTimers::kOnce, [&] { fired.push_back("new"); });
  EXPECT_EQ(timers.Count(), 2u);
  EXPECT_EQ(clock.PendingCount(), 2u) << "the replaced timer was left running on the clock";
  clock.Advance(1.9);
  EXPECT_EQ(fired, std::vector<std::string>{"other"});
  clock.Advance(0.1);
  // Long enough for a second "new" to show if the replacement had kept the old timer's repeating
  // mode.
  clock.Advance(10);
  EXPECT_EQ(fired, (std::vector<std::string>{"other", "new"}));
}

TEST(NamedTimersTest, DestroyingTheTimersCancelsThemAll) {
  FakeClock clock;
  int fired = 0;
  {
    NamedTimers timers(clock);
    timers.Start("a", 1.0, NamedTimers::kOnce, [&] { ++fired; });
    timers.Start("b", 1.0, NamedTimers::kRepeating, [&] { ++fired; });
    EXPECT_EQ(clock.PendingCount(), 2u);
  }
  EXPECT_EQ(clock.PendingCount(), 0u);
  // The callbacks' due times pass after their owner is gone, so a leftover entry would raise the
  // count.
  clock.Advance(10);
  EXPECT_EQ(fired, 0);
}

TEST(NamedTimersTest, RefusesWhatCannotRun) {
  FakeClock clock;
  NamedTimers timers(clock);
  struct Case {
    std::string name;
    double seconds;
    NamedTimers::Repeat repeat;
    bool with_function;
  };
  const Case refused[] = {
      {"", 1.0, NamedTimers::kOnce, true},
      {"x", 1.0, NamedTimers::kOnce, false},
      // Would fire on every pass of the loop.
      {"x", 0.0, NamedTimers::kRepeating, true},
      {"x", -1.0, NamedTimers::kRepeating, true},
      {"x", std::numeric_limits<double>::quiet_NaN(), NamedTimers::kRepeating, true},
  };
  for (const Case& c : refused) {
    std::function<void()> fn;
    // Without this assignment fn stays an empty std::function, which Start must refuse.
    if (c.with_function) fn = [] {};
    EXPECT_FALSE(timers.Start(c.name, c.seconds, c.repeat, fn)) << "'" << c.name << "' " << c.seconds;
  }
  EXPECT_EQ(timers.Count(), 0u);
  EXPECT_EQ(clock.PendingCount(), 0u);

  // A one-shot with no delay (or a negative or NaN one) fires on the next pass.
  int fired = 0;
  EXPECT_TRUE(timers.Start("now", -3.0, NamedTimers::kOnce, [&] { ++fired; }));
  EXPECT_TRUE(timers.Start("nan", std::numeric_limits<double>::quiet_NaN(), NamedTimers::kOnce, [&] { ++fired; }));
  // Time does not move, yet both timers run: a delay of -3 or NaN counts as already due.
  clock.Advance(0);
  EXPECT_EQ(fired, 2);
}

TEST(NamedTimersTest, AFunctionMayCancelOrReplaceItsOwnTimer) {
  FakeClock clock;
  NamedTimers timers(clock);
  int repeats = 0;
  timers.Start("self-cancel", 1.0, NamedTimers::kRepeating, [&] {
    ++repeats;
    timers.Cancel("self-cancel");
  });
  // A function replacing its own timer while it runs: its captures must
  // live until it returns.
  auto witness = std::make_shared<std::string>("alive");
  std::vector<std::string> chain;
  // The witness is captured by value, so this function owns a share of it. Reading it after the
  // inner Start shows that replacing the timer did not free the function still running.
  timers.Start("chain", 1.0, NamedTimers::kRepeating, [&, witness] {
    chain.push_back("first");
    timers.Start("chain", 1.0, NamedTimers::kOnce, [&] { chain.push_back("second"); });
    chain.push_back(*witness);
  });
  // A weak pointer does not keep the string alive. After the reset below, the timer's function
  // holds the only share, so expiry later proves that the replaced function was released.
  std::weak_ptr<std::string> witness_gone = witness;
  witness.reset();

  clock.Advance(5);
  EXPECT_EQ(repeats, 1);
  EXPECT_EQ(chain, (std::vector<std::string>{"first", "alive", "second"}));
  EXPECT_TRUE(witness_gone.expired());
  EXPECT_EQ(timers.Count(), 0u);
}

TEST(NamedTimersTest, AFunctionMayDestroyTheTimers) {
  FakeClock clock;
  auto timers = std::make_unique<NamedTimers>(clock);
  int later = 0;
  // The function destroys the NamedTimers that is calling it, so nothing may touch that object
  // once the function returns, not even to schedule the next repeat. "later", due a second
  // afterwards, must go with it.
  timers->Start("close", 1.0, NamedTimers::kRepeating, [&] { timers.reset(); });
  timers->Start("later", 2.0, NamedTimers::kOnce, [&] { ++later; });
  clock.Advance(5);
  EXPECT_EQ(timers, nullptr);
  EXPECT_EQ(later, 0);
  EXPECT_EQ(clock.PendingCount(), 0u);
}

TEST(NamedTimersTest, RunsOnQtsTimers) {
  controls_test::StartOffscreenQt();
  platform::ui::QtTimers qt_timers;
  NamedTimers timers(qt_timers);
  std::vector<std::string> fired;
  timers.Start("status", 0.01, NamedTimers::kOnce, [&] { fired.push_back("replaced"); });
  timers.Start("status", 0.02, NamedTimers::kOnce, [&] { fired.push_back("status"); });
  int ticks = 0;
  timers.Start("tick", 0.005, NamedTimers::kRepeating, [&] {
    // Cancelling inside the third call keeps the count at exactly 3, however long the loop goes on
    // waiting for "status".
    if (++ticks == 3) timers.Cancel("tick");
  });
  EXPECT_TRUE(controls_test::SpinUntil([&] { return !fired.empty() && ticks >= 3; }));
  EXPECT_EQ(fired, std::vector<std::string>{"status"});
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(qt_timers.PendingCount(), 0u);
}

}  // namespace
}  // namespace zvcontrols
