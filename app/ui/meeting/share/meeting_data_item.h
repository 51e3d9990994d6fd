// ZVViewMeetingDataItemCtrl: one item of the meeting data area, shown in a
// tab of its own: a whiteboard, a shared desktop, a shared media stream or
// a poll. The data area keeps its items in a table keyed by tab id and
// drives them through the hooks below; each kind overrides what it needs.
// The base also keeps where the item's view is (in the data area's bottom
// region or not, shown or hidden), so the area's rules are visible without
// a display; a kind that has a real view follows these in onViewPlacement.
//
// Owned by the data area's table (std::shared_ptr, so a callback that holds
// an item weakly finds it gone). Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace zvmeeting {

enum class DataItemKind : int32_t { kWhiteBoard = 0, kDesktopShare = 1, kMediaShare = 2, kVote = 3 };

class ZVViewMeetingDataItemCtrl {
 public:
  virtual ~ZVViewMeetingDataItemCtrl() = default;

  int32_t itemType = 0;
  // Whiteboard id (kind 0), poll id (kind 3), or its own tab id (1, 2).
  uint64_t int_UserData = 0;
  // Conversion file id of a local document still converting; 0 otherwise.
  uint32_t fileID = 0;
  std::string fileGuid;
  std::string name;

  DataItemKind kind() const { return static_cast<DataItemKind>(itemType); }

  virtual void initData() {}
  virtual void viewDidResize() {}
  virtual void OnUserDataState(uint64_t /*user*/, uint8_t /*state*/) {}
  virtual void onItemClosed() {}
  virtual void languageChanged() {}

  // Whiteboard items.
  virtual void setPageButtonEnabled(bool /*enabled*/) {}
  virtual void resetWBTopLeft() {}
  virtual bool fileConverting() const { return false; }
  // Poll items: true for a poll still being edited (not yet started).
  virtual bool isEditingVote() const { return false; }
  virtual void closeUserListWindow() {}

  // Where the view is. The data area calls these.
  void placeInBottomArea(bool hidden) {
    in_bottom_area_ = true;
    hidden_ = hidden;
    onViewPlacement();
  }
  void setViewHidden(bool hidden) {
    hidden_ = hidden;
    onViewPlacement();
  }
  void removeFromSuperview() {
    in_bottom_area_ = false;
    onViewPlacement();
  }
  bool inBottomArea() const { return in_bottom_area_; }
  bool viewHidden() const { return hidden_; }
  // Shown to the participant: in the bottom region and not hidden.
  bool viewVisible() const { return in_bottom_area_ && !hidden_; }

 protected:
  virtual void onViewPlacement() {}

 private:
  bool in_bottom_area_ = false;
  bool hidden_ = true;
};

}  // namespace zvmeeting
