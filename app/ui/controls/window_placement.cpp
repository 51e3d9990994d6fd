#include "app/ui/controls/window_placement.h"

#include <algorithm>

namespace zvcontrols {

QPoint& WindowPlacementOffset() {
  static QPoint offset;
  return offset;
}

QPoint PlacedTopLeft(const QRect& area, const QSize& size) {
  QRect frame(QPoint(), size);
  frame.moveCenter(area.center());
  QPoint at = frame.topLeft() + WindowPlacementOffset();
  // The offset never pushes a window that fits off the free area.
  at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - size.width())));
  at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - size.height())));
  if (size.width() > area.width()) at.setX(area.left());
  if (size.height() > area.height()) at.setY(area.top());
  return at;
}

}  // namespace zvcontrols
