// The Qt application the control tests run: offscreen, made once per test
// program on first use and removed at its end, with DejaVu Sans as its font
// so text pixels do not move between machines; and helpers for waiting,
// pixel probes and mouse moves.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRgb>

#include <chrono>
#include <functional>

class QWidget;

namespace controls_test {

void StartOffscreenQt();
// Runs Qt's events until `done` holds or `timeout` passes; `done` at the end.
bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Runs the events that are pending now (posted calls, deferred deletes).
void SpinPending();
// Whether `pixel` is within `tolerance` of the colour in every channel.
bool Near(QRgb pixel, int red, int green, int blue, int tolerance = 8);
// The widget drawn into an image.
QImage Grab(QWidget& widget);
// A mouse move with no button held, delivered to `widget` at `pos` (Qt's
// test moves go through the cursor, which the offscreen platform lacks).
void MoveMouse(QWidget* widget, QPoint pos);

}  // namespace controls_test
