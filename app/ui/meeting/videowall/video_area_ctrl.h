// The video area's controller: the wall of tiles, the split layout in force,
// the single-video view, and the rules that place videos on tiles, keep the
// receive limit, swap tiles by drag, apply the window state and the
// synchronised position list, and drive video polling.
//
// It owns the tiles (ZVViewVideoItem, which only grow in number; at most
// kMaxVideoTiles) and the split model; the widget (video_area_widget.h)
// shows them and forwards mouse and menu actions; the meeting window
// (VideoAreaHost) gives it window states and meeting callbacks.
//
// Searches answer an array position, kNotFound, or kInSingleViewOnly when
// only the single-video view shows what was asked for; callers never index
// the tile array with anything but a checked position.
//
// Threads: main thread only. Posted work (polling restore timers) checks the
// controller's liveness flag before it runs.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/wndstate/data_block_obj.h"
#include "app/models/wndstate/room_wnd_state_obj.h"
#include "app/models/wndstate/video_polling_state_obj.h"
#include "app/ui/meeting/videowall/split_screen_model.h"
#include "app/ui/meeting/videowall/video_area_host.h"
#include "app/ui/meeting/videowall/video_item.h"

namespace zvvideowall {

inline constexpr int64_t kNotFound = std::numeric_limits<int64_t>::max();
inline constexpr int64_t kInSingleViewOnly = -2;
// The most tiles a wall holds, whatever the room announces.
inline constexpr int64_t kMaxVideoTiles = 64;

// The layout string of a split type, or empty when it has none.
std::string_view SplitLayoutString(int32_t splitType);
// Split types offered, in menu order.
inline constexpr int32_t kSplitMenuTags[] = {1, 2, 4, 6, 9, 12, 16, 25, 36, 49, 64, 3};

// The tile menu's state for one tile.
struct TileMenuState {
  struct Item {
    bool enabled = true;
    bool checked = false;
    bool hidden = false;
  };
  std::map<int, Item> items;  // by tag 1..8
  bool fullScreenExitTitle = false;
  int32_t checkedSplit = -1;  // the split item to check, -1 none
};

class DVNZVViewVideoAreaCtrl {
 public:
  DVNZVViewVideoAreaCtrl(VideoItemContext context, VideoAreaHost* host);
  ~DVNZVViewVideoAreaCtrl();
  DVNZVViewVideoAreaCtrl(const DVNZVViewVideoAreaCtrl&) = delete;
  DVNZVViewVideoAreaCtrl& operator=(const DVNZVViewVideoAreaCtrl&) = delete;

  // --- Life cycle and layout ---
  void viewDidLoad();
  void destroy();
  // The widget area's size changed (or was moved).
  void setWidgetAreaRect(const ControlRect& rect) { widgetArea_ = rect; }
  void viewDidResize();
  void setWndState(const zvmodels::RoomWndStateObj& state);
  void setSplit(int32_t type, const zvmodels::RoomWndStateObj& state);
  void resetVideoItems();
  void updateVideoItemOrder();
  bool swapVideoItemOnDrag(int64_t a, int64_t b);
  void resetVideoPInP();
  void disableExcessiveness(uint64_t n);
  void rebuildForMaximum(int64_t maximum);

  // --- Assigning videos ---
  bool onUserVideoState(uint64_t userID, uint8_t state, uint8_t channelID);
  void addUserVideo(uint64_t userID, uint64_t mediaID);
  void removeRecvVideoWhenHaveMain();
  void OnUserLeave(uint64_t userID);
  void OnUserUpdateInfo(const WallUser& user);
  void resetLocalVideoItem(uint64_t mediaID);
  int64_t searchItem(uint64_t userID, uint64_t mediaID) const;
  ZVViewVideoItem* getLocalVideoItem();
  std::vector<ZVViewVideoItem*> getLocalVideos();
  void updateVideoItem(uint64_t userID, uint64_t mediaID);
  void addUserVideoInfoAtIndex(const WallUser& user, uint64_t mediaID, int64_t atIndex, uint64_t pollStateID);
  void enableUserVideo(uint64_t userID, uint64_t mediaID, bool enable);
  bool checkCount(uint64_t userID, uint64_t mediaID);
  void removeUserVideo(uint64_t userID, uint64_t mediaID);
  int64_t searchFirstFreeVideoItemFromIndex(int64_t from) const;

  // --- Menus, drag, full screen ---
  std::optional<TileMenuState> resetMenuStateWithItemData(ZVViewVideoItem* tile);
  // The menu opened on `tile`: the state to show, or none for no menu.
  std::optional<TileMenuState> onMenuPopup(ZVViewVideoItem* tile);
  void onMenuChange(int tag);
  void onSplitScreenMenu(int32_t tag);
  // Split-menu tags hidden for this room.
  bool isSplitMenuTagHidden(int32_t tag) const { return tag > maxVideoSplitCount; }
  // Whether the tile menus must close for a change of `userID`'s tiles.
  bool hideMenu(uint64_t userID);
  void onVideoItemBeginDrag(ZVViewVideoItem* tile);
  void onVideoItemEndDrag(ZVViewVideoItem* tile, double x, double y);
  void onDoubleClicked(ZVViewVideoItem* tile);
  void modifyStateWhenEnterOrExitFullScreen();
  void onVideoAreaFullScreen();
  void onLocalSystemSetBtn();
  void enterSinglVideoOnly(uint64_t userID, uint64_t mediaID, uint64_t pollStateID);
  void enterVideoAreaOnly();
  ZVViewVideoItem* theOriginVideoItem();

  // --- Positions and polling ---
  void setVideoPositionList(const std::vector<zvmodels::DataBlockObj>& list);
  // A fresh list each call; `old` may be the last answer itself.
  std::vector<zvmodels::DataBlockObj> resetVideoListByList(const std::vector<zvmodels::DataBlockObj>* old);
  void offsetPositionListFromIndex(uint64_t count, std::vector<zvmodels::DataBlockObj>* list) const;
  bool makeUserVideoToFirst(uint64_t userID, uint64_t mediaID);
  bool OnVideoPollingStateNotify(zvmodels::VideoPollingStateObj state);
  void removeUserVideoWithPollStateID(uint64_t pollStateID);
  void restoreUserVideo(uint64_t userID, uint64_t mediaID);
  int64_t searchItemPollStateID(uint64_t pollStateID) const;

  // --- State read by the widget, the meeting window and tests ---
  const std::vector<std::shared_ptr<ZVViewVideoItem>>& videoItems() const { return items_; }
  ZVViewVideoItem* singleVideoView() { return single_.get(); }
  const ZVSplitScreenModel& splitModel() const { return model_; }
  const std::vector<zvmodels::DataBlockObj>& videoPosList() const { return videoPosList_; }
  ControlRect multiVideoFrame() const { return multiFrame_; }
  bool multiVideoHidden() const { return multiHidden_; }
  bool areaVisible() const { return visible_; }
  int64_t maxVideoSplitCount = 0;
  int64_t maxValidVideoCount = 0;
  uint64_t titleHeight = 32;
  bool isSingleVideoFullScreen = false;
  bool bHideUserName = false;
  bool bDragging = false;
  int64_t int_BeginDragIndex = -1;
  int64_t int_EndDragIndex = -1;
  uint64_t menu_UserID = 0;
  bool isSingleVideoFullScreenMenuTitle() const { return isSingleVideoFullScreen; }

  // Told after anything the widget shows changed (tiles added, reordered,
  // moved, hidden; display mode).
  void setChangedCallback(std::function<void()> changed) { changed_ = std::move(changed); }
  // Told when open tile menus must close.
  void setCloseMenusCallback(std::function<void()> close) { closeMenus_ = std::move(close); }

 private:
  std::shared_ptr<ZVViewVideoItem> NewTile(int64_t index);
  ZVViewVideoItem* TileAt(int64_t position) const;
  void StorePositionList();
  bool ChannelBroadcasting(const ZVViewVideoItem& tile) const;
  void Changed();

  VideoItemContext ctx_;
  VideoAreaHost* host_;
  std::vector<std::shared_ptr<ZVViewVideoItem>> items_;
  std::shared_ptr<ZVViewVideoItem> single_;
  ZVSplitScreenModel model_;
  ZVViewVideoItem* changeVideoItem_ = nullptr;
  std::vector<zvmodels::DataBlockObj> videoPosList_;
  ControlRect widgetArea_;
  ControlRect multiFrame_;
  bool multiHidden_ = false;
  bool visible_ = true;
  std::function<void()> changed_;
  std::function<void()> closeMenus_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zvvideowall
