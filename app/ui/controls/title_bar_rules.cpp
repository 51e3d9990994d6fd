/*
 * Pure arithmetic on title bar rectangles: the button row is placed from the view's bottom edge,
 * while window growth and the image text offset use a y that grows downwards.
 */
#include "app/ui/controls/title_bar_rules.h"

namespace zvcontrols {

std::array<ControlRect, 3> WindowTitleButtonFrames(double view_height, const WindowTitleMetrics& metrics) {
  constexpr double kButtonSide = 12;
  std::array<ControlRect, 3> frames;
  const double y = view_height - static_cast<double>(metrics.margin_top) - kButtonSide;
  double x = static_cast<double>(metrics.margin_left);
  for (ControlRect& frame : frames) {
    frame = {x, y, kButtonSide, kButtonSide};
    // With the default metrics the three buttons start at x 10, 30 and 50.
    x += metrics.button_step_width + static_cast<double>(metrics.button_space);
  }
  return frames;
}

ControlRect GrowForTitleBar(const ControlRect& window_frame, int64_t title_height) {
  ControlRect grown = window_frame;
  grown.height += static_cast<double>(title_height);
  grown.y -= static_cast<double>(title_height / 2);
  return grown;
}

ControlRect ImageTitlebarStringRect(const ControlRect& rect) {
  return {rect.x + 20, rect.y + 4, rect.width, rect.height};
}

}  // namespace zvcontrols
