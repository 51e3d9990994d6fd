// A rectangle in the coordinates the controls' layout rules are written in:
// origin at the bottom-left corner of the parent, y growing upwards. The
// rules (controllers, no Qt) compute these; the widgets turn them into Qt's
// top-left frames with ToTopLeft (frame_flip.h) and nowhere else.
#pragma once

namespace zvui {

struct ControlRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double MaxX() const { return x + width; }
  double MaxY() const { return y + height; }
  bool operator==(const ControlRect&) const = default;
};

}  // namespace zvui
