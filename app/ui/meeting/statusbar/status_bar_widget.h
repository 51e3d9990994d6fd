// The status bar's widget: the room button, the microphone and speaker
// toggles with their sliders, the network-quality image with its tool tip,
// the hot line, the room-information panel and the no-network tip. It
// draws what DVNZVViewStatusBarCtrl holds and forwards the actions.
//
// Main thread only.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QWidget>

#include "app/ui/meeting/statusbar/status_bar_ctrl.h"

namespace zvmeeting {

// The quality image "img-statusbar-netstate-N": N of five bars filled.
class NetStateImage : public QWidget {
 public:
  using QWidget::QWidget;
  void setLevel(int level);
  int level() const { return level_; }
  static constexpr QRgb kFilled = 0xFF2BA24C;
  static constexpr QRgb kEmpty = 0xFFB8C2CE;
  static constexpr QRgb kNone = 0xFFD9534F;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int level_ = 0;
  bool painted_ = false;
};

class StatusBarWidget : public QWidget {
 public:
  static constexpr int kHeight = 28;
  // The widest the room button's title grows before it is cut with "...".
  static constexpr int kRoomTitleWidth = 240;

  explicit StatusBarWidget(DVNZVViewStatusBarCtrl* ctrl, QWidget* parent = nullptr);
  void sync();

  QPushButton* roomButton() const { return room_; }
  QToolButton* microButton() const { return micro_; }
  QToolButton* volumeButton() const { return volume_; }
  QSlider* microSlider() const { return micro_slider_; }
  QSlider* volumeSlider() const { return volume_slider_; }
  NetStateImage* netState() const { return net_; }
  QLabel* role() const { return role_; }
  QWidget* tip() const { return tip_; }
  QWidget* roomInfo() const { return room_info_; }
  QLabel* roomInfoText() const { return room_info_text_; }
  QLabel* hotLine() const { return hot_line_; }

 private:
  DVNZVViewStatusBarCtrl* ctrl_;
  QPushButton* room_;
  QToolButton* micro_;
  QSlider* micro_slider_;
  QToolButton* volume_;
  QSlider* volume_slider_;
  QLabel* hot_line_;
  QLabel* role_;
  NetStateImage* net_;
  QWidget* tip_;
  QLabel* tip_text_;
  QPushButton* tip_ok_;
  QWidget* room_info_;
  QLabel* room_info_text_;
  // The button states whose icons are set (none yet: -1).
  int shownMicro_ = -1;
  int shownVolume_ = -1;
};

}  // namespace zvmeeting
