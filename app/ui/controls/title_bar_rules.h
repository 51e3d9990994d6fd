// The geometry of the windows' own title bars apart from their widgets.
// No Qt here.
#pragma once

#include <array>
#include <cstdint>

#include "app/ui/controls/control_rect.h"

namespace zvcontrols {

constexpr int64_t kTitleBarHeight = 22;

// Layout values of a title view, taken when it is made; changing them
// afterwards moves nothing.
struct WindowTitleMetrics {
  int64_t margin_left = 10;
  int64_t margin_top = 5;
  int64_t button_space = 8;
  double button_step_width = 12;  // step of the row: this plus the space
};

// Frames (bottom-left) of the close, minimise and full-screen buttons, each
// 12 x 12, in a title view `view_height` high.
std::array<ControlRect, 3> WindowTitleButtonFrames(double view_height, const WindowTitleMetrics& metrics = {});

// A window that adds its own title bar grows by the bar's height, equally at
// both ends (half of it, in whole points, at the top). Frames here are in
// screen coordinates with y growing downwards.
ControlRect GrowForTitleBar(const ControlRect& window_frame, int64_t title_height = kTitleBarHeight);

// The text rectangle of an image band's string: 20 to the right, 4 lower
// (top-left coordinates).
ControlRect ImageTitlebarStringRect(const ControlRect& rect);

}  // namespace zvcontrols
