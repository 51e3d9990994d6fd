// A rectangle in the coordinates the controls' layout rules are written in:
// origin at the bottom-left corner of the parent, y growing upwards. The
// rules (controllers, no Qt) compute these; the widgets turn them into Qt's
// top-left frames with ToTopLeft (control_rect_qt.h) and nowhere else.
#pragma once

namespace zvcontrols {

struct ControlRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double MaxX() const { return x + width; }
  double MaxY() const { return y + height; }
  bool operator==(const ControlRect&) const = default;
};

}  // namespace zvcontrols
