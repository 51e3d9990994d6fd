// The pop-up menu's geometry: 170 wide, rows 30 high separated by dividers
// 0.5 high, stacked from the bottom up (the first row added is the lowest),
// the row area 5 above the window's bottom and 5 below its top. Frames are
// in bottom-left coordinates of the row area ("menu view") as the design
// gives them; the menu converts them with FlipFrame when it draws.
//
// Plain values; any thread.
#pragma once

#include <QPointF>
#include <QRectF>

namespace zvcontrols {

struct MenuLayout {
  static constexpr double kWidth = 170;
  static constexpr double kRowHeight = 30;
  static constexpr double kDivider = 0.5;
  static constexpr double kMargin = 5;  // row area above the window's bottom and below its top

  static double MenuViewHeight(int rows) { return rows * (kRowHeight + kDivider) + kDivider; }
  static double WindowHeight(int rows) { return MenuViewHeight(rows) + 2 * kMargin; }
  // The row area inside the window (bottom-left).
  static QRectF MenuViewFrame(int rows) { return QRectF(0, kMargin, kWidth, MenuViewHeight(rows)); }
  // Row `i` (0 = first added) inside the row area.
  static QRectF RowFrame(int i) { return QRectF(0, kRowHeight * i + kDivider * (i + 1), kWidth, kRowHeight); }
  // Divider `k`, 0 ... rows: below the first row, then above each row.
  static QRectF DividerFrame(int k) { return QRectF(0, (kRowHeight + kDivider) * k, kWidth, kDivider); }
  // The row under `point` (bottom-left, in the row area), -1 for none (a
  // divider, a margin or outside).
  static int RowAt(QPointF point, int rows) {
    for (int i = 0; i < rows; ++i)
      if (RowFrame(i).contains(point)) return i;
    return -1;
  }

  // Icon and text inside a row, with or without an icon.
  static QRectF IconFrame(bool has_icon) { return has_icon ? QRectF(15, 6, 18, 18) : QRectF(0, 6, 0, 0); }
  static QRectF TextFrame(bool has_icon) { return has_icon ? QRectF(43, 6, 127, 18) : QRectF(30, 6, 140, 18); }
};

}  // namespace zvcontrols
