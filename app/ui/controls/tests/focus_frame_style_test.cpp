#include "app/ui/controls/focus_frame_style.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenuBar>

#include <cstdlib>

#include "app/ui/controls/tests/controls_2_helpers.h"
#include "app/ui/controls/tests/controls_test_env.h"

namespace {

// The menu bar's bottom edge runs unbroken under its titles, at one and at
// twice the scale (at twice it broke at the end of every title). The edge's
// rows are those darker than the bar's ground in its empty part, right of
// the titles.
TEST(FocusFrameStyleTest, TheMenuBarsBottomEdgeRunsUnbrokenUnderItsTitles) {
  controls_test::StartOffscreenQt();
  zvcontrols::FocusFrameStyle style;
  QMenuBar bar;
  bar.setStyle(&style);
  QAction* last = nullptr;
  for (const char* title : {"Zorvex", "Meeting", "Share", "Layout"})
    last = bar.addMenu(QString::fromLatin1(title))->menuAction();
  bar.resize(bar.sizeHint().width() + 80, bar.sizeHint().height());
  // Under the titles and a little past the last one.
  const int titlesEnd = bar.actionGeometry(last).right() + 1 + 8;
  for (const double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    const QImage image = controls_test::RenderAt(&bar, scale);
    const int empty = image.width() - 2;
    const int ground = qGray(image.pixel(empty, 0));
    int edge_rows = 0;
    for (int y = 0; y < image.height(); ++y) {
      const int edge = qGray(image.pixel(empty, y));
      if (edge >= ground - 8) continue;
      ++edge_rows;
      int breaks = 0;
      for (int x = 0; x < titlesEnd * scale; ++x) breaks += std::abs(qGray(image.pixel(x, y)) - edge) > 8;
      EXPECT_EQ(breaks, 0) << "row " << y;
    }
    EXPECT_GE(edge_rows, 1) << "no bottom edge found";
  }
}

}  // namespace
