// The Qt application the whiteboard view tests draw with: offscreen, made
// once per test program on first use and removed at its end.
#pragma once

#include <QImage>

#include <chrono>
#include <functional>

namespace wbtest_ui {

void StartOffscreenQt();
// Runs Qt's events until `done` holds or `timeout` passes; `done` at the end.
bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs what Qt has posted (layout requests, scroll bars shown or hidden)
// until nothing is left, so that a check sees the layout at rest rather
// than a passing state. Timers are not waited for.
void SettleLayout();

// True when every channel of the pixel is within `tolerance` of the colour.
bool Near(QRgb pixel, int red, int green, int blue, int tolerance = 40);

}  // namespace wbtest_ui
