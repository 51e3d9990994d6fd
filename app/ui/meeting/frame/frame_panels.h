// What the meeting window asks of the panels and windows it owns. Each
// interface is named after the panel it stands for and carries exactly the
// operations the meeting window calls on that panel; the panels themselves
// live in their own libraries and are joined to these interfaces where the
// application puts the window together (a MainFramePanelFactory).
//
// Every operation has an empty default (answers: "nothing", 0, false), so a
// placeholder panel is the interface plus a view; the default factory makes
// such placeholders, which keep the window usable before the panels exist.
//
// Ownership: the meeting window owns its panels (unique_ptr from the
// factory) and destroys them with itself. Threads: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/params/av_param_objs.h"
#include "app/models/params/file_list_item_obj.h"
#include "app/models/params/remote_param_objs.h"
#include "app/models/params/vote_objs.h"
#include "app/models/chat/chat_msg_info_obj.h"
#include "app/models/room/room_user_info_obj.h"
#include "app/models/wndstate/room_wnd_state_obj.h"
#include "app/models/wndstate/video_polling_state_obj.h"

class QWidget;

namespace zvframe {

using zvmodels::RoomUserInfoObj;
using zvmodels::RoomWndStateObj;
using BlockList = std::vector<std::shared_ptr<zvmodels::DataBlockObj>>;

// A panel that is shown inside the meeting window.
class FramePanel {
 public:
  virtual ~FramePanel() = default;
  // The panel's view; the window places it. Null: nothing to place.
  virtual QWidget* view() { return nullptr; }
  virtual void languageChanged() {}
};

// The room's documents panel, reached through the participant list.
class DVNZVDocumentsViewCtrl {
 public:
  virtual ~DVNZVDocumentsViewCtrl() = default;
  virtual void addDocument(const zvmodels::FileListItemObj&, bool /*isDir*/) {}
  virtual void deleteDocument(const std::string& /*guid*/, bool /*isDir*/) {}
  virtual void renameRep(const std::string& /*guid*/, const std::string& /*displayName*/) {}
  virtual void closeDocumentsMenu() {}
};

class DVNZVViewMeetingUserCtrl : public FramePanel {
 public:
  virtual void OnUserEnter(const RoomUserInfoObj&) {}
  virtual void OnUserLeave(uint64_t) {}
  virtual void UpdateUserInfo(const RoomUserInfoObj&) {}
  virtual void OnUserUpdateByUserID(uint64_t) {}
  virtual void updateUserState(const RoomUserInfoObj&) {}
  virtual void hideMenu(uint64_t /*localUser*/) {}
  virtual void setWndState(const RoomWndStateObj&) {}
  virtual void destroy() {}
  // Null: the list has no documents panel.
  virtual DVNZVDocumentsViewCtrl* documentsVC() { return nullptr; }
};

class DVNZVViewChatCtrl : public FramePanel {
 public:
  virtual void OnUserOnline(const RoomUserInfoObj&) {}
  virtual void OnUserEnter(const RoomUserInfoObj&) {}
  virtual void OnUserLeave(uint64_t) {}
  virtual void OnUserUpdateInfo(const RoomUserInfoObj&) {}
  virtual void OnUserAudioState(uint64_t, uint8_t) {}
  virtual void OnUserDataState(uint64_t, uint8_t) {}
  virtual void OnRoomEnableChat(bool) {}
  virtual void OnRoomEnableP2PChat(bool) {}
  virtual void OnRoomEnablePubChat(bool) {}
  virtual void OnUserEnableChat(uint64_t, bool) {}
  virtual void OnUserGroupStateMsg(uint64_t, uint8_t) {}
  virtual void OnChatMsg(const zvmodels::ChatMsgInfoObj&) {}
  virtual void OnSysMsg(const std::string&) {}
  virtual void setWndState(const RoomWndStateObj&) {}
  virtual bool haveUnreadMessages() { return false; }
  virtual void setHaveUnreadMessages(bool) {}
  // The chat area that moves into the pop-out window in full screen; null:
  // nothing moves.
  virtual QWidget* view_ChatArea() { return nullptr; }
  // Takes the chat area back from the pop-out window.
  virtual void restoreFromPopWindow() {}
  // Scrolls the message list to its end.
  virtual void scrollToEnd() {}
  virtual void destroy() {}
};

// A tile of the video wall as the window state logic reads it.
struct VideoTileRef {
  uint64_t userID = 0;
  uint32_t mediaID = 0;
  uint64_t pollStateID = 0;
};

class DVNZVViewVideoAreaCtrl : public FramePanel {
 public:
  virtual void addUserVideo(uint64_t, uint8_t /*mediaId*/) {}
  virtual void OnUserLeave(uint64_t) {}
  virtual void OnUserUpdateInfo(const RoomUserInfoObj&) {}
  // Whether the wall changed (the list then re-reads the user).
  virtual bool onUserVideoState(uint64_t, uint8_t /*state*/, uint8_t /*id*/) { return false; }
  virtual void removeRecvVideoWhenHaveMain() {}
  virtual void makeUserVideoToFirst(uint64_t, uint8_t /*mediaId*/) {}
  // Given a list: takes it as the wall's positions. Null: answers the
  // wall's current positions.
  virtual BlockList resetVideoListByList(const BlockList* /*list*/) { return {}; }
  virtual void setVideoPositionList(const BlockList&) {}
  virtual void OnVideoPollingStateNotify(const zvmodels::VideoPollingStateObj&) {}
  virtual void resetLocalVideoItem(int32_t /*cameraIndex*/) {}
  virtual int32_t maxVideoSplitCount() { return 64; }
  virtual std::optional<VideoTileRef> searchItemPollStateID(uint64_t /*pollStateId*/) { return std::nullopt; }
  virtual bool searchItem(uint64_t /*user*/, uint32_t /*media*/) { return false; }
  virtual void setWndState(const RoomWndStateObj&) {}
  virtual void viewDidResize() {}
  virtual int32_t splitType() { return 0; }
  virtual bool isSingleVideoFullScreen() { return false; }
  // The full-screen button, settings button, title and title image.
  virtual void setTitleControlsShown(bool) {}
  // The view placed over the whole window when the wall fills it.
  virtual QWidget* view_VideoWidgetArea() { return view(); }
  // Selects a split on its own (the client configuration could not be read).
  virtual void setSplit(int32_t) {}
  virtual void destroy() {}
};

// The poll manager of the data area.
class MultipleVoteManage {
 public:
  virtual ~MultipleVoteManage() = default;
  // Empty: created. Else the refusal's text.
  virtual std::optional<std::string> createNewVote(uint64_t /*voteId*/) { return std::nullopt; }
  virtual void OnStartVote(uint64_t, const zvmodels::VoteInfoObj&) {}
  virtual void OnStopVote(uint64_t, uint64_t) {}
  virtual void OnCloseVote(uint64_t, uint64_t) {}
  virtual void OnBrdVoteResult(uint64_t, const zvmodels::VoteInfoObj&) {}
  virtual void OnVoteResult(uint64_t, uint64_t, bool, const std::vector<zvmodels::VoteResultItemObj>&) {}
};

class DVNZVViewMeetingDataAreaCtrl : public FramePanel {
 public:
  virtual void OnUserVNCState(uint64_t, uint8_t) {}
  virtual void OnUserVNCAudioState(uint64_t, uint8_t) {}
  virtual void OnUserMediaShare(uint64_t, uint8_t, uint8_t, uint8_t) {}
  virtual void OnUserWBMarkState(uint64_t, uint8_t) {}
  virtual void OnUserDataState(uint64_t, uint8_t) {}
  virtual void closeUserVNC(uint64_t) {}
  virtual void closeUserMediaShare(uint64_t) {}
  virtual void resetVncSession() {}
  virtual void UpdateWBBtnPage(bool) {}
  virtual void activeWB(uint64_t) {}
  // Empty: started. Else the refusal's text.
  virtual std::optional<std::string> newWB() { return std::nullopt; }
  virtual std::optional<std::string> newPictureWithFilePath(const std::string&) { return std::nullopt; }
  virtual std::optional<std::string> convertWithFilePath(const std::string&) { return std::nullopt; }
  // Starts (2) or stops (0) this client's desktop share.
  virtual void UserVNCState(uint64_t, uint8_t) {}
  virtual void setWndState(const RoomWndStateObj&, bool /*newProtocol*/) {}
  virtual void viewDidResize() {}
  virtual int32_t getActiveDataType() { return 0; }
  virtual int32_t selectedItemType() { return 0; }
  virtual void resetWBTopLeft() {}
  // Appends one block per tab; answers the selected tab's position.
  virtual int32_t getTabAreaDataBlockListAndSelectItemPos(BlockList*) { return 0; }
  // Null: no poll manager.
  virtual MultipleVoteManage* voteManager() { return nullptr; }
  virtual void destroy() {}
};

class DVNZVViewStatusBarCtrl : public FramePanel {
 public:
  virtual void OnUserUpdateInfo(const RoomUserInfoObj&) {}
  virtual void updateInlineCount() {}
  virtual void setWndState(const RoomWndStateObj&) {}
  virtual void OnSetAudioParam(const zvmodels::AudioParamObj&) {}
  virtual void initStatusBar() {}
  virtual bool isNoNetTipVisible() { return false; }
  virtual void closeNoNetTip() {}
  virtual void destroy() {}
};

// One of the two centre layouts (left-right, left-centre-right). Its view
// fills the meeting area; the window shows one layout at a time.
class DVNZVViewMeetingLayoutCtrl : public FramePanel {
 public:
  virtual void setWndState(const RoomWndStateObj&) {}
  // The panes the window first puts the panels into when it is built: the
  // participant list above the chat on the left, the data area in the
  // centre, the video area on the right. Null: the layout has no such pane.
  virtual QWidget* view_Left() { return nullptr; }
  virtual QWidget* view_Center() { return nullptr; }
  virtual QWidget* view_Right() { return nullptr; }
};

// A window of its own that the meeting window owns.
class FrameWindow {
 public:
  virtual ~FrameWindow() = default;
  virtual void showZVWindow() {}
  virtual bool isVisible() { return false; }
  virtual void close() {}
  virtual void languageChanged() {}
};

class DVNZVWndLayoutSetCtrl : public FrameWindow {
 public:
  virtual void setWndState(const RoomWndStateObj&) {}
  // Selects the layout window's item (and so applies its layout).
  virtual void itemChangeStandard() {}
  virtual void itemChangeTrain() {}
  virtual void itemChangeSplit(int32_t /*split*/) {}
};

class DVNZVWndSystemSetCtrl : public FrameWindow {
 public:
  virtual void initDefaultCarema() {}
  virtual void initVideoDeviceParam() {}
  virtual void initVideo() {}
  virtual int32_t videoResolution() { return 0; }
  virtual void remoteSystemSet(const zvmodels::VideoParamObj&) {}
};

class DVNZVRemoteSystemSetCtrl : public FrameWindow {
 public:
  virtual void OnAudioParamRep(uint64_t, uint64_t, const zvmodels::RemoteAudioParamObj&) {}
  virtual void OnVideoParamRep(uint64_t, uint64_t, const zvmodels::RemoteVideoParamObj&) {}
};

class DVNZVLocalSystemSetCtrl : public FrameWindow {
 public:
  virtual void removeSystemAudioListen() {}
  virtual void remoteAudioSetWithParameter(const zvmodels::AudioParamObj&) {}
  virtual void remoteVideoSetWithParameter(const zvmodels::VideoParamObj&) {}
};

// What the meeting window does to the application's main menu.
class MainMenuTarget;
class ZVMainMenuController {
 public:
  virtual ~ZVMainMenuController() = default;
  virtual void setEnabledMeetingMenu(bool) {}
  virtual void setEnabledLayoutMenu(bool) {}
  virtual void updateChairMenuItem(bool /*enabled*/, bool /*isChair*/) {}
  virtual void updateMainMenuItem(bool /*enabled*/, uint8_t /*dataState*/) {}
  virtual void updateSpeakerMenuItem(bool /*enabled*/, uint8_t /*audioState*/) {}
  virtual void updateDesktopShareMenuItem(bool /*enabled*/, uint8_t /*shareState*/) {}
  virtual void setWhiteBoardEnabled(bool) {}
  // Points the meeting items at `target`; null unwires them (the whiteboard
  // item keeps its target).
  virtual void setMeetingTarget(MainMenuTarget*) {}
  virtual void initSplitScreenMenu() {}
  virtual void setWndState(const RoomWndStateObj&) {}
};

// The commands the main menu's meeting and layout items run.
class MainMenuTarget {
 public:
  virtual ~MainMenuTarget() = default;
  virtual void onSystemSet() = 0;
  virtual void onQuit() = 0;
  virtual void onApplyChair() = 0;
  virtual void onApplyMain() = 0;
  virtual void onApplySpeak() = 0;
  virtual void onDesktopShare() = 0;
  virtual void createWB() = 0;
  virtual void onSplitScreenMenu(int32_t split) = 0;
  virtual void onStandardLayoutMenu() = 0;
  virtual void onTrainLayoutMenu() = 0;
  // The full-screen item (F11): toggles the window's full screen.
  virtual void onFullScreen() {}
};

// Everything the meeting window owns, made by a factory so that the
// application gives it the real panels and tests give it recording ones.
struct MainFramePanels {
  std::unique_ptr<DVNZVViewMeetingLayoutCtrl> viewCtrl_LayoutForLR;
  std::unique_ptr<DVNZVViewMeetingLayoutCtrl> viewCtrl_LayoutForLCR;
  std::unique_ptr<DVNZVViewMeetingUserCtrl> viewCtrl_MeetingUser;
  std::unique_ptr<DVNZVViewChatCtrl> viewCtrl_Chat;
  std::unique_ptr<DVNZVViewMeetingDataAreaCtrl> viewCtrl_MeetingDataArea;
  std::unique_ptr<DVNZVViewVideoAreaCtrl> viewCtrl_VideoArea;
  std::unique_ptr<DVNZVViewStatusBarCtrl> viewCtrl_StatusBar;
  std::unique_ptr<DVNZVWndLayoutSetCtrl> wndCtrl_LayoutSet;
  std::unique_ptr<DVNZVWndSystemSetCtrl> wndCtrl_SystemSet;
  std::unique_ptr<DVNZVRemoteSystemSetCtrl> wndCtrl_RemoteSystemSet;
  std::unique_ptr<DVNZVLocalSystemSetCtrl> wndCtrl_LocalSystemSet;
};

// Fills every slot the factory left empty with a placeholder.
void FillPlaceholderPanels(MainFramePanels* panels);

}  // namespace zvframe
