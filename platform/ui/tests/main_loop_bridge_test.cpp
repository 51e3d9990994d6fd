// The main run loop driven from Qt's event loop: work posted from any
// thread runs on the GUI thread while Qt's loop runs, in order, and a
// worker waiting on the main thread is answered.
#include "platform/ui/main_loop_bridge.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/main_run_loop.h"
#include "platform/ui/tests/ui_test_env.h"

namespace platform::ui {
namespace {

TEST(MainLoopBridge, RunsPostedWorkOnTheGuiThreadInOrderWhileQtRuns) {
  if (!ui_test::StartUi()) GTEST_SKIP() << "no X server could be started";
  const std::thread::id gui = std::this_thread::get_id();
  std::vector<int> order;
  std::atomic<bool> on_gui{true};
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i)
      MainRunLoop::Main().Post([&, i] {
        if (std::this_thread::get_id() != gui) on_gui = false;
        order.push_back(i);
      });
  });
  poster.join();
  ASSERT_TRUE(ui_test::SpinUntil([&] { return order.size() == 50; }));
  EXPECT_TRUE(on_gui.load());
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

// A worker's PostAndWait completes while only Qt's loop turns (the worker
// is released by the bridge, not by a Run() of the main loop).
TEST(MainLoopBridge, AnswersAWorkerWaitingOnTheMainThread) {
  if (!ui_test::StartUi()) GTEST_SKIP() << "no X server could be started";
  std::atomic<bool> answered{false};
  int value = 0;
  std::thread worker([&] {
    const auto result = MainRunLoop::Main().PostAndWait([&] { value = 42; }, std::chrono::seconds(10));
    answered = result == MainRunLoop::WaitResult::kDone;
  });
  ASSERT_TRUE(ui_test::SpinUntil([&] { return answered.load(); }));
  worker.join();
  EXPECT_EQ(value, 42);
}

// Work posted from inside posted work runs at a later turn, not within the
// turn that posted it, and still runs without any other event.
TEST(MainLoopBridge, WorkPostedByWorkRunsAtALaterTurn) {
  if (!ui_test::StartUi()) GTEST_SKIP() << "no X server could be started";
  int depth = 0;
  bool inner_ran_inside = false;
  bool inner_ran = false;
  MainRunLoop::Main().Post([&] {
    ++depth;
    MainRunLoop::Main().Post([&] {
      inner_ran_inside = depth != 0;
      inner_ran = true;
    });
    --depth;
  });
  ASSERT_TRUE(ui_test::SpinUntil([&] { return inner_ran; }));
  EXPECT_FALSE(inner_ran_inside);
}

TEST(MainLoopBridge, WatchesTheLoopsDescriptor) {
  if (!ui_test::StartUi()) GTEST_SKIP() << "no X server could be started";
  MainRunLoop own;
  MainLoopBridge bridge(own);
  EXPECT_EQ(bridge.UsesDescriptor(), own.fd() >= 0);
  bool ran = false;
  own.Post([&] { ran = true; });
  EXPECT_TRUE(ui_test::SpinUntil([&] { return ran; }));
}

}  // namespace
}  // namespace platform::ui
