// A plain view that fills itself with a background colour, used as the
// container and cover of video tiles and lists. A press on it never moves
// its window: the press stops here instead of travelling to a parent that
// might start a window drag.
//
// Main thread only.
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace zvcontrols {

class ZVWidgetView : public QWidget {
  Q_OBJECT

 public:
  explicit ZVWidgetView(QWidget* parent = nullptr);

  // Stores the colour and redraws; an invalid colour removes the fill.
  void setBackgroundColor(const QColor& color);
  // The colour, nothing when none was set.
  std::optional<QColor> backgroundColor() const { return background_; }
  static constexpr bool mouseDownCanMoveWindow() { return false; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::optional<QColor> background_;
};

}  // namespace zvcontrols
