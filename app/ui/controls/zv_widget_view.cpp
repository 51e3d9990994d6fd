/*
 * Keeps an optional fill colour: the setter stores or clears it and asks for a repaint, and the
 * paint handler reads it.
 */
#include "app/ui/controls/zv_widget_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace zvcontrols {

ZVWidgetView::ZVWidgetView(QWidget* parent) : QWidget(parent) {}

void ZVWidgetView::setBackgroundColor(const QColor& color) {
  if (color.isValid())
    background_ = color;
  else
    background_.reset();
  update();
}

void ZVWidgetView::paintEvent(QPaintEvent* event) {
  // Without a colour nothing is drawn here.
  if (!background_) return;
  QPainter p(this);
  p.fillRect(event->rect(), *background_);
}

void ZVWidgetView::mousePressEvent(QMouseEvent* event) { event->accept(); }

}  // namespace zvcontrols
