// The tool bar as a real window: a private Xvfb with openbox managing it,
// the pointer moved and clicked with XTest as a person would, and the
// screen read back from the X server.
#include <gtest/gtest.h>

#include <QIconEngine>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

#include "app/ui/controls/tests/openbox_session.h"
#include "app/ui/controls/tool_bar.h"
#include "platform/ui/tests/qt_wait.h"
#include "platform/ui/tests/ui_test_env.h"

namespace zvcontrols {
namespace {

class SolidEngine : public QIconEngine {
 public:
  explicit SolidEngine(QColor colour) : colour_(colour) {}
  void paint(QPainter* p, const QRect& rect, QIcon::Mode, QIcon::State) override { p->fillRect(rect, colour_); }
  QIconEngine* clone() const override { return new SolidEngine(colour_); }

 private:
  QColor colour_;
};

QIcon Solid(QColor colour) { return QIcon(new SolidEngine(colour)); }

class CountingDelegate : public ZVWidgetToolBarItemDelegate {
 public:
  bool onToolBarItemChange(ZVWidgetToolBarItem* item) override {
    ++calls;
    last = item;
    return true;
  }
  int calls = 0;
  ZVWidgetToolBarItem* last = nullptr;
};

class RealWindowToolBar : public ::testing::Test {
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
  QRgb ScreenPixel(QPoint global) {
    XImage* image = XGetImage(input_, DefaultRootWindow(input_), global.x(), global.y(), 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return qRgb(static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                static_cast<int>(pixel & 0xff));
  }

  static controls_test::OpenboxSession* wm_;
  Display* input_ = nullptr;
};

controls_test::OpenboxSession* RealWindowToolBar::wm_ = nullptr;

TEST_F(RealWindowToolBar, HoverShowsTheHotImageAndAClickReachesTheItemsDelegate) {
  QWidget window;
  window.resize(300, 58);
  auto* bar = new ZVWidgetToolBar(&window);
  bar->resize(300, 58);
  ZVWidgetToolBarItem* first = bar->addToolBarItem(70, 58);
  bar->addToolBarItemOfFliexSpace(110, 58);
  ZVWidgetToolBarItem* second = bar->addToolBarItem(70, 58);
  CountingDelegate delegate;
  for (ZVWidgetToolBarItem* item : {first, second}) {
    item->setItemImages(Solid(QColor(0x3a, 0x45, 0x54)), Solid(QColor(0x00, 0xc0, 0x00)),
                        Solid(QColor(0x23, 0x91, 0xe5)), Solid(QColor(0x80, 0x80, 0x80)));
    item->setToolBarItemDelegate(&delegate);
  }
  window.show();
  ASSERT_TRUE(ui_test::SpinUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
  // Let the manager settle the frame before reading positions.
  ui_test::SpinUntil([] { return false; }, std::chrono::milliseconds(200));

  const QPoint centre = second->mapToGlobal(QPoint(35, 20));
  MoveTo(centre);
  ASSERT_TRUE(ui_test::SpinUntil([&] { return second->state() == 2; }));
  EXPECT_TRUE(ui_test::SpinUntil([&] { return qt_test::Near(ScreenPixel(centre), 0x00, 0xc0, 0x00, 6); }))
      << std::hex << ScreenPixel(centre);

  Click(centre);
  ASSERT_TRUE(ui_test::SpinUntil([&] { return delegate.calls == 1; }));
  EXPECT_EQ(delegate.last, second);
  EXPECT_EQ(first->state(), 1);
}

}  // namespace
}  // namespace zvcontrols
