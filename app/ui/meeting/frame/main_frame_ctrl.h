// DVNZVWndMainFrameCtrl: the meeting window's controller, the hub of a
// meeting. It owns the panels (through the interfaces of frame_panels.h),
// receives every notification of the running meeting as the meeting-room
// adaptor's delegate and hands each to the panels that show it, keeps the
// window state the window shows (and publishes it while the local
// participant holds the data right), runs the tool bar's and the main
// menu's commands, the full-screen transitions around the window's own
// will/did/fail reports, and the ways out of the meeting.
//
//   auto& frame = DVNZVWndMainFrameCtrl::instance();  // made by the application
//   frame.initAction(...);                            // the adaptor's delegate
//   window.show(); frame.onAfterShowWindow();
//   ...
//   frame.quitMeetingRoom(); DVNZVWndMainFrameCtrl::destroyMainFrame();
//
// It draws nothing itself: the widgets are a MainFrameView (MainFrameWindow
// in the application, a recorder in tests) and the tool bar is a model the
// view draws. After destroy() every notification and command is logged and
// skipped, so late reports of a meeting being left touch nothing.
//
// Ownership: owns the panels, the commands, the data, the recorder and the
// services it is given; borrows the view (which outlives it or is detached
// with setView(nullptr)). Threads: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/adaptors/meeting/meeting_room_state_delegate.h"
#include "app/ui/meeting/frame/frame_panels.h"
#include "app/ui/meeting/frame/frame_services.h"
#include "app/ui/meeting/frame/main_frame_view.h"
#include "app/ui/meeting/frame/reconnect_keep.h"
#include "app/ui/meeting/frame/wnd_state_rules.h"

namespace zvframe {

struct MainFrameParts {
  MainFramePanels panels;
  std::unique_ptr<MeetingRoomCommands> commands;
  std::unique_ptr<MeetingData> data;
  std::unique_ptr<MeetingRecorder> recorder;
  // Borrowed; null: a menu that does nothing.
  ZVMainMenuController* mainMenu = nullptr;
  FrameServices services;
};

class DVNZVWndMainFrameCtrl : public zvadaptors::MeetingRoomStateDelegate, public MainMenuTarget {
 public:
  explicit DVNZVWndMainFrameCtrl(MainFrameParts parts);
  ~DVNZVWndMainFrameCtrl() override;
  DVNZVWndMainFrameCtrl(const DVNZVWndMainFrameCtrl&) = delete;
  DVNZVWndMainFrameCtrl& operator=(const DVNZVWndMainFrameCtrl&) = delete;

  // The process's meeting window: made by `make` on first use.
  static DVNZVWndMainFrameCtrl* instance();
  static DVNZVWndMainFrameCtrl* createInstance(MainFrameParts parts);
  static void destroyMainFrame();
  static bool bExistInstance();

  // The widgets; null detaches them (every view step is then skipped).
  void setView(MainFrameView* view);
  MainFrameView* view() const { return view_; }

  // ---- life cycle ----
  // Replaces the meeting commands (the old adaptor is reset first).
  void initAction(std::unique_ptr<MeetingRoomCommands> commands);
  // Wires the main menu; run once the window's widgets exist.
  void windowDidLoad();
  void onBeforShowWindow();
  void onAfterShowWindow();
  void languageChanged();
  void destroy();
  bool destroyed() const { return destroyed_; }
  // The window's close button: the quit sheet; the window stays.
  bool windowShouldClose();
  // A key of the window (Escape leaves full screen).
  void keyEscape();
  void windowDidResize();
  void windowDidEndLiveResize();

  // ---- tool bar, rights, menu ----
  void onToolBarItemChange(ToolItem item);
  void updateUserRightData();
  void enableMainMenu();
  void disEnableMainMenu();
  void onApplyChair() override;
  void onChairPsdOk();
  void onChairPsdCancel();
  void onApplyMain() override;
  void onApplySpeak() override;
  void applyMain();
  void cancel();
  void onSystemSet() override;
  void onSplitScreenMenu(int32_t split) override;
  void onStandardLayoutMenu() override;
  void onTrainLayoutMenu() override;

  // ---- share, whiteboard, record ----
  void showShareMenu();
  void showRightTip();
  void createWB() override;
  void onDocumentShare();
  void onDesktopShare() override;
  void shareScreen();
  void startVncHost();
  void stopVncHost(uint64_t user, bool isVirtual);
  void vncHostWndstateChange();
  void vncHostWindowDeminiaturize();
  void startRecord();
  void onRecordPause();
  void onRecordRestore();
  // The recording control's stop (its button or a forced stop).
  void onRecordStop();
  void showRecordFilePath();
  void openRecordFile();
  void recordCanle();
  std::vector<ShareMenuEntry> shareMenuEntries();

  // ---- leaving ----
  void saveRunInfo();
  void onQuit() override;
  void onQuitOk();
  void onQuitCancel();
  void quitMeetingRoom();
  void backToRoomList();
  void terminateMeetingRoom();
  void reConnect();
  // What the local participant had of its own microphone and cameras when
  // the session was lost, and the room it was in (set by the lost-session
  // handling before the meeting is left; empty otherwise).
  const std::optional<OwnMedia>& ownMediaAtLoss() const { return ownMediaAtLoss_; }
  uint64_t roomAtLoss() const { return roomAtLoss_; }
  // The room was entered again after a lost session: asks the room for
  // `had` again (see RestoreOwnMedia); what cannot be asked yet is asked
  // once the local participant's devices are reported.
  void restoreOwnMedia(const OwnMedia& had);
  // The meeting has started: the cameras the room already sends (of the
  // participants who were there before this entry, told by the room's user
  // list rather than by arrivals) go on the video wall, as an arrival's do.
  void showVideosAlreadySent(const std::vector<RoomUserInfoObj>& users);

  // ---- full screen and chat pop-out ----
  // The notice (application notification hub) that the mark-tool palette
  // should place itself by this window's frame again.
  static constexpr char kMainFrameFullScreenChange[] = "MainFrameFullScreenChange";
  // The person's toggle: the window's full-screen menu item and F11.
  void willEnterOrExitFullScreen();
  void onFullScreen() override { willEnterOrExitFullScreen(); }
  bool isMainframeFullScreen();
  void enterMainframeFullScreen();
  void leaveMainframeFullScreen();
  void exitFullScreen();
  void windowWillEnterFullScreen();
  void windowDidEnterFullScreen();
  void windowDidFailToEnterFullScreen();
  void windowWillExitFullScreen();
  void windowDidExitFullScreen();
  void windowDidFailToExitFullScreen();
  void RestoreNotWorking();
  void showChatWindow();
  void restoreChatWindow();

  // ---- window states ----
  void meetingRoomWndStateChanged(const zvmodels::RoomWndStateObj& state);
  void onWndStateChanged(const zvmodels::RoomWndStateObj& state);
  void setMeetingRoomWndState(const zvmodels::RoomWndStateObj& state, bool validFullMode, bool newProtocol);
  zvmodels::RoomWndStateObj filterFullStateForLocalRecvVideo();
  bool wndStateModelChanged(const zvmodels::RoomWndStateObj& state) const;

  // ---- message sheet and alert ----
  void sheetMsg(const std::string& text, const std::string& button = {}, std::function<void()> action = {});
  void endSheetMsg();
  void onIKnow();
  void alertMsg(const std::string& text, const std::string& button, std::function<void()> action);
  void endAlertMsg();
  void kickedFunction();

  // ---- MeetingRoomStateDelegate ----
  void OnUserOnline(const RoomUserInfoObj&) override;
  void OnUserEnter(const RoomUserInfoObj&) override;
  void OnUserLeave(uint64_t) override;
  void OnUserAVInfoState(uint64_t) override;
  void OnUserAudioState(uint64_t, uint8_t, uint8_t) override;
  void OnUserDataState(uint64_t, uint8_t) override;
  void OnUserVideoState(uint64_t, uint8_t, uint8_t) override;
  void OnUserVNCState(uint64_t, uint8_t) override;
  void OnUserVNCAudioState(uint64_t, uint8_t) override;
  void OnUserMediaShare(uint64_t, uint8_t, uint8_t, uint8_t) override;
  void OnUserUpdateInfo(const RoomUserInfoObj&) override;
  void OnUserWBMarkState(uint64_t, uint8_t) override;
  void OnUserRight(uint64_t, uint8_t) override;
  void OnUserEnableChat(uint64_t, bool) override;
  void OnUserKicked(uint64_t) override;
  void OnUserGroupStateMsg(uint64_t, uint8_t) override;
  void OnSetRoomRecord(uint8_t) override;
  void OnRoomEnableChat(bool) override;
  void OnRoomEnableP2PChat(bool) override;
  void OnRoomEnablePubChat(bool) override;
  void OnReqChairRightRet(uint8_t, int64_t) override;
  void OnCloseRoom(int64_t) override;
  void OnChatMsg(const zvmodels::ChatMsgInfoObj&) override;
  void OnWndState(const zvmodels::RoomWndStateObj&, bool, bool) override;
  void OnSysMsg(int64_t, const std::string&) override;
  void OnVideoPollingStateNotify(const zvmodels::VideoPollingStateObj&) override;
  void OnAudioParamRep(uint64_t, uint64_t, const zvmodels::RemoteAudioParamObj&) override;
  void OnVideoParamRep(uint64_t, uint64_t, const zvmodels::RemoteVideoParamObj&) override;
  void OnSetAudioParamByRemote(const zvmodels::AudioParamObj&) override;
  void OnSetVideoParamByRemote(const zvmodels::VideoParamObj&) override;
  void OnStartVote(uint64_t, const zvmodels::VoteInfoObj&) override;
  void OnStopVote(uint64_t, uint64_t) override;
  void OnCloseVote(uint64_t, uint64_t) override;
  void OnBrdVoteResult(uint64_t, const zvmodels::VoteInfoObj&) override;
  void OnVoteResult(uint64_t, uint64_t, bool, const std::vector<zvmodels::VoteResultItemObj>&) override;
  void OnAddFile(const zvmodels::FileListItemObj&) override;
  void OnDelFile(const std::string&) override;
  void OnAddDir(const zvmodels::FileListItemObj&) override;
  void OnDelDir(const std::string&) override;
  void OnRenameRep(const std::string&, const std::string&, uint64_t) override;
  void OnSessionReconnecting(uint64_t) override;
  void OnSessionReconnected(uint64_t) override;
  void OnSessionClosed(uint64_t) override;

  // ---- properties ----
  MainFramePanels& panels() { return parts_.panels; }
  MeetingRoomCommands* meetingRoomActionAdaptor() const { return parts_.commands.get(); }
  const zvmodels::RoomWndStateObj& MainframeWndState() const { return MainframeWndState_; }
  // The state written in place, without sending it (the video wall keeps
  // its tile positions there).
  zvmodels::RoomWndStateObj& mutableWndState() { return MainframeWndState_; }
  int32_t productType() const { return productType_; }
  const ToolBarModel& toolBar() const { return toolBar_; }
  bool isWorkingToFullScreen() const { return isWorkingToFullScreen_; }
  bool isMaxSizeOnFullScreen() const { return isMaxSizeOnFullScreen_; }
  size_t queuedWndStates() const { return tempQueueWndState_.size(); }
  bool isListener() const { return isListener_; }
  bool isEnableWndLayout() const { return isEnableWndLayout_; }
  bool isVncHostMiniaturize() const { return isVncHostMiniaturize_; }
  bool didVncHost() const { return didVncHost_; }
  bool vncAllWindowExitFullScreen() const { return vncAllWindowExitFullScreen_; }
  bool isRoomClosed() const { return isRoomClosed_; }
  bool recordingControlShown() const { return recordingControlShown_; }
  const std::optional<RoomUserInfoObj>& remoteVncHostUserInfo() const { return remoteVncHostUserInfo_; }
  // The number the last received state was logged with.
  int64_t receivedStateCount() const { return receivedStates_; }

 private:
  struct QueuedState {
    zvmodels::RoomWndStateObj state;
    bool validFullMode = false;
    bool newProtocol = false;
  };

  // Whether notifications and commands still act; logs `what` when not.
  bool Alive(const char* what);
  void Log(const std::string& line);
  std::string Text(const char* key);
  RoomUserInfoObj LocalUser();
  bool HoldsDataRight();
  void ToolBarChanged();
  void Post(std::function<void()> work);
  void ApplyNow(const zvmodels::RoomWndStateObj& state, bool validFullMode, bool newProtocol);
  void modifyStateWhenEnterOrExitFullScreen(const zvmodels::RoomWndStateObj& state);
  void setCenterAreaLayout(const zvmodels::RoomWndStateObj& state);
  void setFullScreenWndState(const zvmodels::RoomWndStateObj& state);
  void CloseShareMenu();
  void CloseDocumentsMenu();
  void ReplayQueued(bool afterFailure);
  void ResetMarkToolOrigin();
  void AskForOwnMedia();
  // The cameras `user` sends, on the video wall.
  void ShowSentVideos(const RoomUserInfoObj& user);
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  MainFrameParts parts_;
  MainFrameView* view_ = nullptr;
  ToolBarModel toolBar_;
  zvmodels::RoomWndStateObj MainframeWndState_;
  std::vector<QueuedState> tempQueueWndState_;
  int32_t productType_ = kProductLayouts;
  bool isWorkingToFullScreen_ = false;
  bool isMaxSizeOnFullScreen_ = false;
  bool isListener_ = false;
  bool isEnableWndLayout_ = false;
  bool isVncHostMiniaturize_ = false;
  bool didVncHost_ = false;
  bool vncAllWindowExitFullScreen_ = false;
  // The arrangement the window had when this participant's desktop share
  // started. While sharing, the recorded (and published) state is the data
  // area over the whole window, so that the room watches the share; the
  // window itself goes back to this one when it returns from the share or
  // the share ends, whichever comes first.
  std::optional<zvmodels::RoomWndStateObj> preShareWndState_;
  bool isRoomClosed_ = false;
  bool recordingControlShown_ = false;
  bool menuWired_ = false;
  bool destroyed_ = false;
  std::optional<RoomUserInfoObj> remoteVncHostUserInfo_;
  // Who in the room holds the chair, as the notifications tell: a request
  // for the data right waits for a chair, and with none there it would
  // say "Requesting..." with nobody to answer.
  std::set<uint64_t> chairs_;
  void NoteRight(uint64_t id, uint8_t right);
  int64_t receivedStates_ = 0;
  std::optional<OwnMedia> ownMediaAtLoss_;
  uint64_t roomAtLoss_ = 0;
  // What is still to be asked of the room after a reconnection.
  OwnMedia ownMediaToAsk_;
  // Asked for again by this entry and not answered by the room yet: lost
  // with the meeting before its answer, it is still the person's.
  OwnMedia ownMediaAsked_;
};

}  // namespace zvframe
