// DVNZVViewMeetingDataTabBarCtrl: the strip along the top of the data area:
// one tab per data item (140 × 32, a close button and a title), arrows that
// move the selection to the neighbouring tab, and the buttons that put the
// data area into full screen and take it out. It turns the strip's reports
// into the data area's tab delegate calls and keeps the data-right mode:
// tabs can be closed only while the local participant holds the data
// right.
//
// The strip's rules (ids, order, selection, what fits) are
// zvcontrols::ButtonArrayStrip's; this class adds the tabs' own values and
// the buttons' states, which the widget shows (on_changed after each
// change).
//
// Owned by the data area. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "app/ui/controls/button_array_strip.h"
#include "app/ui/meeting/dataarea/data_area_ports.h"

namespace zvmeeting {

// The data area's side of the tab bar.
class ZVViewMeetingDataTabbarDelegate {
 public:
  virtual ~ZVViewMeetingDataTabbarDelegate() = default;
  virtual bool onTabBarItemWillChanged(int64_t id, bool state) = 0;
  virtual void onTabBarItemDidChanged(int64_t id, bool state) = 0;
  virtual bool onTabBarItemWillClosed(int64_t id) = 0;
  virtual void onTabBarItemDidClosed(int64_t id) = 0;
};

struct TabRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const TabRect&) const = default;
};

// A tab button's parts for a size W × H, bottom-left origin.
struct TabButtonFrames {
  TabRect background, closeButton, title;
};
inline constexpr double kTabWidth = 140;
inline constexpr double kTabHeight = 32;
TabButtonFrames TabButtonLayout(double width, double height);

struct DataTab {
  uint64_t id = 0;
  std::string title;
  std::string tooltip;
  int64_t userData = 0;
  int64_t dataType = 0;
  bool enable = true;
  bool enableClosed = false;
  bool closeHidden = false;  // hidden after its own close request
};

// Image-state-button states: 0 disabled, 1 on.
struct TabBarButtons {
  int goLeft = 0;
  int goRight = 0;
  bool fullScreenHidden = false;
  bool exitFullScreenHidden = true;
};

class DVNZVViewMeetingDataTabBarCtrl : private zvcontrols::ButtonArrayStrip::Listener {
 public:
  static constexpr uint64_t kNoSelection = ~uint64_t{0};

  // `isMainSpeaker` answers whether the local participant holds the data
  // right now (read when a tab is made).
  DVNZVViewMeetingDataTabBarCtrl(DataAreaMainFrame* mainframe, std::function<bool()> isMainSpeaker);

  void setDelegate_Tabbar(ZVViewMeetingDataTabbarDelegate* delegate) { delegate_ = delegate; }
  // The width the strip has for tabs.
  void setBarWidth(double width);

  uint64_t addBUttonItem(const std::string& title, int32_t dataType);
  uint64_t addBUttonItemEx(const std::string& title, uint64_t userData, int32_t dataType);
  const DataTab* findButtonItemByUserData(int64_t userData) const;
  // A tab's user data changes (a converted document takes its whiteboard's id).
  bool setUserData(uint64_t id, int64_t userData);
  void removeButtonItem(uint64_t id);
  void removeButtonItemUserData(int64_t userData);
  void selectItem(uint64_t id);
  void selectItemByUserData(int64_t userData);
  void selectLastWBItem();
  uint64_t getSelectedItemID() const;
  void autoChangeItem();
  void OnUserDataState(uint64_t user, uint8_t state);

  // Actions of the buttons and tabs.
  void onGoLeft();
  void onGoRight();
  void onEnterFullScreen();
  void onExitFullScreen();
  void onClosedAction(uint64_t id);
  void onTabClicked(uint64_t id);
  void setFullScreenButtons(bool hasFullArea);

  int64_t lastSelecteWBItemID = 0;
  bool bDataState = false;

  const TabBarButtons& buttons() const { return buttons_; }
  const DataTab* tab(uint64_t id) const;
  const zvcontrols::ButtonArrayStrip& strip() const { return strip_; }
  // Tab ids in row order.
  std::vector<uint64_t> tabIds() const;
  uint8_t getTabAreaDataBlockListAndSelectItemPos(std::vector<zvcontrols::TabDataBlock>& blocks) const {
    return strip_.DataBlocks(blocks);
  }
  std::function<void()> on_changed;

 private:
  bool WillChange(int item_id) override;
  void DidChange(int new_id, int old_id) override;
  bool WillClose(int item_id) override;
  void DidClose(int item_id) override;
  void SelectionLook(int lost_id, int gained_id) override;
  void UpdateArrows();
  void Changed();

  DataAreaMainFrame* mainframe_;
  std::function<bool()> is_main_speaker_;
  ZVViewMeetingDataTabbarDelegate* delegate_ = nullptr;
  zvcontrols::ButtonArrayStrip strip_;
  std::map<uint64_t, DataTab> tabs_;
  TabBarButtons buttons_;
};

}  // namespace zvmeeting
