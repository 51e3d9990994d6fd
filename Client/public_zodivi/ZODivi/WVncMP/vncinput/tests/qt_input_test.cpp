// The input path with a real window: XTest types and clicks on a private
// Xvfb, Qt delivers the events to a widget, the adapter makes records, the
// filter and its connection turn them into key symbols and pointer events.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <memory>

#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/event_filter.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/pref_controller.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/tests/input_fakes.h"
#include "platform/ui/input_event_adapter.h"
#include "platform/ui/qt_timers.h"
#include "platform/ui/tests/ui_test_env.h"

// The X headers define macros (Bool, Status, None) that Qt's and gtest's
// headers use as names, so they come last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace vncinput {
namespace {

using Log = std::vector<std::string>;

// A view that shows a desktop of its own size and logs the callbacks.
class TestView : public QWidget, public InputView {
 public:
  TestView() {
    // The widget has to accept keyboard focus, because SetUp waits for it before keys are typed.
    setFocusPolicy(Qt::StrongFocus);
    resize(200, 100);
  }
  // The filter is not owned. Null detaches it, and the event handlers then drop whatever arrives.
  void Attach(EventFilter* filter) { filter_ = filter; }

  NSPoint currentMouseLocation() override {
    QPointF p = mapFromGlobal(QCursor::pos());
    // Qt counts y downwards and the filter's coordinates count upwards, so y is flipped about the
    // widget's height.
    return {p.x(), height() - p.y()};
  }
  uint32_t currentModifierFlags() override { return 0; }
  void setCursorTo(const std::string&) override {}
  ViewGeometry geometry() override {
    // The desktop is as large as the widget, so the scale is 1 and only the flip of y separates
    // the two.
    return {{0, 0}, width(), height(), static_cast<double>(width()), static_cast<double>(height())};
  }
  KeyEventCallback getKeyEventCB() override { return LogKeys(&log); }
  PointerEventCallback getPointerEventCB() override { return LogPointers(&log); }
  Log log;

 protected:
  void keyPressEvent(QKeyEvent* e) override { Key(*e); }
  void keyReleaseEvent(QKeyEvent* e) override { Key(*e); }
  void mousePressEvent(QMouseEvent* e) override { Mouse(*e); }
  void mouseReleaseEvent(QMouseEvent* e) override { Mouse(*e); }
  void mouseMoveEvent(QMouseEvent* e) override { Mouse(*e); }
  void wheelEvent(QWheelEvent* e) override {
    if (filter_) filter_->handleEvent(platform::ui::FromWheelEvent(*e, height()));
  }

 private:
  void Key(const QKeyEvent& e) {
    // The adapter returns nothing for an event it does not translate, and such an event is
    // ignored.
    if (auto r = platform::ui::FromKeyEvent(e); r && filter_) filter_->handleEvent(*r);
  }
  void Mouse(const QMouseEvent& e) {
    if (auto r = platform::ui::FromMouseEvent(e, height()); r && filter_) filter_->handleEvent(*r);
  }
  EventFilter* filter_ = nullptr;
};

class QtInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or failed assertion leaves SetUp early but TearDown still runs, which is why TearDown
    // checks for null.
    if (!ui_test::StartUi()) GTEST_SKIP() << "no X server";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    int ev, err, major, minor;
    if (!XTestQueryExtension(display_, &ev, &err, &major, &minor)) GTEST_SKIP() << "no XTest";
    view_ = std::make_unique<TestView>();
    rapidjson::Document doc;
    BuildDefaultProfile(&doc, doc.GetAllocator());
    // The move throttle is shared by all filters, so state left by an earlier test has to be
    // cleared.
    EventFilter::ResetMoveThrottleForTesting();
    filter_ = std::make_unique<EventFilter>(view_.get(), &timers_, nullptr, Profile(doc, "p"));
    view_->Attach(filter_.get());
    view_->show();
    view_->activateWindow();
    // The X server sends keys to the focused window, so typing any earlier could lose them.
    ASSERT_TRUE(ui_test::SpinUntil([&] { return view_->isActiveWindow() && view_->hasFocus(); }));
  }
  void TearDown() override {
    // The view lets go of the filter first, then the filter goes before the view it points to.
    if (view_) view_->Attach(nullptr);
    filter_.reset();
    view_.reset();
    if (display_) XCloseDisplay(display_);
  }
  void Tap(KeySym sym) {
    KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    // Xlib buffers requests, so without the flush the events might not leave while the test waits.
    XFlush(display_);
  }
  bool WaitForLog(size_t n) {
    return ui_test::SpinUntil([&] { return view_->log.size() >= n; });
  }

  Display* display_ = nullptr;
  platform::ui::QtTimers timers_;
  std::unique_ptr<TestView> view_;
  std::unique_ptr<EventFilter> filter_;
};

TEST_F(QtInputTest, TypedKeysWithCapsLockFromTheKeyboardState) {
  Tap(XK_Caps_Lock);
  Tap(XK_a);
  Tap(XK_Caps_Lock);
  Tap(XK_Tab);
  Tap(XK_F5);
  // Caps Lock logs one entry per tap, down when it turns on and up when it turns off. With two
  // entries for each of the other three keys that makes 2 + 6 = 8. The "a" arrives as 41, a
  // capital, because the lock is on.
  ASSERT_TRUE(WaitForLog(8));
  EXPECT_EQ(view_->log, Log({"K ffe5 d", "K 41 d", "K 41 u", "K ffe5 u", "K ff09 d", "K ff09 u", "K ffc2 d",
                             "K ffc2 u"}));
}

TEST_F(QtInputTest, ClicksAndTheWheelReachTheDesktopPixel) {
  QPoint at = view_->mapToGlobal(QPoint(10, 20));
  XTestFakeMotionEvent(display_, -1, at.x(), at.y(), CurrentTime);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XTestFakeButtonEvent(display_, 4, True, CurrentTime);  // wheel away from the user
  XTestFakeButtonEvent(display_, 4, False, CurrentTime);
  XFlush(display_);
  ASSERT_TRUE(WaitForLog(4));
  // Button n sets bit n - 1, so button 1 gives mask 1 and wheel button 4 gives 8. Widget y 20 is
  // flipped to 80 and back to desktop y 20. The move itself logs nothing, since Qt reports moves
  // without a pressed button only when mouse tracking is on.
  EXPECT_EQ(view_->log, Log({"P 10,20 1", "P 10,20 0", "P 10,20 8", "P 10,20 0"}));
}

}  // namespace
}  // namespace vncinput
