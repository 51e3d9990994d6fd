// The control laid over the recording button of the meeting tool bar while
// a local recording runs: a pause/resume button and a stop button side by
// side, and below them a line with the elapsed time, which the recording
// side writes into timePerform() once a second. The item keeps no time.
// Presses on its background stop here, so the tool-bar item underneath
// never sees them. Main thread only.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

#include "app/ui/controls/control_rect.h"

namespace zvcontrols {

// Frames (bottom-left) of the item's parts for an item `width` wide: the
// time line along the bottom, the two buttons above it, 10 points from
// either side and 1 point apart.
struct RecordingToolItemFrames {
  ControlRect pause;
  ControlRect stop;
  ControlRect time;
};
RecordingToolItemFrames RecordingToolItemFramesFor(double width);

// Pause and resume alternate on single clicks; the second click of a
// double click is ignored. Stopping returns to the recording look.
class RecordingToolItemRules {
 public:
  enum class Run { kNothing, kPause, kRestore };
  bool isPause() const { return paused_; }
  Run PauseClicked(int click_count);
  void Stopped() { paused_ = false; }

 private:
  bool paused_ = false;
};

// A borderless button that fills itself with its image, and with its
// alternate image while pressed; it remembers whether its last click was
// the second of a double click.
class RecordingButton : public QAbstractButton {
 public:
  explicit RecordingButton(QWidget* parent = nullptr);
  void setImages(const QIcon& image, const QIcon& pressed);
  const QIcon& image() const { return image_; }
  const QIcon& alternateImage() const { return pressed_; }
  int lastClickCount() const { return click_count_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QIcon image_;
  QIcon pressed_;
  int click_count_ = 1;
};

class ZVRecordingToolItem : public QWidget {
 public:
  using Callback = std::function<void()>;

  // The buttons are placed from the width the item is made with.
  explicit ZVRecordingToolItem(const QSize& size, QWidget* parent = nullptr);

  bool isPause() const { return rules_.isPause(); }
  void setItemImagePause(const QIcon& pause, const QIcon& restore, const QIcon& stop, const QIcon& hot_pause,
                         const QIcon& hot_restore, const QIcon& hot_stop);
  void setTextPause(const QString& pause, const QString& stop, const QString& restore);
  void setBackgroundColor(const QColor& colour);
  void setPauseBlk(Callback callback) { pause_ = std::move(callback); }
  void setRestoreBlk(Callback callback) { restore_ = std::move(callback); }
  void setStopBlk(Callback callback) { stop_ = std::move(callback); }

  zvcontrols::RecordingButton* pauseBtn() const { return pause_button_; }
  zvcontrols::RecordingButton* stopBtn() const { return stop_button_; }
  QLabel* timePerform() const { return time_; }

  // The lamp that shows while the recording runs, in an item of `size`,
  // and its colour.
  static QRectF RecordingLampRect(const QSize& size);
  static QColor RecordingLampColour() { return QColor(0xF0, 0x3E, 0x3E); }

  // The buttons' actions.
  void pauseRecord(int click_count);
  void stopRecord();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void ShowRecordingLook();

  zvcontrols::RecordingToolItemRules rules_;
  zvcontrols::RecordingButton* pause_button_;
  zvcontrols::RecordingButton* stop_button_;
  QLabel* time_;
  QIcon pause_img_, restore_img_, stop_img_;
  QIcon pause_hot_, restore_hot_, stop_hot_;
  QString tip_pause_, tip_restore_, tip_stop_;
  QColor background_;
  Callback pause_, restore_, stop_;
};

}  // namespace zvcontrols
