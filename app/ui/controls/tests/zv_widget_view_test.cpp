/*
 * Checks that a view on a red window paints only once it has a colour, and that it keeps mouse
 * presses to itself. The window beneath counts the presses that reach it, and the fixture starts
 * Qt before a test makes its widgets.
 */
#include "app/ui/controls/zv_widget_view.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "app/ui/controls/hex_color.h"
#include "app/ui/controls/tests/controls_test_env.h"

namespace zvcontrols {
namespace {

// A red window that counts the presses reaching it, as a window that moves
// by its background would.
class PressCountingWindow : public QWidget {
 public:
  int presses = 0;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
  void mousePressEvent(QMouseEvent* event) override {
    // A plain QWidget ignores a press, and Qt then offers it to the parent; this counter would
    // show such a press.
    ++presses;
    event->accept();
  }
};

class WidgetView : public ::testing::Test {
 protected:
  void SetUp() override { controls_test::StartOffscreenQt(); }
};

TEST_F(WidgetView, FillsWithItsColourOnlyWhenItHasOne) {
  PressCountingWindow window;
  window.resize(60, 60);
  auto* view = new ZVWidgetView(&window);
  // The view covers pixels 10 to 49 both ways, so (30, 30) probes the view and (5, 5) the bare
  // window.
  view->setGeometry(10, 10, 40, 40);
  EXPECT_FALSE(view->backgroundColor().has_value());
  QImage shot = controls_test::Grab(window);
  EXPECT_TRUE(controls_test::Near(shot.pixel(30, 30), 255, 0, 0, 0));  // the base's drawing only

  view->setBackgroundColor(HexColor("2391e5"));
  shot = controls_test::Grab(window);
  EXPECT_TRUE(controls_test::Near(shot.pixel(30, 30), 0x23, 0x91, 0xe5, 0));
  EXPECT_TRUE(controls_test::Near(shot.pixel(5, 5), 255, 0, 0, 0));
  // An invalid colour takes the background away again.
  view->setBackgroundColor(QColor());
  EXPECT_FALSE(view->backgroundColor().has_value());
}

TEST_F(WidgetView, APressStopsAtTheViewAndNeverReachesTheWindow) {
  PressCountingWindow window;
  window.resize(60, 60);
  auto* view = new ZVWidgetView(&window);
  view->setGeometry(10, 10, 40, 40);
  window.show();
  QTest::mousePress(view, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(window.presses, 0);
  // A press on the window itself proves the counter works, which gives the zero above its meaning.
  QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(window.presses, 1);
  EXPECT_FALSE(ZVWidgetView::mouseDownCanMoveWindow());
}

}  // namespace
}  // namespace zvcontrols
