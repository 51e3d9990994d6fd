#include "app/ui/whiteboard/tests/wb_test_env.h"

#include "platform/ui/tests/offscreen_qt.h"
#include "platform/ui/tests/qt_wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace wbtest_ui {

void StartOffscreenQt() { qt_test::StartOffscreenQt("whiteboard"); }

bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return qt_test::SpinUntil(done, timeout);
}

void SettleLayout() {
  // Each pass may post more (a layout request shows a bar, which asks for
  // another layout); a handful of passes is far more than any layout here
  // takes to come to rest.
  for (int pass = 0; pass < 8; ++pass) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

bool Near(QRgb pixel, int red, int green, int blue, int tolerance) {
  return qt_test::Near(pixel, red, green, blue, tolerance);
}

}  // namespace wbtest_ui
