// A row of mutually exclusive segments: exactly one is active, and the
// control tells its delegate which one, with the owner's tag. Each segment
// draws one of three images (normal, hot, active) with an optional centred
// title. The keyboard moves the active segment with Left and Right while
// the control has the focus, which a ring around the active segment shows.
//
//   auto* sw = new zvcontrols::ZVSwitchCtrl(parent);
//   sw->resize(200, 30);
//   sw->addItem(100)->setImage(normal, hot, active);
//   sw->addItem(100)->setImage(normal, hot, active);
//   sw->setCtrlDelegate(this);  // onActive(index, tag)
//   sw->setActive(0);
//
// Main thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "app/ui/controls/switch_rules.h"

namespace zvcontrols {

class ZVSwitchButtonItem;

class ZVSwitchButtonItemDelegate {
 public:
  virtual ~ZVSwitchButtonItemDelegate() = default;
  // `item` has entered the active state.
  virtual void onItemChange(ZVSwitchButtonItem* item) = 0;
};

class ZVSwitchCtrlDelegate {
 public:
  virtual ~ZVSwitchCtrlDelegate() = default;
  // A segment became active, by click, key or setActive.
  virtual void onActive(int64_t index, int64_t sender_tag) = 0;
};

class ZVSwitchButtonItem : public QWidget {
  Q_OBJECT

 public:
  explicit ZVSwitchButtonItem(QWidget* parent = nullptr);

  int32_t state() const { return state_.state(); }
  // Stores and redraws; entering state 2 (also again) tells the delegate.
  void setState(int32_t state);
  void reset();

  const QString& text() const { return text_; }
  void setText(const QString& text);
  const QColor& textColor() const { return text_color_; }
  const QColor& textActiveColor() const { return text_active_color_; }
  void setTextColor(const QColor& color, const QColor& active_color);
  int64_t textSize() const { return text_size_; }
  void setTextSize(int64_t size) { text_size_ = size; }
  void setImage(const QImage& normal, const QImage& hot, const QImage& active);
  const QImage& img_normal() const { return img_normal_; }
  const QImage& img_hot() const { return img_hot_; }
  const QImage& img_active() const { return img_active_; }
  bool bTextAbsolutePostion() const { return absolute_; }
  void setBTextAbsolutePostion(bool value) { absolute_ = value; }
  QPointF textMarginLeftTop() const { return margin_left_top_; }
  void setTextMarginLeftTop(QPointF value) { margin_left_top_ = value; }
  QPointF textMarginRightBottom() const { return margin_right_bottom_; }
  void setTextMarginRightBottom(QPointF value) { margin_right_bottom_ = value; }
  ZVSwitchButtonItemDelegate* itemDelegate() const { return delegate_; }
  void setItemDelegate(ZVSwitchButtonItemDelegate* delegate) { delegate_ = delegate; }

  // Where the title goes, in this segment's top-left coordinates.
  QRectF titleRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void Apply(bool entered_active);

  SwitchSegmentState state_;
  QString text_;
  QColor text_color_ = Qt::white;
  QColor text_active_color_ = Qt::gray;
  int64_t text_size_ = 13;
  QImage img_normal_, img_hot_, img_active_;
  bool absolute_ = false;
  QPointF margin_left_top_, margin_right_bottom_;
  ZVSwitchButtonItemDelegate* delegate_ = nullptr;
};

class ZVSwitchCtrl : public QWidget, public ZVSwitchButtonItemDelegate {
  Q_OBJECT

 public:
  explicit ZVSwitchCtrl(QWidget* parent = nullptr);

  // Appends a segment `width` wide (the caller sets its images, title and
  // colours); null, and nothing added, for a width of 0 or less.
  ZVSwitchButtonItem* addItem(int64_t width);
  void setTitle(int64_t index, const QString& title);
  // Ignored for an index that is not a segment's; else activates it as a
  // click does (reported also when it was active already).
  void setActive(int64_t index);
  int64_t ActiveIndex() const { return active_index_; }
  void setCtrlDelegate(ZVSwitchCtrlDelegate* delegate) { delegate_ = delegate; }
  int64_t tagId() const { return tag_id_; }
  void setTagId(int64_t tag) { tag_id_ = tag; }
  int64_t itemCount() const { return static_cast<int64_t>(items_.size()); }
  ZVSwitchButtonItem* item(int64_t index) const;

  void onItemChange(ZVSwitchButtonItem* item) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // Fixed look: no paddings, no gaps, a white fill.
  static constexpr int64_t kPadding = 0;
  static constexpr int64_t kSpace = 0;

  std::vector<QPointer<ZVSwitchButtonItem>> items_;
  ZVSwitchCtrlDelegate* delegate_ = nullptr;
  int64_t tag_id_ = 0;
  int64_t active_index_ = 0;
};

}  // namespace zvcontrols
