// The two centre layouts as views: each moves the meeting window's panels
// (participant list, chat, data area, video area) into its panes and gives
// them their frames by the rules of centre_layouts.h. A view has one parent,
// so adding a panel to a pane takes it out of wherever it was.
//
// The meeting window owns the panels and both layouts, shows one of them for
// each window state and hands them the state with setWndState.
//
// Threads: main thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/models/wndstate/room_wnd_state_obj.h"
#include "app/ui/controls/view_controller.h"
#include "app/ui/meeting/videowall/centre_layouts.h"

namespace zvvideowall {

// The panels the layouts arrange, as the meeting window gives them.
struct CentrePanels {
  QPointer<QWidget> people;
  QPointer<QWidget> chat;
  QPointer<QWidget> dataArea;
  QPointer<QWidget> videoArea;        // the video area panel (title and tiles)
  QPointer<QWidget> videoWidgetArea;  // only its tiles, for the train strip
  std::function<void()> videoAreaDidResize;
  std::function<uint64_t()> videoTitleHeight;
  std::function<int32_t()> productType;
};

class DVNZVViewMeetingLayoutForLRCtrl : public zvcontrols::ZVViewController {
 public:
  static constexpr int kLeftWidth = 240;
  explicit DVNZVViewMeetingLayoutForLRCtrl(CentrePanels panels, QWidget* parent = nullptr);
  void setWndState(const zvmodels::RoomWndStateObj& state);
  QWidget* view_LeftTop() const { return leftTop_; }
  QWidget* view_Left() const { return left_; }
  QWidget* view_Right() const { return right_; }
  int64_t int_VideoAreaHeightOnTrainLayout = 180;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Put(QWidget* panel, QWidget* pane, const QRect& frame);

  CentrePanels panels_;
  QWidget* leftTop_;
  QWidget* left_;
  QWidget* right_;
  zvmodels::RoomWndStateObj last_;
  bool haveState_ = false;
};

class DVNZVViewMeetingLayoutForLCRCtrl : public zvcontrols::ZVViewController {
 public:
  static constexpr int kLeftWidth = 240;
  explicit DVNZVViewMeetingLayoutForLCRCtrl(CentrePanels panels, QWidget* parent = nullptr);
  void setWndState(const zvmodels::RoomWndStateObj& state);
  // The columns for the layout's new size.
  void viewDidResize(QSize size);
  void resetLeftFrame();
  void resetRightFrame() {}
  QWidget* view_Left() const { return left_; }
  QWidget* view_Center() const { return centre_; }
  QWidget* view_Right() const { return right_; }
  uint64_t vidoAreaTitleHeight = 32;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  CentrePanels panels_;
  QWidget* left_;
  QWidget* centre_;
  QWidget* right_;
};

}  // namespace zvvideowall
