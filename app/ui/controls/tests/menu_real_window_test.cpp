// The pop-up menu as a real window: a private Xvfb with openbox managing
// it, the mouse moved and clicked with XTest as a person would, and the
// screen read back from the X server.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "app/ui/controls/tests/openbox_session.h"
#include "app/ui/controls/zv_menu_controller.h"
#include "platform/ui/tests/qt_wait.h"
#include "platform/ui/tests/ui_test_env.h"

namespace zvcontrols {
namespace {

class PressCounter : public QWidget {
 public:
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class RealWindowMenu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!ui_test::StartUi()) return;
    wm_ = new controls_test::OpenboxSession(std::getenv("DISPLAY"));
  }
  static void TearDownTestSuite() {
    delete wm_;
    wm_ = nullptr;
  }
  void SetUp() override {
    if (!wm_ || !wm_->Ok()) GTEST_SKIP() << "no X server or no openbox";
    input_ = XOpenDisplay(std::getenv("DISPLAY"));
    ASSERT_NE(input_, nullptr);
  }
  void TearDown() override {
    if (input_) XCloseDisplay(input_);
  }

  void MoveTo(QPoint global) {
    XTestFakeMotionEvent(input_, -1, global.x(), global.y(), 0);
    XFlush(input_);
  }
  void Click(QPoint global) {
    MoveTo(global);
    XTestFakeButtonEvent(input_, 1, True, 0);
    XTestFakeButtonEvent(input_, 1, False, 0);
    XFlush(input_);
  }
  // The screen's pixel at `global`, read from the server.
  QRgb ScreenPixel(QPoint global) {
    XImage* image = XGetImage(input_, DefaultRootWindow(input_), global.x(), global.y(), 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return qRgb(static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                static_cast<int>(pixel & 0xff));
  }
  static bool Exposed(QWidget* w) { return w->windowHandle() && w->windowHandle()->isExposed(); }

  static controls_test::OpenboxSession* wm_;
  Display* input_ = nullptr;
};

controls_test::OpenboxSession* RealWindowMenu::wm_ = nullptr;

TEST_F(RealWindowMenu, HoverAndClickARowThenClickElsewhereToClose) {
  PressCounter owner;
  owner.resize(400, 300);
  owner.show();
  ASSERT_TRUE(ui_test::SpinUntil([&] { return Exposed(&owner); }));

  ZVMenuController menu(&owner);
  std::vector<int> ran;
  const char* titles[] = {"Whiteboard", "Document", "Desktop"};
  for (int i = 0; i < 3; ++i) {
    auto* row = new ZVMenuCell(titles[i], {}, {});
    row->cellWithTarget(&owner, [&ran, i] { ran.push_back(i); });
    menu.addMenuItem(row);
  }
  menu.window()->move(owner.mapToGlobal(QPoint(40, 40)));
  menu.showWindow();
  QWidget* window = menu.window();
  ASSERT_TRUE(ui_test::SpinUntil([&] { return Exposed(window); }));
  // Let the manager settle the frame before reading positions.
  ui_test::SpinUntil([] { return false; }, std::chrono::milliseconds(200));

  const QPoint row1 = window->mapToGlobal(menu.rowRectInWindow(1).center().toPoint());
  MoveTo(row1);
  ASSERT_TRUE(ui_test::SpinUntil([&] { return menu.hotRow() == 1; }));
  EXPECT_TRUE(ui_test::SpinUntil([&] { return qt_test::Near(ScreenPixel(row1 + QPoint(60, 0)), 0x23, 0x91, 0xe5, 6); }))
      << std::hex << ScreenPixel(row1 + QPoint(60, 0));

  Click(row1);
  ASSERT_TRUE(ui_test::SpinUntil([&] { return !ran.empty(); }));
  EXPECT_EQ(ran, std::vector<int>{1});
  EXPECT_TRUE(window->isVisible());

  // A click in the owner's window, away from the menu, closes the menu and
  // still reaches the owner.
  Click(owner.mapToGlobal(QPoint(360, 260)));
  ASSERT_TRUE(ui_test::SpinUntil([&] { return !window->isVisible(); }));
  EXPECT_TRUE(ui_test::SpinUntil([&] { return owner.presses == 1; }));
  EXPECT_EQ(ran.size(), 1u);
}

}  // namespace
}  // namespace zvcontrols
