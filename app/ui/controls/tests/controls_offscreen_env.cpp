/*
 * Holds one QApplication for the test program and, once it exists, draws widgets and sends them
 * clicks. StartOffscreenQt makes it on the first call and later calls return at once, so it has to
 * run before a widget is made. A gtest environment, registered at static initialization, destroys
 * it after the last test and before static destructors run.
 */
#include "app/ui/controls/tests/controls_offscreen_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "platform/ui/tests/qt_wait.h"

namespace controls_test {

namespace {

struct QtEnv {
  // QApplication keeps a reference to argc, so argc and argv must outlive it; being declared
  // before app, they are destroyed after it.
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
  // Has to come before the QApplication constructor, which picks the platform from it.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  env.app = std::make_unique<QApplication>(env.argc, env.argv);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(13);
  QApplication::setFont(font);
}

QImage Render(QWidget* widget, double scale) {
  QImage image(widget->size() * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

void DoubleClick(QWidget* widget, QPoint at) {
  QTest::mousePress(widget, Qt::LeftButton, {}, at);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
  QTest::mousePress(widget, Qt::LeftButton, {}, at);
  const QPointF local(at);
  const QPointF global(widget->mapToGlobal(at));
  QMouseEvent double_click(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &double_click);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

bool Near(QRgb pixel, int red, int green, int blue, int tolerance) {
  return qt_test::Near(pixel, red, green, blue, tolerance);
}

}  // namespace controls_test
