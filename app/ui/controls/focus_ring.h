// The keyboard-focus ring every focusable control draws over itself: a
// 2-pixel rounded outline inside its bounds, in the accent blue, so the
// focus stays visible on the controls' own images.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRectF>

namespace zvcontrols {

inline QColor FocusRingColour() { return QColor(0x23, 0x91, 0xe5); }

inline void DrawFocusRing(QPainter& painter, const QRectF& bounds) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(FocusRingColour(), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), 3, 3);
  painter.restore();
}

}  // namespace zvcontrols
