// What the control tests share: one QApplication on Qt's offscreen
// platform for the whole test program (no display needed), DejaVu Sans as
// the application font so text pixels do not move between machines, and a
// bounded wait that keeps Qt's event loop turning.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRgb>

#include <chrono>
#include <functional>

class QWidget;

namespace controls_test {

void StartOffscreenQt();
bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));
bool Near(QRgb pixel, int red, int green, int blue, int tolerance = 8);
// The widget drawn into an image at scale 1 (device pixels = points).
QImage Grab(QWidget& widget);
// A mouse move with no button held, delivered to `widget` at `pos` (Qt's
// test moves go through the cursor, which the offscreen platform lacks).
void MoveMouse(QWidget* widget, QPoint pos);

}  // namespace controls_test
