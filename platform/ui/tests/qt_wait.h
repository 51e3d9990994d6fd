// Waiting on Qt's event loop in tests, and comparing pixels of what Qt drew.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QRgb>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace qt_test {

// Runs Qt's events until `done` holds or `timeout` passed; `done` at the
// end. The timer only wakes the wait, so the deadline is checked without
// spinning.
inline bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  QTimer wake;
  wake.start(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Whether `pixel` is within `tolerance` of the colour in every channel
// (drawing may blend edges, and X visuals round).
inline bool Near(QRgb pixel, int red, int green, int blue, int tolerance) {
  return std::abs(qRed(pixel) - red) <= tolerance && std::abs(qGreen(pixel) - green) <= tolerance &&
         std::abs(qBlue(pixel) - blue) <= tolerance;
}

}  // namespace qt_test
