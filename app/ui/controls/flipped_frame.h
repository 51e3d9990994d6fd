// Frames given with the origin at the bottom-left corner of their parent
// (y grows upward) turned into Qt's frames with the origin at the top-left
// corner (y grows downward), and back. Every control that takes a
// bottom-left frame converts it here and nowhere else, so a row "at y = 0"
// of a menu lands at the bottom of its parent on screen.
//
// Plain values; any thread.
#pragma once

#include <QRect>
#include <QRectF>

namespace zvcontrols {

// The frame `bottom_left` of a child inside a parent `parent_height` high,
// in the parent's top-left coordinates. The conversion is its own inverse.
inline QRectF FlipFrame(const QRectF& bottom_left, double parent_height) {
  return QRectF(bottom_left.x(), parent_height - bottom_left.y() - bottom_left.height(), bottom_left.width(),
                bottom_left.height());
}

// The same for whole points, for widget geometry.
inline QRect FlipFrame(const QRect& bottom_left, int parent_height) {
  return QRect(bottom_left.x(), parent_height - bottom_left.y() - bottom_left.height(), bottom_left.width(),
               bottom_left.height());
}

}  // namespace zvcontrols
