// The keyboard-focus ring every focusable control draws over itself: a
// 2-pixel rounded outline inside its bounds, in the accent blue, so the
// focus stays visible on the controls' own images.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QWidget>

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

// Whether `widget` shows the ring now: it has the focus and the keyboard has
// moved the focus in its window (Tab, a shortcut), as the platform's push
// buttons show it. The focus a window hands its first control when it opens,
// or one a click gives, shows none: on a tool bar it read as a pressed button.
inline bool ShowsFocusRing(const QWidget& widget) {
  return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

}  // namespace zvcontrols
