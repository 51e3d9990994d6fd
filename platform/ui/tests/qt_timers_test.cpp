/*
 * Runs one-shot timers on Qt's event loop and records which callbacks fire and in what order.
 * Callbacks need the loop to turn, which happens here inside SpinUntil.
 */
#include "platform/ui/qt_timers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/tests/ui_test_env.h"

namespace platform::ui {
namespace {

TEST(QtTimersTest, TimersFireOnceInOrderAndCancelledOnesNever) {
  if (!ui_test::StartUi()) GTEST_SKIP() << "no X server";
  QtTimers timers;
  std::vector<std::string> fired;
  timers.StartTimer(0.03, [&] { fired.push_back("late"); });
  auto cancelled = timers.StartTimer(0.01, [&] { fired.push_back("cancelled"); });
  timers.StartTimer(0.0, [&] {
    fired.push_back("first");
    // A callback may start another timer.
    timers.StartTimer(0.0, [&] { fired.push_back("chained"); });
  });
  timers.CancelTimer(cancelled);
  // Waiting for PendingCount to reach 0 as well means no timer is left that could still add to
  // `fired`.
  ASSERT_TRUE(ui_test::SpinUntil([&] { return fired.size() >= 3 && timers.PendingCount() == 0; }));
  EXPECT_EQ(fired, std::vector<std::string>({"first", "chained", "late"}));
  EXPECT_GT(timers.Now(), 1.6e9);
}

TEST(QtTimersTest, PendingTimersDieWithTheirOwner) {
  if (!ui_test::StartUi()) GTEST_SKIP() << "no X server";
  bool fired = false;
  {
    QtTimers timers;
    timers.StartTimer(0.0, [&] { fired = true; });
  }
  QtTimers witness;
  bool done = false;
  // Due later than the destroyed timer would have been, so once this fires, the other has had its
  // chance to run.
  witness.StartTimer(0.02, [&] { done = true; });
  ASSERT_TRUE(ui_test::SpinUntil([&] { return done; }));
  EXPECT_FALSE(fired);
}

}  // namespace
}  // namespace platform::ui
