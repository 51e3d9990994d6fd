#include "app/ui/controls/tests/controls_test_env.h"

#include "platform/ui/tests/qt_wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QMouseEvent>
#include <QWidget>

#include <cstdlib>
#include <memory>

namespace controls_test {

namespace {

struct QtEnv {
  int argc = 1;
  char arg0[16] = "controls";
  char* argv[2] = {arg0, nullptr};
  std::unique_ptr<QApplication> app;
};

QtEnv& Env() {
  static QtEnv env;
  return env;
}

class QtTearDown : public ::testing::Environment {
 public:
  void TearDown() override { Env().app.reset(); }
};
[[maybe_unused]] const auto* const g_teardown = ::testing::AddGlobalTestEnvironment(new QtTearDown);

}  // namespace

void StartOffscreenQt() {
  QtEnv& env = Env();
  if (env.app) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  env.app = std::make_unique<QApplication>(env.argc, env.argv);
  QFont font("DejaVu Sans");
  font.setPixelSize(13);
  QApplication::setFont(font);
}

bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return qt_test::SpinUntil(done, timeout);
}

void SpinPending() {
  // Twice: what the first pass posts (a deferred delete after a posted call)
  // runs in the second.
  for (int i = 0; i < 2; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

bool Near(QRgb pixel, int red, int green, int blue, int tolerance) {
  return qt_test::Near(pixel, red, green, blue, tolerance);
}

QImage Grab(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

void MoveMouse(QWidget* widget, QPoint pos) {
  QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(widget->mapToGlobal(pos)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

}  // namespace controls_test
