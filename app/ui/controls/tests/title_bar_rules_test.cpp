/*
 * Pins the arithmetic that places title bars and their buttons, using rectangles alone and no
 * window. Frames are kept with the origin at the bottom left, and the flip tests cover their
 * conversion to Qt's top-left coordinates. The other tests cover the button row, the growth of a
 * window for its title and the offset of the title string.
 */
#include "app/ui/controls/title_bar_rules.h"

#include <gtest/gtest.h>

#include "app/ui/controls/control_rect_qt.h"

namespace {

TEST(FrameFlipTest, BottomLeftFramesBecomeTopLeft) {
  const struct {
    zvcontrols::ControlRect rect;
    double parent_height;
    QRectF top_left;
  } cases[] = {
      {{0, 0, 70, 18}, 58, QRectF(0, 40, 70, 18)},    // along the bottom
      {{46, 34, 24, 24}, 58, QRectF(46, 0, 24, 24)},  // upper-right corner
      {{10, 5, 12, 12}, 22, QRectF(10, 5, 12, 12)},
      {{0, 0, 10, 30}, 20, QRectF(0, -10, 10, 30)},  // taller than its parent
  };
  // The new y is parent height minus y minus height: 58 - 34 - 24 = 0 for the corner case. A child
  // taller than its parent gets a negative y, 20 - 0 - 30 = -10, and is not clamped.
  for (const auto& c : cases) EXPECT_EQ(zvcontrols::ToTopLeft(c.rect, c.parent_height), c.top_left);
  // Whole pixels: edges rounded, so touching neighbours still touch.
  EXPECT_EQ(zvcontrols::ToTopLeftPixels({10, 18, 24.5, 35}, 58), QRect(10, 5, 25, 35));
  // The left edge 35.5 rounds to 36 and the right edge is 60, so the width is 24. The frame before
  // it ends at 34.5, rounded to 35, and is 25 wide although both started as 24.5.
  EXPECT_EQ(zvcontrols::ToTopLeftPixels({35.5, 18, 24.5, 35}, 58), QRect(36, 5, 24, 35));
  // A negative width becomes 0 instead of giving an inverted rectangle.
  EXPECT_EQ(zvcontrols::ToTopLeftPixels({0, 0, -20, 10}, 10), QRect(0, 0, 0, 10));
}

TEST(WindowTitleRulesTest, ButtonsOfATwentyTwoPointTitle) {
  const auto frames = zvcontrols::WindowTitleButtonFrames(22);
  const double xs[] = {10, 30, 50};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(frames[i], (zvcontrols::ControlRect{xs[i], 5, 12, 12})) << i;
  }
}

TEST(WindowTitleRulesTest, MetricsMoveTheRowButNotTheButtonSize) {
  zvcontrols::WindowTitleMetrics metrics;
  metrics.margin_left = 4;
  metrics.margin_top = 2;
  metrics.button_space = 3;
  metrics.button_step_width = 20;
  // x is 4 + i * (20 + 3), so the third button starts at 50; y is 30 - 2 - 12 = 16, measured from
  // the bottom.
  const auto frames = zvcontrols::WindowTitleButtonFrames(30, metrics);
  EXPECT_EQ(frames[0], (zvcontrols::ControlRect{4, 16, 12, 12}));
  EXPECT_EQ(frames[2], (zvcontrols::ControlRect{50, 16, 12, 12}));
}

TEST(WindowTitleRulesTest, WindowGrowsEquallyAtBothEnds) {
  EXPECT_EQ(zvcontrols::GrowForTitleBar({100, 100, 400, 300}), (zvcontrols::ControlRect{100, 89, 400, 322}));
  // Half of an odd height is cut to a whole number: of 5, the origin moves down by 2 and the
  // remaining 3 go to the top.
  EXPECT_EQ(zvcontrols::GrowForTitleBar({0, 0, 10, 10}, 5), (zvcontrols::ControlRect{0, -2, 10, 15}));
}

TEST(WindowTitleRulesTest, ImageBandStringIsMovedRightAndDown) {
  EXPECT_EQ(zvcontrols::ImageTitlebarStringRect({0, 0, 200, 22}), (zvcontrols::ControlRect{20, 4, 200, 22}));
}

}  // namespace
