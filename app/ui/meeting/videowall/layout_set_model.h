// The layout window's logic: fourteen layout buttons (standard, train, the
// eleven splits, picture in picture), which of them the room offers, where
// they sit, which one is in force, and turning a choice into a new meeting
// window state for the meeting window.
//
// The buttons are set up once per window, under a flag of their own: a room
// that offers no video (maximum 0) is set up like any other and is not set
// up again at every showing.
//
// Threads: main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "app/models/wndstate/room_wnd_state_obj.h"
#include "app/ui/controls/control_rect.h"

namespace zvvideowall {

struct ZVViewLayoutItemArea {
  int32_t layoutMode = 0;
  uint64_t split = 0;
  std::string_view image;    // the icon's image name
  std::string_view textKey;  // the name's text key
  zvcontrols::ControlRect frame;  // in the window's content, origin bottom left
  bool hidden = false;
  bool b_IsChanged = false;
};

class DVNZVWndLayoutSetCtrl {
 public:
  // Buttons in their order: standard, train, 1, 2, 4, 6, 9, 12, 16, 25, 36,
  // 49, 64, picture in picture.
  static constexpr size_t kItemCount = 14;
  static constexpr double kItemWidth = 132;
  static constexpr double kItemHeight = 88;
  static constexpr int kColumns = 4;

  struct Callbacks {
    std::function<zvmodels::RoomWndStateObj&()> currentState;
    std::function<void(const zvmodels::RoomWndStateObj&)> meetingRoomWndStateChanged;
    std::function<void()> close;
  };

  explicit DVNZVWndLayoutSetCtrl(Callbacks callbacks);

  // Sets the buttons up for a room: `publicLogin` uses the room's broadcast
  // count as the maximum split, else every split is offered.
  void windowDidLoad(bool publicLogin, int64_t broadcastCount);
  void onBeforShowWindow(bool publicLogin, int64_t broadcastCount);
  void onAfterShowWindow();
  void itemChange(size_t item);
  void updateItemChangeArea(const ZVViewLayoutItemArea* item);
  void setWndState(const zvmodels::RoomWndStateObj& state);
  void rebuildUI();

  const std::array<ZVViewLayoutItemArea, kItemCount>& items() const { return items_; }
  // The button of a split in the split-screen set (none: -1).
  int itemForSplit(uint64_t split) const;
  int changedItem() const { return changed_; }
  int64_t maxSplitNumber() const { return maxSplit_; }
  bool itemsSetUp() const { return setUp_; }
  double windowHeight() const { return windowHeight_; }
  double windowWidth() const { return kColumns * kItemWidth; }

 private:
  void initItems(bool publicLogin, int64_t broadcastCount);
  void Mark(int item);
  void BaseLayout();

  Callbacks cb_;
  std::array<ZVViewLayoutItemArea, kItemCount> items_;
  int changed_ = -1;
  int64_t maxSplit_ = 0;
  bool setUp_ = false;
  double windowHeight_ = 0;
};

}  // namespace zvvideowall
