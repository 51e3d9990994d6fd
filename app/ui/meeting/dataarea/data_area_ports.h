// What the data area and its tab bar need of the meeting window and of
// the whiteboard and poll controllers, as small interfaces the main window
// gives when it makes the data area. All are called on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/models/params/file_list_item_obj.h"
#include "app/models/room/room_user_info_obj.h"
#include "app/models/wndstate/room_wnd_state_obj.h"
#include "app/ui/meeting/share/meeting_data_item.h"

namespace zvmeeting {

// Data types of the tabs and of the window state's data blocks.
enum DataType : int32_t {
  kDataTypeNone = 0,
  kDataTypeWhiteBoard = 1,
  kDataTypeDesktopShare = 2,
  kDataTypeMediaShare = 4,
  kDataTypeVote = 5,
};

inline constexpr uint8_t kDataStateHeld = 2;
inline constexpr int32_t kTerminalVirtualShare = 16;

// The meeting window as the data area and the tab bar use it.
class DataAreaMainFrame {
 public:
  virtual ~DataAreaMainFrame() = default;
  // A copy of the window state the meeting window shows now.
  virtual zvmodels::RoomWndStateObj MainframeWndState() = 0;
  // A local change of the window state, recorded and applied later.
  virtual void meetingRoomWndStateChanged(const zvmodels::RoomWndStateObj& state) = 0;
  // The tab area changed: the main window rebuilds it from the tab bar.
  virtual void onWndStateChanged(const zvmodels::RoomWndStateObj& state) = 0;
  // The layout window follows a state the data area set.
  virtual void layoutSetWndState(const zvmodels::RoomWndStateObj& state) = 0;
  // The message sheet under the tool bar.
  virtual void sheetMsg(const std::string& text) = 0;
  // The one data-area alert: shown (modal) when not yet visible, else only
  // its text is replaced. `as_sheet` drops it from the window instead.
  virtual void showDataAreaAlert(const std::string& text, bool as_sheet) = 0;
  virtual void stopVncHost(uint64_t user, bool isVirtual) = 0;
  // The meeting-room adaptor's close of a running poll for the room.
  virtual void CloseVote(uint64_t localUser, uint64_t voteID) = 0;
  // The whiteboards' mark-tool window.
  virtual void closeMarkToolWindow() = 0;
};

// The participants as the user manager gives them (copies).
class DataAreaUsers {
 public:
  virtual ~DataAreaUsers() = default;
  virtual std::optional<zvmodels::RoomUserInfoObj> getLocalUser() = 0;
  virtual std::optional<zvmodels::RoomUserInfoObj> getUser(uint64_t user) = 0;
  virtual uint64_t getLocalUserID() = 0;
};

// What an error of a whiteboard command says; empty on success.
using WBCommandError = std::optional<std::string>;

// The whiteboard controller the data area owns. It reports its items
// through the callbacks the data area installs (set_callbacks).
class WhiteBoardController {
 public:
  struct Callbacks {
    // item, whiteboard id, title, document type
    std::function<void(std::shared_ptr<ZVViewMeetingDataItemCtrl>, uint32_t, const std::string&, int32_t)> addWBBlock;
    std::function<void(uint32_t)> activeWBBlock;
    std::function<void(uint32_t)> closeWBBlock;
  };
  virtual ~WhiteBoardController() = default;
  virtual void setCallbacks(Callbacks callbacks) = 0;
  virtual void destroy() = 0;
  virtual void languageChanged() = 0;
  virtual void activeWB(uint32_t id) = 0;
  virtual void cancelFileConvert(uint32_t fileID) = 0;
  virtual WBCommandError newWB() = 0;
  virtual WBCommandError convertWithFilePath(const std::string& path) = 0;
  virtual WBCommandError newPictureWithFilePath(const std::string& path) = 0;
  virtual WBCommandError newDocumentWithFileListObj(const zvmodels::FileListItemObj& file, bool isLocalDocConvert) = 0;
  virtual void closeWB(uint64_t id) = 0;
  virtual void updateWBAccessMode() = 0;
  virtual void setWBColor(uint32_t id, int32_t color) = 0;
  virtual void setWBScale(uint32_t id, int32_t zoom) = 0;
  virtual void setWBCurPage(uint32_t id, int32_t page) = 0;
  virtual int64_t getWBHeight() = 0;
  virtual void OnUserWBMarkState(uint64_t user, uint8_t state) = 0;
};

// The poll manager the data area owns.
class VoteManager {
 public:
  using Item = std::shared_ptr<ZVViewMeetingDataItemCtrl>;
  struct Callbacks {
    std::function<void(Item, uint64_t, const std::string&)> createVote;
    // previous item (may be null), new item, poll id, started here, name
    std::function<void(Item, Item, uint64_t, bool, const std::string&)> startVote;
    std::function<void(Item, uint64_t)> closeVote;
  };
  virtual ~VoteManager() = default;
  virtual void setCallbacks(Callbacks callbacks) = 0;
  // Drops the item from the manager's own list.
  virtual void removeVoteItem(const Item& item) = 0;
  virtual void OnUserDataState(uint64_t user, uint8_t state) = 0;
};

}  // namespace zvmeeting
