// An icon that fills whatever it is drawn into with one colour, at any
// scale: the state images of the controls' tests, so that a pixel probe
// tells which state's image a control drew.
#pragma once

#include <QColor>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>

namespace controls_test {

class SolidEngine : public QIconEngine {
 public:
  explicit SolidEngine(QColor colour) : colour_(colour) {}
  void paint(QPainter* p, const QRect& rect, QIcon::Mode, QIcon::State) override { p->fillRect(rect, colour_); }
  QIconEngine* clone() const override { return new SolidEngine(colour_); }

 private:
  QColor colour_;
};

inline QIcon Solid(QColor colour) { return QIcon(new SolidEngine(colour)); }

}  // namespace controls_test
