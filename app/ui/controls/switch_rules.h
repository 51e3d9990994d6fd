// The rules of the switch control, apart from its widgets: a segment's
// state (0 normal, 1 hot under the mouse, 2 active) and how the mouse moves
// it, where segments sit and where a segment's title goes. Frames are in
// bottom-left coordinates, as the design gives them; the widgets convert.
//
// Plain values; any thread.
#pragma once

#include <QPointF>
#include <QRectF>

#include <cstdint>

namespace zvcontrols {

class SwitchSegmentState {
 public:
  static constexpr int32_t kNormal = 0;
  static constexpr int32_t kHot = 1;
  static constexpr int32_t kActive = 2;

  int32_t state() const { return state_; }
  // Each returns true when the segment has (again) entered the active
  // state, which it must then report to its control.
  bool SetState(int32_t state) {
    state_ = state;
    return state == kActive;
  }
  // Back to normal unless it is normal already.
  bool Reset() { return state_ != kNormal && SetState(kNormal); }
  bool MouseEntered() { return state_ != kActive && SetState(kHot); }
  bool MouseExited() { return state_ != kActive && SetState(kNormal); }
  bool MouseDown() { return state_ != kActive && SetState(kActive); }

 private:
  int32_t state_ = kNormal;
};

struct SwitchLayout {
  // A new segment `width` wide after a segment at `previous` (null for the
  // first) in a control `height` high with the given paddings and gap.
  static QRectF SegmentFrame(const QRectF* previous, double width, double height, double pad_left, double pad_top,
                             double pad_bottom, double space) {
    const double x = previous ? previous->x() + previous->width() + space : pad_left;
    return QRectF(x, pad_top, width, height - pad_top - pad_bottom);
  }

  // Where a segment `size` big draws its title: inside the margins when
  // `absolute`, else a band textSize + 2 high, centred (truncated).
  static QRectF TitleRect(QSizeF size, int64_t text_size, bool absolute, QPointF margin_left_top,
                          QPointF margin_right_bottom) {
    if (absolute)
      return QRectF(margin_left_top.x(), margin_left_top.y(),
                    size.width() - margin_left_top.x() - margin_right_bottom.x(),
                    size.height() - margin_left_top.y() - margin_right_bottom.y());
    const double y = static_cast<double>(static_cast<int64_t>((size.height() - static_cast<double>(text_size) - 2) / 2));
    return QRectF(0, y, size.width(), static_cast<double>(text_size) + 2);
  }
};

}  // namespace zvcontrols
