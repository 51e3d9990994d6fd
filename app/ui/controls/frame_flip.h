// The one place where a frame measured from the parent's bottom-left corner
// becomes a Qt frame measured from its top-left corner. Every control that
// places children by the bottom-left rules converts here, so a mistake in
// the flip shows in one test instead of in every control.
#pragma once

#include <QRect>
#include <QRectF>

#include "app/ui/controls/control_rect.h"

namespace zvui {

// `parent_height` is the height of the view the rectangle lives in.
inline QRectF ToTopLeft(const ControlRect& r, double parent_height) {
  return QRectF(r.x, parent_height - r.y - r.height, r.width, r.height);
}

// Whole-pixel frame for a child widget: edges are rounded, not the size, so
// neighbours that touch in the rule still touch on screen.
inline QRect ToTopLeftPixels(const ControlRect& r, double parent_height) {
  const QRectF f = ToTopLeft(r, parent_height);
  const int left = qRound(f.left());
  const int top = qRound(f.top());
  const int right = qRound(f.left() + f.width());
  const int bottom = qRound(f.top() + f.height());
  return QRect(left, top, qMax(0, right - left), qMax(0, bottom - top));
}

}  // namespace zvui
