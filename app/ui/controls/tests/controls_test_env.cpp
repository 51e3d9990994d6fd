/*
 * Starts the shared offscreen application with a fixed font, and gives tests event pumping, pixel
 * comparison, widget grabs and synthetic mouse moves.
 */
#include "app/ui/controls/tests/controls_test_env.h"

#include "platform/ui/tests/offscreen_qt.h"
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

void StartOffscreenQt() {
  // The font is set only when the call returns true; otherwise the current one is left alone.
  if (!qt_test::StartOffscreenQt("controls")) return;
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
    // processEvents alone does not run deleteLater deletions queued at this loop level, so they
    // are sent by type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

bool Near(QRgb pixel, int red, int green, int blue, int tolerance) {
  return qt_test::Near(pixel, red, green, blue, tolerance);
}

// Converted so that pixel reads meet one format, whatever the pixmap used.
QImage Grab(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

void MoveMouse(QWidget* widget, QPoint pos) {
  QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(widget->mapToGlobal(pos)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

}  // namespace controls_test
