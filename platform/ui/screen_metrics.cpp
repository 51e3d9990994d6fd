/*
 * Copies a QScreen's size in points and in millimetres into a plain struct, which keeps its zeros
 * when there is no screen.
 */
#include "platform/ui/screen_metrics.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform::ui {

ScreenMetrics MetricsOf(const QScreen* screen) {
  ScreenMetrics m;
  if (screen == nullptr) return m;
  const QRect geometry = screen->geometry();
  m.width_points = geometry.width();
  m.height_points = geometry.height();
  const QSizeF physical = screen->physicalSize();
  m.width_mm = physical.width();
  m.height_mm = physical.height();
  return m;
}

ScreenMetrics PrimaryScreenMetrics() {
  // The cast gives null both without an application and with a plain QCoreApplication.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return {};
  return MetricsOf(QGuiApplication::primaryScreen());
}

}  // namespace platform::ui
