/*
 * Draws a row of image segments and keeps one of them active. A press, a key or a setActive call
 * ends in a segment's Apply, which repaints it and, on entering the active state, calls
 * onItemChange on the control. The control then resets the other segments, stores the index and
 * calls its own delegate, all synchronously within the original call. Layout is computed with a
 * bottom-left origin and flipped to Qt's top-left one where it is used.
 */
#include "app/ui/controls/zv_switch_ctrl.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "app/ui/controls/flipped_frame.h"
#include "app/ui/controls/hex_color.h"

namespace zvcontrols {

ZVSwitchButtonItem::ZVSwitchButtonItem(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

// Every state change of a segment ends here with the result of the transition, so mouse, hover and
// program changes share one route to the delegate.
void ZVSwitchButtonItem::Apply(bool entered_active) {
  update();
  if (entered_active && delegate_) delegate_->onItemChange(this);
}

void ZVSwitchButtonItem::setState(int32_t state) { Apply(state_.SetState(state)); }

void ZVSwitchButtonItem::reset() {
  // Segments already in the normal state are left alone, which spares them a repaint each time
  // another one becomes active.
  if (state_.state() != SwitchSegmentState::kNormal) Apply(state_.Reset());
}

void ZVSwitchButtonItem::setText(const QString& text) {
  text_ = text;
  update();
}

void ZVSwitchButtonItem::setTextColor(const QColor& color, const QColor& active_color) {
  text_color_ = color;
  text_active_color_ = active_color;
  update();
}

void ZVSwitchButtonItem::setImage(const QImage& normal, const QImage& hot, const QImage& active) {
  img_normal_ = normal;
  img_hot_ = hot;
  img_active_ = active;
}

QRectF ZVSwitchButtonItem::titleRect() const {
  // The layout rule measures from the bottom left, so the result is flipped within this segment's
  // height before painting uses it.
  const QRectF bottom_left =
      SwitchLayout::TitleRect(QSizeF(size()), text_size_, absolute_, margin_left_top_, margin_right_bottom_);
  return FlipFrame(bottom_left, height());
}

void ZVSwitchButtonItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const int32_t state = state_.state();
  const QImage& image =
      state == SwitchSegmentState::kActive ? img_active_ : state == SwitchSegmentState::kHot ? img_hot_ : img_normal_;
  if (!image.isNull()) p.drawImage(QRectF(rect()), image);
  if (!text_.isEmpty()) {
    QColor color = state == SwitchSegmentState::kActive ? text_active_color_ : text_color_;
    if (!color.isValid()) color = Qt::white;
    QFont f = font();
    // Qt requires a pixel size above zero, so a text size of 0 or less is drawn as 1.
    f.setPixelSize(static_cast<int>(std::max<int64_t>(1, text_size_)));
    p.setFont(f);
    p.setPen(color);
    const QRectF band = titleRect();
    // Centred on its band rather than hung from its top, so a font with
    // taller ascent than the band is not clipped.
    p.drawText(band.adjusted(0, -4, 0, 4), Qt::AlignHCenter | Qt::AlignVCenter,
               p.fontMetrics().elidedText(text_, Qt::ElideRight, width()));
  }
  // The keyboard focus of the control shows on its active segment.
  auto* ctrl = qobject_cast<ZVSwitchCtrl*>(parentWidget());
  // A segment whose parent is not a ZVSwitchCtrl gets a null pointer here and never draws the
  // ring.
  if (ctrl && ctrl->hasFocus() && state == SwitchSegmentState::kActive) {
    QPen pen(HexColor("2391e5"));
    pen.setWidth(2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A pen 2 wide is centred on the outline, so insetting by 1 keeps the ring inside the widget:
    // for a 100 by 30 segment the outline runs from (1, 1) to (99, 29) and the stroke reaches
    // exactly the edges.
    p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
}

void ZVSwitchButtonItem::enterEvent(QEnterEvent*) { Apply(state_.MouseEntered()); }
void ZVSwitchButtonItem::leaveEvent(QEvent*) { Apply(state_.MouseExited()); }

void ZVSwitchButtonItem::mousePressEvent(QMouseEvent* event) {
  event->accept();  // the press goes no further
  if (event->button() != Qt::LeftButton) return;
  // Pressing the active segment reports nothing, unlike setActive, which reports again.
  if (state_.state() == SwitchSegmentState::kActive) return;
  Apply(state_.MouseDown());
}

ZVSwitchCtrl::ZVSwitchCtrl(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

ZVSwitchButtonItem* ZVSwitchCtrl::item(int64_t index) const {
  // The sign is tested first because a negative index cast to unsigned would become a huge number.
  // The result can also be null for a valid index, since the list holds weak pointers.
  if (index < 0 || static_cast<uint64_t>(index) >= items_.size()) return nullptr;
  return items_[static_cast<size_t>(index)];
}

ZVSwitchButtonItem* ZVSwitchCtrl::addItem(int64_t width) {
  if (width <= 0) return nullptr;
  QRectF previous;
  const bool has_previous = !items_.empty() && items_.back();
  // The new segment is placed from the last one's actual geometry, flipped back to bottom-left
  // coordinates. The control's current height goes into both flips and into the frame, and nothing
  // here lays segments out again later, so the control needs its height before segments are added.
  if (has_previous) previous = FlipFrame(QRectF(items_.back()->geometry()), height());
  const QRectF frame = SwitchLayout::SegmentFrame(has_previous ? &previous : nullptr, static_cast<double>(width),
                                                  height(), kPadding, kPadding, kPadding, kSpace);
  auto* segment = new ZVSwitchButtonItem(this);
  segment->setGeometry(FlipFrame(frame, height()).toRect());
  segment->setItemDelegate(this);
  // Qt keeps a child hidden when it is created under an already visible parent, until it is shown
  // explicitly.
  segment->show();
  items_.push_back(segment);
  update();
  return segment;
}

void ZVSwitchCtrl::setTitle(int64_t index, const QString& title) {
  if (ZVSwitchButtonItem* segment = item(index)) segment->setText(title);
}

void ZVSwitchCtrl::setActive(int64_t index) {
  ZVSwitchButtonItem* segment = item(index);
  if (!segment) return;
  active_index_ = index;
  // This call reaches onItemChange before it returns, so the other segments are reset and the
  // delegate has been told by the time setActive ends.
  segment->setState(SwitchSegmentState::kActive);
}

void ZVSwitchCtrl::onItemChange(ZVSwitchButtonItem* changed) {
  if (items_.empty()) return;
  int64_t index = -1;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i] == changed)
      index = static_cast<int64_t>(i);
    else if (items_[i])
      items_[i]->reset();
  }
  if (index < 0) return;  // not one of ours
  active_index_ = index;
  // Reported last, so a delegate that asks for ActiveIndex already gets the new index.
  if (delegate_) delegate_->onActive(index, tag_id_);
}

void ZVSwitchCtrl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  // Separators left of every segment but the first, when there is a gap.
  if (items_.size() >= 2 && kSpace >= 1) {
    for (size_t i = 1; i < items_.size(); ++i) {
      if (!items_[i]) continue;
      const QRectF sep(items_[i]->x() - kSpace, kPadding, kSpace, height() - 2 * kPadding);
      p.fillRect(FlipFrame(sep, height()), Qt::blue);
    }
  }
}

void ZVSwitchCtrl::keyPressEvent(QKeyEvent* event) {
  const int64_t step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
  if (step == 0) {
    QWidget::keyPressEvent(event);
    return;
  }
  // There is no wrapping at the ends: with two segments and index 1 active, Right asks for 2,
  // which item() answers with null, and setActive changes nothing. The key is still accepted.
  setActive(active_index_ + step);
  event->accept();
}

void ZVSwitchCtrl::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The focus ring is painted by the segments, not by the control, so they must be repainted when
  // focus comes or goes.
  for (auto& segment : items_)
    if (segment) segment->update();
}

void ZVSwitchCtrl::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  for (auto& segment : items_)
    if (segment) segment->update();
}

}  // namespace zvcontrols
