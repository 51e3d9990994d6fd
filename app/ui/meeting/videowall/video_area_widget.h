// The video area panel of the meeting window: its title with the full-screen
// and local-settings buttons, and below it the widget area that holds the
// wall of tiles and the single-video view. The rules live in the controller
// (DVNZVViewVideoAreaCtrl, reachable through ctrl()); this widget keeps one
// tile widget per tile in step with it, converts mouse points into the
// wall's coordinates, and shows the tile menu with its split submenu.
//
// The meeting window calls the controller's operations (window states,
// meeting callbacks) and may move view_VideoWidgetArea() into a container of
// its own (centre layouts, full screen); the area follows the size of
// whatever holds it.
//
//   DVNZVViewVideoAreaWidget area(context, &meetingWindow);
//   area.ctrl().setVideoPositionList(list);
//   area.ctrl().setWndState(state);
//
// Threads: main thread only.
#pragma once

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <map>
#include <memory>
#include <vector>

#include "app/ui/controls/view_controller.h"
#include "app/ui/meeting/videowall/video_area_ctrl.h"
#include "app/ui/meeting/videowall/video_item_widget.h"

namespace zvvideowall {

class DVNZVViewVideoAreaWidget : public zvcontrols::ZVViewController, public ZVViewVideoItemDelegate {
 public:
  DVNZVViewVideoAreaWidget(VideoItemContext context, VideoAreaHost* host, QWidget* parent = nullptr);
  ~DVNZVViewVideoAreaWidget() override;

  DVNZVViewVideoAreaCtrl& ctrl() { return *ctrl_; }
  QWidget* view_VideoWidgetArea() const { return widgetArea_.data(); }
  QWidget* view_VideoWidgetContainer() const { return container_; }
  QWidget* view_MultiVideoWidget() const { return multi_.data(); }
  QLabel* lab_Title() const { return title_; }
  QToolButton* imgBtn_FullScreen() const { return fullScreen_; }
  QToolButton* imgBtn_LocalSystemSet() const { return localSettings_; }
  ZVViewVideoItemWidget* singleVideoWidget() const { return singleWidget_.data(); }
  // The tile widget of the tile at array position `position` (null past the
  // wall).
  ZVViewVideoItemWidget* tileWidget(size_t position) const;
  QMenu* menu_More() const { return moreMenu_; }
  QMenu* menu_SplitScreen() const { return splitMenu_; }

  // Applies a window state: the controller's rules, then the widget area
  // goes home to its container unless the train strip holds it.
  void setWndState(const zvmodels::RoomWndStateObj& state);
  void languageChanged() override;
  // Lays the tile widgets out again after the controller changed.
  void syncTiles();
  // The meeting window resized or moved the widget area.
  void viewDidResize();

  // ZVViewVideoItemDelegate
  void onMenuPopup(ZVViewVideoItemWidget* tile, QPoint windowPoint) override;
  void onVideoItemBeginDrag(ZVViewVideoItemWidget* tile, QPoint windowPoint) override;
  void onVideoItemDragIng(QPoint windowPoint) override;
  void onVideoItemEndDrag(ZVViewVideoItemWidget* tile, QPoint windowPoint) override;
  void onDoubleClicked(ZVViewVideoItemWidget* tile) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void initMenu();
  void ApplyMenuState(const TileMenuState& state);
  void LayoutChildren();

  std::unique_ptr<DVNZVViewVideoAreaCtrl> ctrl_;
  QWidget* titleBar_ = nullptr;
  QLabel* title_ = nullptr;
  QToolButton* fullScreen_ = nullptr;
  QToolButton* localSettings_ = nullptr;
  QWidget* container_ = nullptr;
  QPointer<QWidget> widgetArea_;
  QPointer<QWidget> multi_;
  QPointer<ZVViewVideoItemWidget> singleWidget_;
  std::map<const ZVViewVideoItem*, QPointer<ZVViewVideoItemWidget>> tiles_;
  QMenu* moreMenu_ = nullptr;
  QMenu* splitMenu_ = nullptr;
  bool syncing_ = false;
  std::vector<const ZVViewVideoItem*> stacking_;
};

}  // namespace zvvideowall
