// What the view tests share: a private Xvfb, the process's main run loop
// and the QApplication on top of it, made once per test program and torn
// down at its end; and a bounded wait that keeps Qt's event loop turning.
#pragma once

#include <chrono>
#include <functional>

namespace platform {
class MainRunLoop;
}

namespace ui_test {

// Starts the display, the loop and the application on first use. False
// when no X server could be started (the caller skips).
bool StartUi();
platform::MainRunLoop& Loop();
// Runs Qt's events (and with them the main run loop) until `done` holds or
// `timeout` passes; the result of `done` at the end.
bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace ui_test
