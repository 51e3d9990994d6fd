// The application's activity reaches the rest of the program as notices:
// when its window takes the desktop's focus the application becomes active,
// and when the focus leaves every window of it, it resigns; each edge once.
#include "platform/ui/ui_application.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <string>
#include <vector>

#include "platform/main_run_loop.h"
#include "platform/notification_hub.h"
#include "platform/ui/tests/ui_test_env.h"

// Last: Xlib's macros (Bool, Status, None) would break the headers above.
#include <X11/Xlib.h>

namespace platform::ui {
namespace {

TEST(UiApplication, PostsEachEdgeOfTheApplicationsActivityOnce) {
  if (!ui_test::StartUi()) GTEST_SKIP() << "no X server could be started";
  NotificationHub hub(ui_test::Loop().GetHandle());
  ASSERT_TRUE(hub.MakeDefault());
  std::vector<std::string> seen;
  auto on_active = hub.AddObserver(kApplicationDidBecomeActive, [&](const Notice& n) { seen.push_back(n.name); });
  auto on_resign = hub.AddObserver(kApplicationWillResignActive, [&](const Notice& n) { seen.push_back(n.name); });

  auto window = std::make_unique<QWidget>();
  window->resize(200, 120);
  window->show();
  window->activateWindow();
  ASSERT_TRUE(ui_test::SpinUntil([&] { return !seen.empty(); })) << "no activity notice after the window took focus";
  EXPECT_EQ(seen, std::vector<std::string>{kApplicationDidBecomeActive});

  // A second window of the same application taking the focus is no news.
  auto second = std::make_unique<QWidget>();
  second->resize(100, 80);
  second->show();
  second->activateWindow();
  ASSERT_TRUE(ui_test::SpinUntil([&] { return second->isActiveWindow(); }));

  // Another program's window takes the focus: it leaves the application.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const Window other_window =
      XCreateSimpleWindow(other, DefaultRootWindow(other), 300, 300, 50, 50, 0, 0, 0);
  XMapWindow(other, other_window);
  XSync(other, False);
  ui_test::SpinUntil([] { return false; }, std::chrono::milliseconds(100));  // mapped before it takes the focus
  XSetInputFocus(other, other_window, RevertToParent, CurrentTime);
  XSync(other, False);
  ASSERT_TRUE(ui_test::SpinUntil([&] { return seen.size() >= 2; })) << "no notice after the windows went";
  ui_test::SpinUntil([] { return false; }, std::chrono::milliseconds(200));  // a duplicate would arrive here
  EXPECT_EQ(seen, (std::vector<std::string>{kApplicationDidBecomeActive, kApplicationWillResignActive}));
  XDestroyWindow(other, other_window);
  XCloseDisplay(other);
}

}  // namespace
}  // namespace platform::ui
