// The controls' bottom-left rule rectangles (control_rect.h) as Qt frames
// with a top-left origin. The flip itself is FlipFrame (flipped_frame.h);
// this only carries the plain rectangle over and rounds it to whole pixels.
#pragma once

#include <QRect>
#include <QRectF>

#include "app/ui/controls/control_rect.h"
#include "app/ui/controls/flipped_frame.h"

namespace zvcontrols {

// `parent_height` is the height of the view the rectangle lives in.
inline QRectF ToTopLeft(const ControlRect& r, double parent_height) {
  return FlipFrame(QRectF(r.x, r.y, r.width, r.height), parent_height);
}

// Whole-pixel frame for a child widget: edges are rounded, not the size, so
// neighbours that touch in the rule still touch on screen. A negative size
// becomes an empty one.
inline QRect ToTopLeftPixels(const ControlRect& r, double parent_height) {
  const QRectF f = ToTopLeft(r, parent_height);
  const int left = qRound(f.left());
  const int top = qRound(f.top());
  const int right = qRound(f.left() + f.width());
  const int bottom = qRound(f.top() + f.height());
  return QRect(left, top, qMax(0, right - left), qMax(0, bottom - top));
}

}  // namespace zvcontrols
