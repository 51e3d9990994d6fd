// Buttons that draw themselves from images or coloured titles instead of
// the style's bezels:
//  - ZVImageButton: one image per state (normal, hot, press, disable); the
//    click fires when the mouse goes down, after an optional mouse-down
//    handler (used to pop up a menu at the pointer).
//  - ZV4StateButton: a push button drawn from four images chosen by
//    enabled, pressed and hovered, with a centred title shortened with
//    "..." to its room; the full title becomes the tool tip.
//  - ZVImageStateButton: an indexed list of state images; 0 is disabled.
//  - ZVTextButton: a title-only button whose colour changes while pressed.
// Each is reachable by keyboard (Tab, then Space) and shows a focus ring.
// Main thread only.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QCursor>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>

#include "app/ui/controls/button_rules.h"

class QMouseEvent;

bool IsNullImage(const QIcon& image);

namespace zvcontrols {

class ZVImageButton : public QWidget {
 public:
  using Action = std::function<void(ZVImageButton*)>;
  using MouseDownHandle = std::function<void(QMouseEvent*)>;

  explicit ZVImageButton(QWidget* parent = nullptr);

  // Every image that is not null replaces its state's image.
  void setImage(const QIcon& normal, const QIcon& hot, const QIcon& press, const QIcon& disable);
  void setState(int32_t state);
  int32_t state() const { return rules_.state(); }
  // Records the flag; true shows normal, false the disabled state.
  void setBEnable(bool enable);
  bool bEnable() const { return b_enable_; }
  // Stored for the owner; the button does not draw its caption.
  void setText(const QString& text);
  QString text() const { return text_; }
  void setTextColor(const QColor& colour);
  QColor textColor() const { return text_colour_; }
  int textSize() const { return text_size_; }
  void setMouseDownHandle(MouseDownHandle handle) { mouse_down_ = std::move(handle); }
  // The target and action of the click.
  void setAction(Action action) { action_ = std::move(action); }
  void sendClickedAction();

  // The image shown now (null when that state has none).
  const QIcon& shownImage() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Apply(const zvcontrols::ImageButtonRules::Step& step);

  zvcontrols::ImageButtonRules rules_;
  QIcon images_[4];  // indexed by zvcontrols::ImageButtonState
  QString text_;
  int text_size_ = 13;
  QColor text_colour_ = Qt::white;
  bool b_enable_ = false;
  MouseDownHandle mouse_down_;
  Action action_;
};

class ZV4StateButton : public QAbstractButton {
 public:
  explicit ZV4StateButton(QWidget* parent = nullptr);

  // All four are stored, null included (a null image draws nothing).
  void setImages(const QIcon& normal, const QIcon& hot, const QIcon& press, const QIcon& disable);
  // Each colour that is valid replaces the normal or the pressed colour.
  void setTitleColor(const QColor& normal, const QColor& press);
  // Shows the title shortened to the room; realTitle and the tool tip keep
  // the whole title. Shortening follows later size changes.
  void setTitle(const QString& title);
  QString realTitle() const { return real_title_; }
  // The title as drawn now.
  QString shownTitle() const { return text(); }
  bool mouseOver() const { return mouse_over_; }
  void setSpecialCursor(const QCursor& cursor) { special_cursor_ = cursor; }
  QCursor specialCursor() const { return special_cursor_; }

  zvcontrols::FourStateImage currentImage() const;
  QSize sizeHint() const override { return QSize(12, 12); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Refit();

  QIcon images_[4];  // indexed by zvcontrols::FourStateImage
  QColor colour_normal_ = Qt::white;
  QColor colour_press_ = Qt::gray;
  QString real_title_;
  bool mouse_over_ = false;
  QCursor special_cursor_;
};

class ZVImageStateButton : public QAbstractButton {
 public:
  explicit ZVImageStateButton(QWidget* parent = nullptr);

  int64_t setDisableImage(const QIcon& image);
  int64_t addStateImage(const QIcon& image);
  int64_t setStateImage(int64_t index, const QIcon& image);
  int64_t setButtonState(int64_t state);
  int64_t buttonState() const { return list_.state(); }
  void setStateButtonType(int32_t type) { list_.SetType(type); }
  int32_t stateButtonType() const { return list_.type(); }
  // Enabled shows state 1; disabled the disabled image.
  void setEnabled(bool enabled);
  const std::vector<QIcon>& imgs() const { return list_.images(); }
  // The image drawn now.
  const QIcon& shownImage() const;

  QSize sizeHint() const override { return QSize(24, 24); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void SyncEnabled();

  zvcontrols::ImageStateList<QIcon> list_;
};

class ZVTextButton : public QAbstractButton {
 public:
  explicit ZVTextButton(QWidget* parent = nullptr);

  void setTitleColor(const QColor& normal, const QColor& press);
  void setMouseEnter(bool over) { mouse_over_ = over; }
  bool bMouseEnter() const { return mouse_over_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour_normal_ = Qt::white;
  QColor colour_press_ = Qt::gray;
  bool mouse_over_ = false;
};

}  // namespace zvcontrols
