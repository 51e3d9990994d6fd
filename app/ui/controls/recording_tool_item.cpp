/*
 * Lays out, paints and runs a small pause/stop control. A button notes whether a click is the
 * first or second of a double click; its clicked signal then leads to pauseRecord or stopRecord,
 * which update the rules object, switch the pause button's look and call the owner's callback if
 * one is set. The paused flag in the rules decides both what the next click does and whether the
 * lamp is painted.
 */
#include "app/ui/controls/recording_tool_item.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "app/ui/controls/control_fonts.h"
#include "app/ui/controls/focus_ring.h"
#include "app/ui/controls/control_rect_qt.h"

namespace zvcontrols {

// The buttons share evenly what the margins and gap leave: for a width of 121 each gets (121 - 20
// - 1) / 2 = 50, so pause spans 10 to 60 and stop 61 to 111. The width must exceed 21 for them to
// have any.
RecordingToolItemFrames RecordingToolItemFramesFor(double width) {
  constexpr double kTimeHeight = 18;
  constexpr double kSide = 10;
  constexpr double kBetween = 1;
  constexpr double kButtonHeight = 35;
  const double button = (width - 2 * kSide - kBetween) * 0.5;
  RecordingToolItemFrames f;
  f.time = {0, 0, width, kTimeHeight};
  f.pause = {kSide, kTimeHeight, button, kButtonHeight};
  f.stop = {button + kSide + kBetween, kTimeHeight, button, kButtonHeight};
  return f;
}

// A double click on a running recording pauses with its first click; the second, counted 2,
// changes nothing, so it stays paused.
RecordingToolItemRules::Run RecordingToolItemRules::PauseClicked(int click_count) {
  if (click_count != 1) return Run::kNothing;
  const bool was_paused = paused_;
  paused_ = !paused_;
  return was_paused ? Run::kRestore : Run::kPause;
}

RecordingButton::RecordingButton(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::StrongFocus); }

void RecordingButton::setImages(const QIcon& image, const QIcon& pressed) {
  image_ = image;
  pressed_ = pressed;
  update();
}

void RecordingButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QIcon& shown = isDown() && !pressed_.isNull() ? pressed_ : image_;
  // Filled in both directions, whatever the image's own proportions.
  if (!shown.isNull()) painter.drawPixmap(rect(), shown.pixmap(size(), devicePixelRatioF()));
  if (ShowsFocusRing(*this)) DrawFocusRing(painter, rect());
}

void RecordingButton::mousePressEvent(QMouseEvent* event) {
  // Noted at the press because clicked comes only on release, when the count is read.
  click_count_ = 1;
  QAbstractButton::mousePressEvent(event);
}

void RecordingButton::mouseDoubleClickEvent(QMouseEvent* event) {
  // QAbstractButton treats the second press as a new press; its click is
  // the second of a pair.
  click_count_ = 2;
  // The base handler is called directly, since this class's own mousePressEvent would set the
  // count back to 1.
  QAbstractButton::mousePressEvent(event);
}

void RecordingButton::keyPressEvent(QKeyEvent* event) {
  // Otherwise a Space press after a double click would still carry the count 2 and be ignored.
  click_count_ = 1;
  QAbstractButton::keyPressEvent(event);
}

ZVRecordingToolItem::ZVRecordingToolItem(const QSize& size, QWidget* parent)
    : QWidget(parent),
      pause_button_(new zvcontrols::RecordingButton(this)),
      stop_button_(new zvcontrols::RecordingButton(this)),
      time_(new QLabel(this)) {
  resize(size);
  const zvcontrols::RecordingToolItemFrames frames = zvcontrols::RecordingToolItemFramesFor(size.width());
  // The frames count y from the bottom, hence the height. They are applied only here, so a later
  // resize does not move the children.
  pause_button_->setGeometry(zvcontrols::ToTopLeftPixels(frames.pause, size.height()));
  stop_button_->setGeometry(zvcontrols::ToTopLeftPixels(frames.stop, size.height()));
  time_->setGeometry(zvcontrols::ToTopLeftPixels(frames.time, size.height()));
  // Centred across, on the field's top line as a text field draws it: in
  // the middle of the field's height the time stood lower still than the
  // tool bar's titles beside it.
  time_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  time_->setFont(zvcontrols::SystemFontOfSize(13));
  QPalette palette = time_->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  time_->setPalette(palette);
  time_->setAutoFillBackground(false);
  time_->setTextInteractionFlags(Qt::NoTextInteraction);
  QObject::connect(pause_button_, &QAbstractButton::clicked,
                   [this] { pauseRecord(pause_button_->lastClickCount()); });
  QObject::connect(stop_button_, &QAbstractButton::clicked, [this] { stopRecord(); });
}

// Keeps both looks but shows the pause pair; pauseRecord puts up the restore pair when a pause
// begins.
void ZVRecordingToolItem::setItemImagePause(const QIcon& pause, const QIcon& restore, const QIcon& stop,
                                            const QIcon& hot_pause, const QIcon& hot_restore,
                                            const QIcon& hot_stop) {
  pause_img_ = pause;
  restore_img_ = restore;
  stop_img_ = stop;
  pause_hot_ = hot_pause;
  restore_hot_ = hot_restore;
  stop_hot_ = hot_stop;
  pause_button_->setImages(pause_img_, pause_hot_);
  stop_button_->setImages(stop_img_, stop_hot_);
}

void ZVRecordingToolItem::setTextPause(const QString& pause, const QString& stop, const QString& restore) {
  tip_pause_ = pause;
  tip_stop_ = stop;
  tip_restore_ = restore;
  pause_button_->setToolTip(tip_pause_);
  stop_button_->setToolTip(tip_stop_);
  // Screen readers and keyboard users get the same names.
  pause_button_->setAccessibleName(tip_pause_);
  stop_button_->setAccessibleName(tip_stop_);
}

void ZVRecordingToolItem::setBackgroundColor(const QColor& colour) {
  background_ = colour;
  update();
}

// update() repaints the item itself for the lamp; setImages repaints only the button.
void ZVRecordingToolItem::ShowRecordingLook() {
  update();
  pause_button_->setImages(pause_img_, pause_hot_);
  pause_button_->setToolTip(tip_pause_);
  pause_button_->setAccessibleName(tip_pause_);
}

// The rules have switched before a callback runs, so isPause() is already true inside pause_ and
// false inside restore_.
void ZVRecordingToolItem::pauseRecord(int click_count) {
  switch (rules_.PauseClicked(click_count)) {
    case zvcontrols::RecordingToolItemRules::Run::kNothing:
      return;
    case zvcontrols::RecordingToolItemRules::Run::kRestore:
      ShowRecordingLook();
      if (restore_) restore_();
      return;
    case zvcontrols::RecordingToolItemRules::Run::kPause:
      update();
      pause_button_->setImages(restore_img_, restore_hot_);
      pause_button_->setToolTip(tip_restore_);
      pause_button_->setAccessibleName(tip_restore_);
      if (pause_) pause_();
      return;
  }
}

// Here the callback runs first, so isPause() inside it still tells whether the recording was
// paused when stopped. The item must still exist when it returns, as the reset uses its members.
void ZVRecordingToolItem::stopRecord() {
  if (stop_) stop_();
  rules_.Stopped();
  ShowRecordingLook();
}

// QWidget's default handler would ignore the press and so pass it to the parent. Its double-click
// handler calls this one, so those stop here too.
void ZVRecordingToolItem::mousePressEvent(QMouseEvent* event) { event->accept(); }
void ZVRecordingToolItem::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

QRectF ZVRecordingToolItem::RecordingLampRect(const QSize& size) {
  // In the margin right of the stop button, level with the buttons' top.
  constexpr double kSide = 6;
  // Centred 5 pixels from the right edge: at a width of 121 it spans 113 to 119, clear of the stop
  // button's end at 111.
  return QRectF(size.width() - 5 - kSide / 2, 6, kSide, kSide);
}

void ZVRecordingToolItem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (background_.isValid()) painter.fillRect(rect(), background_);
  // A red lamp while the recording runs: the running time alone did not
  // say that anything was being recorded. A paused recording has none.
  if (!rules_.isPause() && width() >= 20) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(RecordingLampColour());
    painter.drawEllipse(RecordingLampRect(size()));
  }
}

}  // namespace zvcontrols
