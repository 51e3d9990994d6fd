// The Qt application the control widget tests draw with: offscreen, with
// the fixed DejaVu font so measured widths do not depend on the machine;
// made once per test program on first use and removed at its end.
#pragma once

#include <QImage>
#include <QWidget>

namespace controls_test {

void StartOffscreenQt();

// What `widget` draws, at `scale` device pixels per point.
QImage Render(QWidget* widget, double scale = 1.0);

// A double click as Qt 6 delivers one from the window system: press,
// release, press, double-click, release.
void DoubleClick(QWidget* widget, QPoint at);

// True when every channel of the pixel is within `tolerance` of the colour.
bool Near(QRgb pixel, int red, int green, int blue, int tolerance = 40);

}  // namespace controls_test
