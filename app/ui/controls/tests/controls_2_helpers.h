// More helpers for the button, tool-bar, recording-item and text-field
// tests, beside controls_test_env.h: drawing at a chosen scale and a double
// click delivered the way the window system delivers it.
#pragma once

#include <QImage>
#include <QPoint>

class QWidget;

namespace controls_test {

// What `widget` draws with its children, at `scale` device pixels per point.
QImage RenderAt(QWidget* widget, double scale = 1.0);

// A double click as Qt 6 delivers one from the window system: press,
// release, press, double-click, release.
void DoubleClick(QWidget* widget, QPoint at);

}  // namespace controls_test
