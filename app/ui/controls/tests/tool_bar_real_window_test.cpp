// The tool bar as a real window: a private Xvfb with openbox managing it,
// the pointer moved and clicked with XTest as a person would, and the
// screen read back from the X server.
#include <gtest/gtest.h>

#include <QIconEngine>
#include <QPainter>
#include <QWidget>

#include "app/ui/controls/tests/solid_icon.h"
#include "app/ui/controls/tests/real_windows.h"
#include "app/ui/controls/tool_bar.h"
#include "platform/ui/tests/qt_wait.h"

namespace zvcontrols {
namespace {

using controls_test::Spin;

using controls_test::Solid;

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

class RealWindowToolBar : public controls_test::RealWindowTest {};

TEST_F(RealWindowToolBar, HoverShowsTheHotImageAndAClickReachesTheItemsDelegate) {
  QWidget window;
  window.setWindowTitle("tool bar");
  window.resize(300, 58);
  auto* bar = new ZVWidgetToolBar(&window);
  bar->resize(300, 58);
  ZVWidgetToolBarItem* first = bar->addToolBarItem(70, 58);
  bar->addToolBarItemOfFliexSpace(110, 58);
  ZVWidgetToolBarItem* second = bar->addToolBarItem(70, 58);
  CountingDelegate delegate;
  // Normal grey-blue, hot green, pressed blue, disabled grey.
  for (ZVWidgetToolBarItem* item : {first, second}) {
    item->setItemImages(Solid(QColor(0x3a, 0x45, 0x54)), Solid(QColor(0x00, 0xc0, 0x00)),
                        Solid(QColor(0x23, 0x91, 0xe5)), Solid(QColor(0x80, 0x80, 0x80)));
    item->setToolBarItemDelegate(&delegate);
  }
  window.show();
  const uint64_t id = Find("tool bar");
  ASSERT_NE(id, 0u);

  // The pointer over the second item: it turns hot, and the screen shows
  // its hot image; the first stays normal.
  const QPoint centre = second->mapTo(&window, QPoint(35, 20));
  ASSERT_TRUE(X().MoveTo(id, centre.x(), centre.y()));
  ASSERT_TRUE(Spin([&] { return second->state() == 2; }));
  EXPECT_TRUE(Spin([&] {
    const auto pixel = X().Pixel(id, centre.x(), centre.y());
    return pixel && qt_test::Near(static_cast<QRgb>(*pixel), 0x00, 0xc0, 0x00, 6);
  })) << std::hex << X().Pixel(id, centre.x(), centre.y()).value_or(0);
  EXPECT_EQ(delegate.calls, 0) << "a hover is not a click";

  // A click there reaches the delegate, for that item alone.
  ASSERT_TRUE(X().Click(id, centre.x(), centre.y()));
  ASSERT_TRUE(Spin([&] { return delegate.calls == 1; }));
  EXPECT_EQ(delegate.last, second);
  EXPECT_EQ(first->state(), 1);
}

}  // namespace
}  // namespace zvcontrols
