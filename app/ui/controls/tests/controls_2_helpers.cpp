/*
 * Draws a widget with its children into a transparent image, and sends a widget the separate
 * events that make up a double click.
 */
#include "app/ui/controls/tests/controls_2_helpers.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

namespace controls_test {

QImage RenderAt(QWidget* widget, double scale) {
  // Sized in device pixels: a 100 by 30 widget at scale 2 gets 200 by 60, and the ratio keeps
  // render in points.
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
  QMouseEvent double_click(QEvent::MouseButtonDblClick, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton,
                           Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &double_click);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

}  // namespace controls_test
