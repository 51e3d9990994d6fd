/*
 * Runs the meeting window's behaviour: commands, room notices and full-screen events come in, and
 * the code updates the tool bar, forwards to panels and asks the room for changes. A window
 * arrangement travels two ways: setMeetingRoomWndState posts it to ApplyNow, which shows it, while
 * onWndStateChanged records it in MainframeWndState_ and sends it to the room if the local user
 * holds the data right. States received during a full-screen transition wait in
 * tempQueueWndState_. Leaving goes through quitMeetingRoom, whose destroy() sets destroyed_; after
 * that Alive() turns late calls away, and closeAndDrop comes last.
 */
#include "app/ui/meeting/frame/main_frame_ctrl.h"

#include <QString>

#include <algorithm>
#include <utility>

#include "app/ui/controls/peer_text.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/meeting/frame/rights_rules.h"
#include "platform/notification_hub.h"

namespace zvframe {

using zvmodels::RoomWndStateObj;

namespace {

// Hands out the owning pointer itself, so that createInstance can fill it and destroyMainFrame can
// empty it. It starts out null, which instance() and bExistInstance() report as "no meeting
// window".
std::unique_ptr<DVNZVWndMainFrameCtrl>& Singleton() {
  static std::unique_ptr<DVNZVWndMainFrameCtrl> frame;
  return frame;
}

// Keeps a camera list free of duplicates and in order of first arrival, so merging {0} with {0, 1}
// gives {0, 1}. AskForOwnMedia and OnSessionClosed rely on this, since the same camera can be both
// sent and asked for.
void AddCamera(std::vector<uint8_t>& cameras, uint8_t camera) {
  if (std::find(cameras.begin(), cameras.end(), camera) == cameras.end()) cameras.push_back(camera);
}

// Numbers every received window state in the log, across meetings.
int64_t g_receivedStates = 0;

// The key is read as Latin-1 and the text comes back as UTF-8, which is what toStdString produces
// and what the other strings here use.
std::string getCommonStringByKey(const char* key) {
  return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromLatin1(key)).toStdString();
}

// "%@" of a format text replaced by `argument` (the first one only).
std::string FormatOne(const std::string& format, const std::string& argument) {
  std::string out = format;
  const size_t at = out.find("%@");
  // A format without the mark comes back unchanged and the argument is dropped. With "by %@" and
  // "42" the mark is found at position 3 and two characters are replaced, giving "by 42". The
  // inserted text is not searched again, so a "%@" inside a name stays as it is.
  if (at != std::string::npos) out.replace(at, 2, argument);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- life cycle

DVNZVWndMainFrameCtrl::DVNZVWndMainFrameCtrl(MainFrameParts parts) : parts_(std::move(parts)) {
  // The methods below call the panels without a null check, unlike the view, the commands, the
  // data, the recorder, the menu and the service functions. The panels therefore have to be in
  // place before anything else runs.
  FillPlaceholderPanels(&parts_.panels);
  // The tool bar as the window builds it: images, build-time texts, the
  // Vote item disabled and the Chat item hidden until full screen.
  toolBar_[ToolItem::kSpeak].images = ToolImages::kApplySpeak;
  toolBar_[ToolItem::kMain].images = ToolImages::kApplyMain;
  toolBar_[ToolItem::kShare] = {ToolImages::kShare, "mainmenu_MenuItem_Share"};
  toolBar_[ToolItem::kRecording] = {ToolImages::kRecord, "mainmenu_MenuItem_Record"};
  // The two flags that may follow the text key are enabled and hidden, in that order: Vote is
  // shown but disabled, Chat is enabled but hidden.
  toolBar_[ToolItem::kVote] = {ToolImages::kVote, "ElectronicVoting", false};
  toolBar_[ToolItem::kChat] = {ToolImages::kChat, "mainframeWnd_toolbarItem_Chat", true, true};
  toolBar_[ToolItem::kWndLayout] = {ToolImages::kWndLayout, "mainframeWnd_toolbarItem_WndLayout"};
}

DVNZVWndMainFrameCtrl::~DVNZVWndMainFrameCtrl() {
  *alive_ = false;
  // view_ is a plain pointer this class never deletes. The view is told here so that it stops
  // using a controller that is going away.
  if (view_) view_->controllerDestroyed();
}

DVNZVWndMainFrameCtrl* DVNZVWndMainFrameCtrl::instance() { return Singleton().get(); }

// Only the first call builds a controller. While one exists, a further call returns it and the
// parts passed in are destroyed unused, so a new meeting needs destroyMainFrame first.
DVNZVWndMainFrameCtrl* DVNZVWndMainFrameCtrl::createInstance(MainFrameParts parts) {
  if (!Singleton()) Singleton() = std::make_unique<DVNZVWndMainFrameCtrl>(std::move(parts));
  return Singleton().get();
}

// Deletes the controller, but the destructor does not run destroy(). The orderly teardown of
// panels, sheets and recording has to have happened before, through quitMeetingRoom.
void DVNZVWndMainFrameCtrl::destroyMainFrame() { Singleton().reset(); }

bool DVNZVWndMainFrameCtrl::bExistInstance() { return Singleton() != nullptr; }

void DVNZVWndMainFrameCtrl::setView(MainFrameView* view) { view_ = view; }

// Guards the entry points between destroy() and the deletion of the object. It reads a member, so
// it only helps while the object exists; work that may run after deletion tests a weak pointer to
// alive_ first, as the posted functions do.
bool DVNZVWndMainFrameCtrl::Alive(const char* what) {
  if (!destroyed_) return true;
  Log(std::string("meeting window torn down; ") + what + " skipped");
  return false;
}

void DVNZVWndMainFrameCtrl::Log(const std::string& line) {
  if (parts_.services.log) parts_.services.log(line);
}

std::string DVNZVWndMainFrameCtrl::Text(const char* key) { return getCommonStringByKey(key); }

// Without a data service, or when the lookup fails, the caller gets a default-built user rather
// than an error. The result is the caller's own object: onAfterShowWindow has to hand its change
// back with modifyUser.
RoomUserInfoObj DVNZVWndMainFrameCtrl::LocalUser() {
  RoomUserInfoObj user;
  if (parts_.data) parts_.data->getLocalUser(&user);
  return user;
}

// Only kDataHeld counts. A participant who has merely applied (kDataApplied) may not share, open a
// whiteboard or send the window state to the room.
bool DVNZVWndMainFrameCtrl::HoldsDataRight() { return LocalUser().bDataState == kDataHeld; }

void DVNZVWndMainFrameCtrl::ToolBarChanged() {
  if (view_) view_->toolBarChanged();
}

// Without a post service the work runs at once, inside the caller. Callers must therefore be
// correct in both cases: the work may already be done when Post returns, or may run after this
// controller is gone.
void DVNZVWndMainFrameCtrl::Post(std::function<void()> work) {
  if (parts_.services.post) {
    parts_.services.post(std::move(work));
  } else {
    work();
  }
}

// The commands being replaced are reset while they are still owned here; after the move they are
// destroyed. Passing null is allowed, because the users of parts_.commands test it.
void DVNZVWndMainFrameCtrl::initAction(std::unique_ptr<MeetingRoomCommands> commands) {
  if (parts_.commands) parts_.commands->resetMeetingRoom();
  parts_.commands = std::move(commands);
}

void DVNZVWndMainFrameCtrl::windowDidLoad() { enableMainMenu(); }

void DVNZVWndMainFrameCtrl::onBeforShowWindow() {
  if (parts_.data) parts_.data->initVideoParam();
  parts_.panels.wndCtrl_SystemSet->initDefaultCarema();
  parts_.panels.wndCtrl_SystemSet->initVideoDeviceParam();
}

// Sets up the first arrangement: run information, the local user in the list, then the layout the
// configuration asks for. It ends in meetingRoomWndStateChanged, so the starting layout is both
// shown and recorded as the base for later changes.
void DVNZVWndMainFrameCtrl::onAfterShowWindow() {
  if (!Alive("onAfterShowWindow")) return;
  RoomUserInfoObj user = LocalUser();
  saveRunInfo();
  // Without a camera the local participant has no video channel 0 to show.
  if (parts_.data && parts_.data->captureDeviceCount() <= 0 && user.vclMgr) {
    user.vclMgr->RemoveChannel(0);
    // Written back before the user list is filled, so that later lookups of the local user agree
    // with the entry shown there about the missing channel.
    parts_.data->modifyUser(user.dwUserID, user);
  }
  parts_.panels.viewCtrl_MeetingUser->OnUserEnter(user);

  zvmodels::ClientConfigObj config;
  // Without a configuration there is no layout to derive: the video area gets a split of 4, the
  // status bar is still started, and productType_, isListener_ and isEnableWndLayout_ keep the
  // values they had.
  if (!parts_.data || !parts_.data->ReadClientConfig(&config)) {
    Log("client configuration unreadable; the window keeps its layout");
    parts_.panels.viewCtrl_VideoArea->setSplit(4);
    parts_.panels.viewCtrl_StatusBar->initStatusBar();
    return;
  }
  // Starts from a copy of the recorded state, so that parts the configuration says nothing about,
  // such as the tab blocks, carry over.
  RoomWndStateObj state = CopyState(MainframeWndState_);
  const InitialLayout initial =
      InitialLayoutFor(config.config.bEnableVideo != 0, config.nInitWndMode, config.nInitWndDataActive);
  productType_ = initial.productType;
  state.layoutMode = initial.layoutMode;
  state.tabArea.userData = initial.tabUserData;
  state.splitArea.userData = initial.splitUserData;
  // The configuration can only switch layouts on here. A false answer leaves isEnableWndLayout_ as
  // it was instead of clearing it.
  if (initial.enableWndLayout) isEnableWndLayout_ = true;

  // Remembered because setFullScreenWndState works out the Layout item's visibility again for each
  // applied state. It uses this flag and isEnableWndLayout_, so what is hidden here stays hidden
  // later.
  isListener_ = user.bUserRight == kRightListener;
  if (isListener_ || !isEnableWndLayout_) {
    toolBar_[ToolItem::kWndLayout].enabled = false;
    toolBar_[ToolItem::kWndLayout].hidden = true;
    ToolBarChanged();
  }
  if (parts_.mainMenu) parts_.mainMenu->setEnabledLayoutMenu(!isListener_ && isEnableWndLayout_);
  meetingRoomWndStateChanged(state);
  parts_.panels.viewCtrl_StatusBar->initStatusBar();
}

// The tool bar items hold text keys, not texts, so the view has to be told to read them again.
// updateUserRightData does more than refresh labels: if the rights it reads no longer allow a
// recording or a share, it ends them here too.
void DVNZVWndMainFrameCtrl::languageChanged() {
  if (view_) view_->retext();
  updateUserRightData();
  toolBar_[ToolItem::kChat].textKey = "mainframeWnd_toolbarItem_Chat";
  toolBar_[ToolItem::kWndLayout].textKey = "mainframeWnd_toolbarItem_WndLayout";
  toolBar_[ToolItem::kShare].textKey = "mainmenu_MenuItem_Share";
  toolBar_[ToolItem::kVote].textKey = "ElectronicVoting";
  ToolBarChanged();
  auto& p = parts_.panels;
  p.viewCtrl_MeetingUser->languageChanged();
  p.viewCtrl_Chat->languageChanged();
  p.viewCtrl_MeetingDataArea->languageChanged();
  p.viewCtrl_VideoArea->languageChanged();
  p.viewCtrl_StatusBar->languageChanged();
  p.wndCtrl_LayoutSet->languageChanged();
  p.wndCtrl_SystemSet->languageChanged();
  p.wndCtrl_RemoteSystemSet->languageChanged();
  p.wndCtrl_LocalSystemSet->languageChanged();
}

// Takes the meeting apart while the object lives on. destroyed_ is set as the last step, so a
// second call after a finished one returns at once. The order matters in places: the menu is
// unhooked from this controller, and the windows opened from it are closed, before late calls are
// shut out.
void DVNZVWndMainFrameCtrl::destroy() {
  if (destroyed_) return;
  auto& p = parts_.panels;
  p.wndCtrl_LocalSystemSet->removeSystemAudioListen();
  p.viewCtrl_MeetingUser->destroy();
  p.viewCtrl_Chat->destroy();
  p.viewCtrl_VideoArea->destroy();
  p.viewCtrl_StatusBar->destroy();
  p.viewCtrl_MeetingDataArea->destroy();
  disEnableMainMenu();
  isWorkingToFullScreen_ = false;
  isRoomClosed_ = false;
  // States that waited for a full-screen transition, and media still to be asked for, belong to
  // the meeting being left. OnSessionClosed therefore copies the media lists before it gets here.
  tempQueueWndState_.clear();
  ownMediaToAsk_ = {};
  ownMediaAsked_ = {};
  if (view_) {
    if (view_->isChatWindowVisible()) view_->closeChatWindow();
    if (view_->isDesktopShareTipVisible()) view_->closeDesktopShareTip();
  }
  // The four settings windows share the FrameWindow base, so one loop closes those that are open.
  // The pointers are borrowed; the panels keep owning them.
  for (FrameWindow* window : std::initializer_list<FrameWindow*>{
           p.wndCtrl_SystemSet.get(), p.wndCtrl_LayoutSet.get(), p.wndCtrl_RemoteSystemSet.get(),
           p.wndCtrl_LocalSystemSet.get()}) {
    if (window->isVisible()) window->close();
  }
  if (view_) {
    if (view_->isChairPsdSheetVisible()) view_->endChairPsdSheet();
    if (view_->isQuitSheetVisible()) view_->endQuitSheet();
  }
  // onRecordStop ends by showing the record-complete notice, which is why the next step closes
  // that notice again. In the other order it would stay up over a window that is going away.
  if (parts_.recorder && parts_.recorder->isRecording()) onRecordStop();
  if (view_ && view_->isRecordCompleteVisible()) view_->closeRecordComplete();
  if (p.viewCtrl_StatusBar->isNoNetTipVisible()) p.viewCtrl_StatusBar->closeNoNetTip();
  endSheetMsg();
  endAlertMsg();
  // From here on, late notifications of the meeting being left are skipped.
  destroyed_ = true;
}

// Always refuses the close. The window button only opens the quit sheet, and the window really
// goes through onQuitOk, backToRoomList and the closeAndDrop service, after the meeting has been
// left.
bool DVNZVWndMainFrameCtrl::windowShouldClose() {
  if (view_ && !view_->isQuitSheetVisible()) view_->beginQuitSheet();
  return false;
}

void DVNZVWndMainFrameCtrl::keyEscape() {
  if (isMainframeFullScreen()) exitFullScreen();
}

void DVNZVWndMainFrameCtrl::windowDidResize() {
  // The two resize handlers share the work by split value. Up to 64 the video area follows during
  // the resize, and from 17 on it is laid out when the resize ends. So 9 is handled only here, 25
  // in both, and 81 only in windowDidEndLiveResize.
  if (parts_.panels.viewCtrl_VideoArea->splitType() <= 64) parts_.panels.viewCtrl_VideoArea->viewDidResize();
  parts_.panels.viewCtrl_MeetingDataArea->viewDidResize();
}

void DVNZVWndMainFrameCtrl::windowDidEndLiveResize() {
  if (parts_.panels.viewCtrl_VideoArea->splitType() >= 17) parts_.panels.viewCtrl_VideoArea->viewDidResize();
}

// ---------------------------------------------------------------- tool bar

void DVNZVWndMainFrameCtrl::onToolBarItemChange(ToolItem item) {
  if (!Alive("tool bar")) return;
  switch (item) {
    case ToolItem::kMain:
      onApplyMain();
      break;
    case ToolItem::kSpeak:
      onApplySpeak();
      break;
    case ToolItem::kChat:
      // The Chat item works only in full screen, where the chat moves to a window of its own.
      // Opening it clears the count of unread messages that OnChatMsg adds up.
      if (isMainframeFullScreen()) {
        toolBar_[ToolItem::kChat].notice = 0;
        ToolBarChanged();
        showChatWindow();
      }
      break;
    case ToolItem::kShare:
      showShareMenu();
      break;
    case ToolItem::kWndLayout:
      parts_.panels.wndCtrl_LayoutSet->showZVWindow();
      break;
    case ToolItem::kRecording:
      startRecord();
      break;
    case ToolItem::kVote: {
      if (!parts_.commands) return;
      MultipleVoteManage* votes = parts_.panels.viewCtrl_MeetingDataArea->voteManager();
      if (!votes) return;
      // createNewVote answers with a text when it refuses and with nothing when it succeeds, so
      // the alert appears only on a refusal. The same convention is used by newWB,
      // convertWithFilePath and newPictureWithFilePath.
      if (auto refused = votes->createNewVote(parts_.commands->voteID())) {
        if (view_) view_->alertSheet(*refused, Text("mainframeWnd_btn_Ok"));
      }
      break;
    }
  }
}

// Brings everything that depends on the local user's rights in line with the room's user table. It
// reads the table afresh instead of taking the new value as an argument, so the table must be
// updated before this is called. Tool bar, menus, a running recording, a running share and the
// document panel are all settled here.
void DVNZVWndMainFrameCtrl::updateUserRightData() {
  if (!Alive("updateUserRightData")) return;
  const RoomUserInfoObj user = LocalUser();
  parts_.panels.viewCtrl_StatusBar->OnUserUpdateInfo(user);
  zvmodels::RoomInfoObj room;
  if (parts_.data) parts_.data->getCurrentRoomInfo(&room);
  ApplyRightsToToolBar(user, room, &toolBar_);
  ToolBarChanged();
  // Tested after ApplyRightsToToolBar has set the item's new state: once the Recording item is
  // disabled, a recording already running must end as well.
  if (!toolBar_[ToolItem::kRecording].enabled && parts_.recorder && parts_.recorder->isRecording()) onRecordStop();

  const bool notListener = user.bUserRight != kRightListener;
  if (ZVMainMenuController* menu = parts_.mainMenu) {
    menu->updateChairMenuItem(notListener, user.bUserRight == kRightChair);
    menu->updateMainMenuItem(notListener, user.bDataState);
    menu->updateSpeakerMenuItem(notListener, user.audioChannel.bState);
    menu->updateDesktopShareMenuItem(notListener, user.bVNCState);
    menu->setWhiteBoardEnabled(notListener);
  }
  // Losing the data right ends what it allowed.
  if (didVncHost_ && user.bDataState == kDataNone) stopVncHost(user.dwUserID, false);
  // The test is for kDataNone, not for "not held": with kDataApplied the document panel stays
  // open. The page buttons below are stricter and need kDataHeld.
  if (view_ && view_->isDocPanelVisible() && user.bDataState == kDataNone) view_->endDocPanel();
  parts_.panels.viewCtrl_MeetingDataArea->UpdateWBBtnPage(user.bDataState == kDataHeld);
}

// Without a menu nothing is wired and menuWired_ stays false. The menu keeps a pointer to this
// controller from here on, until disEnableMainMenu takes it back.
void DVNZVWndMainFrameCtrl::enableMainMenu() {
  ZVMainMenuController* menu = parts_.mainMenu;
  if (!menu) return;
  menu->setEnabledMeetingMenu(true);
  menu->setEnabledLayoutMenu(true);
  menu->setMeetingTarget(this);
  menu->initSplitScreenMenu();
  menuWired_ = true;
}

void DVNZVWndMainFrameCtrl::disEnableMainMenu() {
  ZVMainMenuController* menu = parts_.mainMenu;
  // Only a controller that wired the menu unhooks it, and only once, so a repeated call cannot
  // switch off a menu that has been set up again since.
  if (!menu || !menuWired_) return;
  menu->setEnabledMeetingMenu(false);
  menu->setEnabledLayoutMenu(false);
  // Must happen before the controller is deleted, or the menu would call into a dead object.
  menu->setMeetingTarget(nullptr);
  menuWired_ = false;
}

// Works as a toggle. A chair gives the right back at once without a password; anyone else gets the
// password sheet, and the request goes out from onChairPsdOk.
void DVNZVWndMainFrameCtrl::onApplyChair() {
  if (!Alive("onApplyChair") || !parts_.commands) return;
  if (LocalUser().bUserRight == kRightChair) {
    parts_.commands->ReqChairRight(false, "");
    return;
  }
  if (!view_) return;
  // Clears the message of an earlier attempt, which would otherwise greet the person when the
  // sheet opens again.
  view_->setChairPsdError("");
  view_->beginChairPsdSheet();
}

// An empty or too long password keeps the sheet open with the reason in it, so the person can
// correct the text. Only an accepted one closes the sheet and sends the request; the room's
// refusal, if any, arrives in OnReqChairRightRet.
void DVNZVWndMainFrameCtrl::onChairPsdOk() {
  if (!Alive("onChairPsdOk") || !view_) return;
  const std::u16string password = view_->chairPsdText();
  switch (CheckChairPassword(password)) {
    case ChairPassword::kEmpty:
      view_->setChairPsdError(Text("mainframeWnd_Msg_ChairPsdIsEmpty"));
      return;
    case ChairPassword::kTooLong:
      view_->setChairPsdError(Text("mainframeWnd_Msg_ChairPsdIsTooLong"));
      return;
    case ChairPassword::kOk:
      break;
  }
  view_->endChairPsdSheet();
  if (parts_.commands) {
    // The sheet delivers UTF-16 and the command takes a byte string; going through QString encodes
    // it as UTF-8.
    parts_.commands->ReqChairRight(true, QString::fromStdU16String(password).toStdString());
  }
}

void DVNZVWndMainFrameCtrl::onChairPsdCancel() {
  if (view_) view_->endChairPsdSheet();
}

void DVNZVWndMainFrameCtrl::onApplyMain() {
  if (!Alive("onApplyMain") || !parts_.commands) return;
  const RoomUserInfoObj user = LocalUser();
  // One item serves three cases: from kDataNone it applies, from kDataApplied it withdraws the
  // request, and from kDataHeld it gives the right back. The last two both send kDataNone.
  const bool applying = user.bDataState == kDataNone;
  parts_.commands->UserDataState(user.dwUserID, applying ? kDataApplied : kDataNone);
  // Only a chair answers the request: with none in the room the person is
  // told at once that it waits (choosing the item again withdraws it).
  if (applying && user.bUserRight != kRightChair && chairs_.empty() && view_) {
    view_->alertSheet(Text("mainframeWnd_msg_NoChairToAnswer"), Text("mainframeWnd_btn_Ok"));
  }
}

// Keeps chairs_ equal to the users last reported as chair, so onApplyMain can tell whether anyone
// is there to answer. The notices for online, enter, update and right changes all pass through it,
// and OnUserLeave removes the id. Repeated notices change nothing.
void DVNZVWndMainFrameCtrl::NoteRight(uint64_t id, uint8_t right) {
  if (right == kRightChair) {
    chairs_.insert(id);
  } else {
    chairs_.erase(id);
  }
}

void DVNZVWndMainFrameCtrl::onApplySpeak() {
  if (!Alive("onApplySpeak") || !parts_.commands) return;
  if (parts_.services.audioAuthorizationCheck && !parts_.services.audioAuthorizationCheck()) return;
  const RoomUserInfoObj user = LocalUser();
  // Toggles on the state in the user table: closed becomes applied, while applied or speaking
  // becomes closed. Nothing is changed on screen here; the room's answer comes back through
  // OnUserAudioState.
  parts_.commands->UserAudioState(user.dwUserID, user.audioChannel.bID,
                                  user.audioChannel.bState != kAudioClosed ? kAudioClosed : kAudioApplied);
}

// Answers the tip that showRightTip puts up for someone without the data right: it sends the same
// request as the tool bar item and takes the tip away.
void DVNZVWndMainFrameCtrl::applyMain() {
  onApplyMain();
  if (view_) view_->closeDesktopShareTip();
}

void DVNZVWndMainFrameCtrl::cancel() {
  if (view_) view_->closeDesktopShareTip();
}

void DVNZVWndMainFrameCtrl::onSystemSet() {
  if (!Alive("onSystemSet")) return;
  // The answer is not used: the check gives the system a chance to ask, and the settings open even
  // when the camera is refused.
  if (parts_.services.videoAuthorizationCheck) parts_.services.videoAuthorizationCheck();
  parts_.panels.wndCtrl_SystemSet->showZVWindow();
}

// Turns any layout into the split layout with the chosen number of tiles. The full data block is
// always cleared, since a block over the whole window would hide the new split.
void DVNZVWndMainFrameCtrl::onSplitScreenMenu(int32_t split) {
  if (!Alive("onSplitScreenMenu")) return;
  RoomWndStateObj state = CopyState(MainframeWndState_);
  // Leaving another layout also drops its full area. When the split layout is already active, the
  // full area is kept and only the number of tiles changes.
  if (state.layoutMode != kLayoutSplit) {
    state.layoutMode = kLayoutSplit;
    state.fullArea.style = 0;
    state.fullArea.idSet.clear();
  }
  state.splitArea.userData = split;
  ClearFullDataBlock(&state);
  meetingRoomWndStateChanged(state);
  // Comes after the state has been recorded, because the layout window builds its change from the
  // recorded state.
  parts_.panels.wndCtrl_LayoutSet->itemChangeSplit(split);
}

void DVNZVWndMainFrameCtrl::onStandardLayoutMenu() {
  if (Alive("onStandardLayoutMenu")) parts_.panels.wndCtrl_LayoutSet->itemChangeStandard();
}

void DVNZVWndMainFrameCtrl::onTrainLayoutMenu() {
  if (Alive("onTrainLayoutMenu")) parts_.panels.wndCtrl_LayoutSet->itemChangeTrain();
}

// ---------------------------------------------------------------- share, whiteboard, record

std::vector<ShareMenuEntry> DVNZVWndMainFrameCtrl::shareMenuEntries() {
  std::vector<ShareMenuEntry> entries;
  entries.push_back({"mainmenu_MenuItem_WhiteBoard", "sharemenu_whiteboard", "sharemenu_whiteboard_sel",
                     [this] { createWB(); }});
  // An absent service counts as "not public", so the document entry is then left out. The
  // whiteboard and desktop entries are always present.
  if (parts_.services.isPublicLogin && parts_.services.isPublicLogin()) {
    entries.push_back(
        {"mainmenu_MenuItem_document", "sharemenu_doc", "sharemenu_doc_sel", [this] { onDocumentShare(); }});
  }
  entries.push_back({"mainmenu_MenuItem_DesktopShare", "sharemenu_screen", "sharemenu_screen_sel",
                     [this] { onDesktopShare(); }});
  return entries;
}

void DVNZVWndMainFrameCtrl::showShareMenu() {
  if (!view_) return;
  // The menu is offered only to the holder of the data right. The entries still test the right
  // again when chosen, as it may be lost while the menu is open.
  if (!HoldsDataRight()) {
    showRightTip();
    return;
  }
  view_->showShareMenu(shareMenuEntries());
}

void DVNZVWndMainFrameCtrl::showRightTip() {
  if (view_ && !view_->isDesktopShareTipVisible()) view_->showDesktopShareTip();
}

void DVNZVWndMainFrameCtrl::CloseShareMenu() {
  if (view_ && view_->isShareMenuVisible()) view_->closeShareMenu();
}

void DVNZVWndMainFrameCtrl::CloseDocumentsMenu() {
  if (DVNZVDocumentsViewCtrl* docs = parts_.panels.viewCtrl_MeetingUser->documentsVC()) docs->closeDocumentsMenu();
}

void DVNZVWndMainFrameCtrl::createWB() {
  if (!Alive("createWB")) return;
  // From the Share menu without the data right: the tool bar's Share tells
  // why nothing opens, and so does this (it did nothing at all).
  if (!HoldsDataRight()) {
    showRightTip();
    return;
  }
  // When the window is hidden it is brought up first, and the selected tab's block is marked as a
  // whiteboard in the recorded state.
  if (view_ && !view_->isVisible()) {
    view_->centreAndShow();
    auto& tabs = MainframeWndState_.tabArea;
    // tabArea.userData is a position in dataBlockList and may be negative or past the end. With
    // three blocks, 0 to 2 pass and -1 or 3 are skipped. The sign is tested before the cast, since
    // -1 as size_t would be a huge number. The block itself may also be null.
    if (tabs.userData >= 0 && static_cast<size_t>(tabs.userData) < tabs.dataBlockList.size() &&
        tabs.dataBlockList[tabs.userData]) {
      tabs.dataBlockList[tabs.userData]->dataType = kBlockWhiteboard;
    }
  }
  if (auto refused = parts_.panels.viewCtrl_MeetingDataArea->newWB()) {
    if (view_) view_->alertSheet(*refused, Text("mainframeWnd_btn_Ok"));
  }
  CloseShareMenu();
}

void DVNZVWndMainFrameCtrl::onDocumentShare() {
  if (!Alive("onDocumentShare") || !view_) return;
  CloseShareMenu();
  // Has to stay the union of kDocs and kPictures below. An extension offered here but found in
  // neither list could be picked in the panel and would then do nothing.
  static const std::vector<std::string> kAllowed = {"jpg", "jpeg", "png", "bmp", "ico", "gif", "txt",
                                                    "pdf", "doc",  "docx", "ppt", "pptx", "xls", "xlsx"};
  // The panel answers later, when the meeting may have been left or the controller deleted, so the
  // callback carries a weak pointer besides this.
  std::weak_ptr<bool> alive = alive_;
  view_->openDocPanel(kAllowed, [this, alive](const std::string& path) {
    // The order counts: expired() says whether the object still exists, and only then may
    // destroyed_, a member of it, be read.
    if (alive.expired() || destroyed_) return;
    // Tested again because the right can be withdrawn while the person is still choosing a file.
    if (!HoldsDataRight()) return;
    const size_t dot = path.rfind('.');
    // Takes what follows the last dot, so "plan.v2.pdf" gives "pdf". A path without a dot gives an
    // empty extension, which is in neither list, and nothing is opened.
    const std::string ext = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    static const std::vector<std::string> kDocs = {"txt", "pdf", "doc", "docx", "ppt", "pptx", "xls", "xlsx"};
    static const std::vector<std::string> kPictures = {"jpg", "jpeg", "png", "bmp", "ico", "gif"};
    std::optional<std::string> refused;
    if (std::find(kDocs.begin(), kDocs.end(), ext) != kDocs.end()) {
      refused = parts_.panels.viewCtrl_MeetingDataArea->convertWithFilePath(path);
    } else if (std::find(kPictures.begin(), kPictures.end(), ext) != kPictures.end()) {
      refused = parts_.panels.viewCtrl_MeetingDataArea->newPictureWithFilePath(path);
    }
    if (refused && view_) view_->alertSheet(*refused, Text("mainframeWnd_btn_Ok"));
  });
}

void DVNZVWndMainFrameCtrl::onDesktopShare() {
  if (!Alive("onDesktopShare")) return;
  // The number tells the checker what the permission is for: 1 here for sharing, 2 in startRecord.
  // An absent checker allows it.
  if (parts_.services.screenRecordAuthorizationCheck && !parts_.services.screenRecordAuthorizationCheck(1)) {
    CloseShareMenu();
    return;
  }
  if (!HoldsDataRight()) return;
  CloseShareMenu();
  if (view_ && view_->isDocPanelVisible()) view_->endDocPanel();
  shareScreen();
}

void DVNZVWndMainFrameCtrl::shareScreen() {
  if (didVncHost_) {
    // While this participant shares, the same item reads "Stop Sharing": it
    // ends the share (as giving the data right back does) instead of
    // starting a second host over the running one.
    stopVncHost(parts_.data ? parts_.data->getLocalUserID() : 0, false);
    return;
  }
  // didVncHost_ is this window's own note of a share, bVNCState is what the user table says. A new
  // share starts only when neither reports one.
  if (LocalUser().bVNCState == 0) startVncHost();
}

void DVNZVWndMainFrameCtrl::startVncHost() {
  // A block over the whole window is cleared first. meetingRoomWndStateChanged records the cleared
  // state before it returns, so the snapshot taken next does not contain it and ending the share
  // will not bring it back.
  if (MainframeWndState_.fullDataBlock.dataID != 0) {
    RoomWndStateObj state = CopyState(MainframeWndState_);
    ClearFullDataBlock(&state);
    meetingRoomWndStateChanged(state);
  }
  // Must be taken before vncHostWndstateChange records the data area over everything. stopVncHost
  // or vncHostWindowDeminiaturize returns to this snapshot, whichever comes first, and then
  // empties it.
  preShareWndState_ = CopyState(MainframeWndState_);
  // A window in full screen leaves it first and is miniaturized later, in windowDidExitFullScreen.
  // vncAllWindowExitFullScreen_ tells that handler not to reset the arrangement as it does for an
  // ordinary exit.
  if (isMainframeFullScreen()) {
    willEnterOrExitFullScreen();
    vncAllWindowExitFullScreen_ = true;
  } else if (view_) {
    view_->miniaturize();
  }
  isVncHostMiniaturize_ = true;
  didVncHost_ = true;
  if (parts_.mainMenu) parts_.mainMenu->updateDesktopShareMenuItem(true, kVncSharing);
  const uint64_t me = parts_.data ? parts_.data->getLocalUserID() : 0;
  parts_.panels.viewCtrl_MeetingDataArea->UserVNCState(me, kVncSharing);
  if (parts_.commands) parts_.commands->UserVNCState(me, kVncSharing);
  vncHostWndstateChange();
}

// Records and publishes the arrangement the others should see: the data area, with the shared
// desktop, over the whole window. It calls onWndStateChanged alone and not
// meetingRoomWndStateChanged, so the sharer's own window is not sent into full screen. The train
// layout is kept; anything else becomes standard.
void DVNZVWndMainFrameCtrl::vncHostWndstateChange() {
  RoomWndStateObj state = CopyState(MainframeWndState_);
  if (state.layoutMode != kLayoutTrain) state.layoutMode = kLayoutStandard;
  state.fullArea.style = 0;
  state.fullArea.idSet = {kAreaData};
  onWndStateChanged(state);
}

// With isVirtual the room is told that the given user's share ended and the present state is
// recorded again, but this window's own share flags, menu and snapshot stay untouched. Otherwise
// the local share ends and the earlier arrangement comes back.
void DVNZVWndMainFrameCtrl::stopVncHost(uint64_t user, bool isVirtual) {
  if (!Alive("stopVncHost")) return;
  if (!isVirtual) {
    didVncHost_ = false;
    if (parts_.mainMenu) parts_.mainMenu->updateDesktopShareMenuItem(true, 0);
    parts_.panels.viewCtrl_MeetingDataArea->UserVNCState(user, 0);
  }
  if (parts_.commands) parts_.commands->UserVNCState(user, 0);
  if (!isVirtual && preShareWndState_) {
    // Ended before the window came back: the room and the window return to
    // the arrangement from before the share, not the data area over
    // everything with the share's tab gone from it.
    const RoomWndStateObj before = std::move(*preShareWndState_);
    // Emptied before the state is applied, so that a later vncHostWindowDeminiaturize finds no
    // snapshot and does not restore the same arrangement a second time.
    preShareWndState_.reset();
    meetingRoomWndStateChanged(before);
    return;
  }
  onWndStateChanged(MainframeWndState_);
}

void DVNZVWndMainFrameCtrl::vncHostWindowDeminiaturize() {
  if (destroyed_) return;
  if (isVncHostMiniaturize_) {
    // The state recorded while sharing puts the data area (the host's own
    // share tab) over the whole window; coming back shows the window as it
    // was before the share, and records it so that the next change of a
    // panel starts from what the window shows.
    // It is recorded before the layout window is set to its layout: that
    // window builds its change from the recorded state, and from the
    // share's it would put the data area over everything again.
    const bool sharing = preShareWndState_.has_value();
    const RoomWndStateObj state = CopyState(sharing ? *preShareWndState_ : MainframeWndState_);
    preShareWndState_.reset();
    if (sharing) meetingRoomWndStateChanged(state);
    if (state.layoutMode == kLayoutTrain) {
      parts_.panels.wndCtrl_LayoutSet->itemChangeTrain();
    } else if (state.layoutMode == kLayoutStandard) {
      parts_.panels.wndCtrl_LayoutSet->itemChangeStandard();
    }
    // With no snapshot the recorded state is already the right one, so it is only shown again and
    // not recorded or published.
    if (!sharing) setMeetingRoomWndState(state, false, true);
  }
  // Cleared even when there was nothing to restore, so that the next exit from full screen is
  // treated as an ordinary one.
  isVncHostMiniaturize_ = false;
  vncAllWindowExitFullScreen_ = false;
}

void DVNZVWndMainFrameCtrl::startRecord() {
  if (!Alive("startRecord") || !parts_.recorder) return;
  if (parts_.services.screenRecordAuthorizationCheck && !parts_.services.screenRecordAuthorizationCheck(2)) return;
  // The recording control appears only once the recorder has accepted. A recording that runs
  // already also answers true, so a second press just shows the control.
  if (!parts_.recorder->startRecord()) {
    Log("the recorder did not start");
    return;
  }
  recordingControlShown_ = true;
  if (view_) view_->setRecordingControlShown(true);
}

void DVNZVWndMainFrameCtrl::onRecordPause() {
  if (parts_.recorder) parts_.recorder->pauseRecord();
}

void DVNZVWndMainFrameCtrl::onRecordRestore() {
  if (parts_.recorder) parts_.recorder->restoreRecord();
}

// The one way a recording ends, whether the person stops it, the rights or the room's permission
// go, an alert comes up or the meeting is left. The path is asked for after the stop. Callers that
// want no notice close it themselves.
void DVNZVWndMainFrameCtrl::onRecordStop() {
  recordingControlShown_ = false;
  if (view_) view_->setRecordingControlShown(false);
  if (parts_.recorder) parts_.recorder->stopRecord();
  showRecordFilePath();
}

void DVNZVWndMainFrameCtrl::showRecordFilePath() {
  if (!view_ || view_->isRecordCompleteVisible()) return;
  const std::string folder = parts_.recorder ? parts_.recorder->recordFilePath() : std::string();
  view_->showRecordComplete(Text("recore_Over") + folder);
}

void DVNZVWndMainFrameCtrl::openRecordFile() {
  const std::string folder = parts_.recorder ? parts_.recorder->recordFilePath() : std::string();
  // An empty path opens nothing, but the notice is closed in either case.
  if (parts_.services.openFolder && !folder.empty()) parts_.services.openFolder(folder);
  if (view_) view_->closeRecordComplete();
}

void DVNZVWndMainFrameCtrl::recordCanle() {
  if (view_) view_->closeRecordComplete();
}

// ---------------------------------------------------------------- leaving

void DVNZVWndMainFrameCtrl::saveRunInfo() {
  // Writes the values that describe the running meeting. quitMeetingRoom overwrites them with
  // RunInfoResetValues when the meeting ends.
  if (!parts_.services.setRunInfo || !parts_.data) return;
  zvmodels::LoginParamObj login;
  parts_.data->getLoginParamFromCache(&login);
  zvmodels::RoomInfoObj room;
  parts_.data->getCurrentRoomInfo(&room);
  for (const auto& [key, value] : RunInfoValues(login, LocalUser(), room)) parts_.services.setRunInfo(key, value);
}

void DVNZVWndMainFrameCtrl::onQuit() {
  if (!Alive("onQuit") || !view_) return;
  if (!view_->isQuitSheetVisible()) view_->beginQuitSheet();
}

void DVNZVWndMainFrameCtrl::onQuitOk() {
  if (view_) view_->endQuitSheet();
  backToRoomList();
}

void DVNZVWndMainFrameCtrl::onQuitCancel() {
  if (view_) view_->endQuitSheet();
}

// The common part of all ways out, and it takes effect once: after destroy() a further call
// returns at once. It does not choose the next window; backToRoomList and OnSessionClosed do that.
void DVNZVWndMainFrameCtrl::quitMeetingRoom() {
  if (destroyed_) return;  // left already
  if (parts_.services.setRunInfo) {
    for (const auto& [key, value] : RunInfoResetValues()) parts_.services.setRunInfo(key, value);
  }
  // Runs before the room is left, so that notices caused by leaving already meet destroyed_ and
  // are skipped instead of reaching panels that were taken apart.
  destroy();
  if (parts_.commands) parts_.commands->exitMeetingRoom();
}

void DVNZVWndMainFrameCtrl::backToRoomList() {
  quitMeetingRoom();
  zvmodels::LoginParamObj login;
  if (parts_.services.prepareLoginWindow) parts_.services.prepareLoginWindow(&login);
  // Decides where the person lands, from the parameters prepareLoginWindow filled in. An
  // unregistered login returns to the login window. So does a command-line start with a room
  // number: with room 5 showNextWindow gets false, while a command-line start with room 0 gets
  // true and shows the room list.
  const bool loginWindow = login.bLoginWithUnRegister != 0 || (login.bRunFromCmdLine != 0 && login.dwLoginRoomID != 0);
  if (parts_.services.showNextWindow) parts_.services.showNextWindow(!loginWindow);
  // Comes last, since it drops this controller. The service does so after the current call has
  // returned, so the members used above are still valid.
  if (parts_.services.closeAndDrop) parts_.services.closeAndDrop();
}

void DVNZVWndMainFrameCtrl::terminateMeetingRoom() {
  if (parts_.services.terminate) parts_.services.terminate();
}

// Follows the same path as a lost session. OnSessionClosed does not read its argument, so the 0
// has no meaning.
void DVNZVWndMainFrameCtrl::reConnect() { OnSessionClosed(0); }

// ---------------------------------------------------------------- full screen

bool DVNZVWndMainFrameCtrl::isMainframeFullScreen() { return view_ && view_->isFullScreen(); }

// The whiteboard's mark-tool palette sits at a place worked out from this
// window's frame: it is told to place itself again (it listens for this
// notice) when the window starts a toggle and once the window entered or
// left full screen, when the frame is the new one.
void DVNZVWndMainFrameCtrl::ResetMarkToolOrigin() {
  platform::NotificationHub::Default().Post(kMainFrameFullScreenChange);
}

// Used when the person, not a window state, changes full screen, and when a share starts from full
// screen.
void DVNZVWndMainFrameCtrl::willEnterOrExitFullScreen() {
  if (!view_) return;
  // Read before the toggle, so it holds the mode being entered: true when going into full screen,
  // false when leaving. While it is true, modifyStateWhenEnterOrExitFullScreen does not end full
  // screen for a state that needs none.
  isMaxSizeOnFullScreen_ = !isMainframeFullScreen();
  view_->toggleFullScreen();
  ResetMarkToolOrigin();
}

// The way in for a window state that needs full screen. It leaves isMaxSizeOnFullScreen_ alone, so
// a later ordinary state may end it again. The view only knows a toggle: the caller must have
// checked that full screen is off, or this would leave it.
void DVNZVWndMainFrameCtrl::enterMainframeFullScreen() {
  if (!view_) return;
  if (!isMainframeFullScreen() && !isWorkingToFullScreen_ && view_->isMiniaturized()) view_->deminiaturize();
  view_->toggleFullScreen();
}

void DVNZVWndMainFrameCtrl::leaveMainframeFullScreen() {
  // No toggle is sent while a transition is running, because its direction would depend on how far
  // that one has come.
  if (view_ && isMainframeFullScreen() && !isWorkingToFullScreen_) view_->toggleFullScreen();
}

void DVNZVWndMainFrameCtrl::exitFullScreen() {
  willEnterOrExitFullScreen();
  parts_.panels.viewCtrl_VideoArea->setTitleControlsShown(true);
}

// From here until the matching "did" or "did fail" event, OnWndState puts received states aside
// instead of applying them to a window that is changing size.
void DVNZVWndMainFrameCtrl::windowWillEnterFullScreen() { isWorkingToFullScreen_ = true; }
void DVNZVWndMainFrameCtrl::windowWillExitFullScreen() { isWorkingToFullScreen_ = true; }

void DVNZVWndMainFrameCtrl::windowDidFailToEnterFullScreen() { ReplayQueued(true); }
void DVNZVWndMainFrameCtrl::windowDidFailToExitFullScreen() { ReplayQueued(true); }

void DVNZVWndMainFrameCtrl::windowDidEnterFullScreen() {
  // Cleared before the destroyed_ test, so the flag is right even when the meeting was left during
  // the transition.
  isWorkingToFullScreen_ = false;
  if (destroyed_) return;
  ResetMarkToolOrigin();
  auto& p = parts_.panels;
  p.viewCtrl_VideoArea->viewDidResize();
  if (!p.viewCtrl_Chat->haveUnreadMessages()) toolBar_[ToolItem::kChat].notice = 0;
  CloseShareMenu();
  CloseDocumentsMenu();
  // Chat gets its own tool bar item only when something covers the window and with it the usual
  // chat area.
  if (MainframeWndState_.IsHaveFullArea() || MainframeWndState_.fullDataBlock.dataID != 0) {
    toolBar_[ToolItem::kChat].hidden = false;
  }
  ToolBarChanged();
  if (p.wndCtrl_LayoutSet->isVisible()) {
    p.wndCtrl_LayoutSet->close();
    p.wndCtrl_LayoutSet->showZVWindow();
  }
  // Runs after the window has been set up for full screen. The flag is down by now, so the waiting
  // state is applied and not queued again.
  RestoreNotWorking();
}

void DVNZVWndMainFrameCtrl::windowDidExitFullScreen() {
  isWorkingToFullScreen_ = false;
  if (destroyed_) return;
  ResetMarkToolOrigin();
  auto& p = parts_.panels;
  // The second half of a share started from full screen: startVncHost could only ask to leave it,
  // and here the window can be miniaturized.
  if (didVncHost_ && isVncHostMiniaturize_ && view_) view_->miniaturize();
  CloseShareMenu();
  CloseDocumentsMenu();
  // While sharing, the recorded state must keep the data area over everything for the others. The
  // steps below would clear it and publish the result.
  if (vncAllWindowExitFullScreen_) return;
  toolBar_[ToolItem::kChat].hidden = true;
  ToolBarChanged();
  p.viewCtrl_VideoArea->setTitleControlsShown(true);
  RoomWndStateObj state = CopyState(MainframeWndState_);
  if (state.layoutMode == kLayoutStandard) state.splitArea.userData = 0;
  // The full parts are cleared before the state is applied. If IsFullState still held for it,
  // modifyStateWhenEnterOrExitFullScreen would send the window straight back into full screen.
  state.fullArea.style = 0;
  state.fullArea.idSet.clear();
  ClearFullDataBlock(&state);
  p.viewCtrl_Chat->setHaveUnreadMessages(true);
  meetingRoomWndStateChanged(state);
  p.viewCtrl_Chat->scrollToEnd();
  // The posted work can run after the controller has been deleted, so it asks the weak pointer
  // before it touches this.
  std::weak_ptr<bool> alive = alive_;
  Post([this, alive] {
    if (!alive.expired()) RestoreNotWorking();
  });
}

void DVNZVWndMainFrameCtrl::RestoreNotWorking() { ReplayQueued(false); }

// A transition that failed replays the newest queued state too: it arrived
// after the window's current one, and keeping it for a later success would
// apply it over states received in between.
void DVNZVWndMainFrameCtrl::ReplayQueued(bool afterFailure) {
  isWorkingToFullScreen_ = false;
  if (tempQueueWndState_.empty() || destroyed_) return;
  // Moved out of the queue because OnWndState takes references and clears the queue itself, which
  // would destroy the state it is reading. Of three waiting states A, B and C only C is replayed;
  // each is a whole arrangement, so the earlier ones have nothing to add.
  QueuedState last = std::move(tempQueueWndState_.back());
  tempQueueWndState_.clear();
  if (afterFailure) Log("full-screen transition failed; replaying the last queued state");
  OnWndState(last.state, last.validFullMode, last.newProtocol);
}

void DVNZVWndMainFrameCtrl::showChatWindow() {
  if (view_ && !view_->isChatWindowVisible()) view_->showChatWindow();
}

void DVNZVWndMainFrameCtrl::restoreChatWindow() {
  // setFullScreenWndState calls this for each state that is not full, mostly with the chat in its
  // usual place; the test makes those calls do nothing.
  if (!view_ || !view_->isChatInPopup()) return;
  if (view_->isChatWindowVisible()) view_->closeChatWindow();
  parts_.panels.viewCtrl_Chat->restoreFromPopWindow();
  view_->restoreChatArea();
}

// ---------------------------------------------------------------- window states

void DVNZVWndMainFrameCtrl::OnWndState(const RoomWndStateObj& received, bool validFullMode, bool newProtocol) {
  if (!Alive("OnWndState")) return;
  // Counted on arrival and again on replay, so a state that waited for a transition shows up in
  // the log under two numbers.
  receivedStates_ = ++g_receivedStates;
  Log("------------wndstate:" + std::to_string(receivedStates_) + "---------");
  if (isWorkingToFullScreen_) {
    tempQueueWndState_.push_back({CopyState(received), validFullMode, newProtocol});
    return;
  }
  // Applied directly: whatever waited for a transition is older than this.
  tempQueueWndState_.clear();
  // The corrections are made in this copy; the received object stays as it came.
  RoomWndStateObj s = CopyState(received);
  ReceiveContext context;
  // The correction rules reach the window only through this context: values for the limits,
  // functions for lookups in the user table and the video area. The functions capture this and are
  // meant for the one call below.
  context.current = &MainframeWndState_;
  context.maxVideoSplitCount = parts_.panels.viewCtrl_VideoArea->maxVideoSplitCount();
  context.productType = productType_;
  context.userKnown = [this](uint64_t id) {
    RoomUserInfoObj user;
    return parts_.data && parts_.data->getUser(id, &user);
  };
  context.remoteVncHostRemembered = remoteVncHostUserInfo_.has_value();
  context.hasDataUser = [this] { return parts_.data && parts_.data->hasDataUser(); };
  context.searchItemPollStateID = [this](uint64_t id) -> std::optional<ReceiveContext::Tile> {
    auto tile = parts_.panels.viewCtrl_VideoArea->searchItemPollStateID(id);
    if (!tile) return std::nullopt;
    return ReceiveContext::Tile{tile->userID, tile->mediaID, tile->pollStateID};
  };
  context.log = [this](const std::string& line) { Log(line); };
  // False rejects the state altogether: it is neither shown nor recorded, and the window keeps its
  // present arrangement.
  if (!CorrectReceivedState(&s, validFullMode, context)) return;
  // With a post service the panels get the state on a later turn, while the layout window and the
  // record are updated now. Code that runs in between sees the new MainframeWndState_ with the old
  // picture on screen.
  setMeetingRoomWndState(s, validFullMode, newProtocol);
  parts_.panels.wndCtrl_LayoutSet->setWndState(s);
  onWndStateChanged(s);
}

// The entrance for changes made on this side, as OnWndState is for received ones. It skips the
// correction rules, so the caller must pass a state that is already consistent.
void DVNZVWndMainFrameCtrl::meetingRoomWndStateChanged(const RoomWndStateObj& state) {
  if (!Alive("meetingRoomWndStateChanged")) return;
  // A local change is newer than anything still waiting for a transition; replaying that
  // afterwards would undo it.
  tempQueueWndState_.clear();
  setMeetingRoomWndState(state, false, true);
  onWndStateChanged(state);
}

void DVNZVWndMainFrameCtrl::onWndStateChanged(const RoomWndStateObj& state) {
  if (!Alive("onWndStateChanged")) return;
  // Callers such as stopVncHost pass MainframeWndState_ itself. From here on the method works on
  // the member and no longer reads its argument.
  MainframeWndState_ = CopyState(state);
  BlockList tabs;
  // The tabs come from the data panel, not from the given state, as the panel knows which are
  // really open. If the state names tab 2 and the panel has tab 0 selected, 0 is recorded.
  const int32_t selected = parts_.panels.viewCtrl_MeetingDataArea->getTabAreaDataBlockListAndSelectItemPos(&tabs);
  MainframeWndState_.tabArea.userData = selected;
  MainframeWndState_.tabArea.dataBlockList = std::move(tabs);
  NormaliseRecordedSplit(&MainframeWndState_);
  // Done after NormaliseRecordedSplit, so the video area works from the corrected list.
  parts_.panels.viewCtrl_VideoArea->resetVideoListByList(&MainframeWndState_.splitArea.dataBlockList);
  // Only the holder of the data right steers the others' windows; everyone else just records. What
  // is sent is a filtered copy, so a change made for the room does not alter the local record.
  if (HoldsDataRight() && parts_.commands) parts_.commands->OnWndState(filterFullStateForLocalRecvVideo(), true, true);
}

zvmodels::RoomWndStateObj DVNZVWndMainFrameCtrl::filterFullStateForLocalRecvVideo() {
  // For a video shown over the whole window, fullDataBlock carries the user id in dataID and the
  // channel in userData. If the video area has no such tile, the block is something else and the
  // state is sent unchanged.
  RoomWndStateObj out = CopyState(MainframeWndState_);
  const uint64_t user = out.fullDataBlock.dataID;
  const uint32_t media = out.fullDataBlock.userData;
  if (user == 0 || !parts_.panels.viewCtrl_VideoArea->searchItem(user, media) || !parts_.data) return out;
  RoomUserInfoObj info;
  if (!parts_.data->getUser(user, &info) || info.dwUserID == 0 || !info.vclMgr) return out;
  VideoChannel channel;
  // The channel must fit in a byte before the cast: 256 would turn into 0 and look up the wrong
  // camera. The block is cleared only for a channel whose bState is 0 while bRecvVideo is set.
  if (media <= 0xff && info.vclMgr->GetChannel(static_cast<uint8_t>(media), channel) && channel.bState == 0 &&
      channel.bRecvVideo != 0) {
    // A video only this client receives is not forced on the others.
    out.fullDataBlock.dataID = 0;
    out.fullDataBlock.userData = 0;
  }
  return out;
}

// Compares the layout mode alone; a different split, tab or full area does not count as a change
// here.
bool DVNZVWndMainFrameCtrl::wndStateModelChanged(const RoomWndStateObj& state) const {
  return state.layoutMode != MainframeWndState_.layoutMode;
}

void DVNZVWndMainFrameCtrl::setMeetingRoomWndState(const RoomWndStateObj& state, bool validFullMode,
                                                   bool newProtocol) {
  std::weak_ptr<bool> alive = alive_;
  // The state is copied into the posted work because the reference often names MainframeWndState_,
  // which onWndStateChanged rewrites right after this call returns.
  Post([this, alive, state = CopyState(state), validFullMode, newProtocol] {
    if (alive.expired() || destroyed_) return;
    ApplyNow(state, validFullMode, newProtocol);
  });
}

// Shows one state in all parts of the window. Full screen is decided first, since
// setFullScreenWndState at the end asks whether the window is in it. The video positions are set
// before the video area gets the state itself.
void DVNZVWndMainFrameCtrl::ApplyNow(const RoomWndStateObj& s, bool /*validFullMode*/, bool newProtocol) {
  auto& p = parts_.panels;
  modifyStateWhenEnterOrExitFullScreen(s);
  p.viewCtrl_VideoArea->setVideoPositionList(s.splitArea.dataBlockList);
  if (parts_.mainMenu) parts_.mainMenu->setWndState(s);
  p.viewCtrl_MeetingUser->setWndState(s);
  p.viewCtrl_Chat->setWndState(s);
  p.viewCtrl_MeetingDataArea->setWndState(s, newProtocol);
  p.viewCtrl_VideoArea->setWndState(s);
  p.viewCtrl_StatusBar->setWndState(s);
  setCenterAreaLayout(s);
  setFullScreenWndState(s);
}

// A full state brings full screen with it. Any other state ends it, unless the person asked for
// full screen, in which case the new layout is shown inside it.
void DVNZVWndMainFrameCtrl::modifyStateWhenEnterOrExitFullScreen(const RoomWndStateObj& s) {
  if (IsFullState(s)) {
    if (!isMainframeFullScreen()) enterMainframeFullScreen();
  } else if (!isMaxSizeOnFullScreen_) {
    leaveMainframeFullScreen();
  }
}

void DVNZVWndMainFrameCtrl::setCenterAreaLayout(const RoomWndStateObj& s) {
  auto& p = parts_.panels;
  // A block over the whole window needs no centre layout at all. Otherwise the three-part
  // arrangement is used only when both the standard layout and kProductLayouts apply; any other
  // mix, such as the train layout, gets the two-part one.
  if (s.fullDataBlock.dataID != 0) {
    if (view_) view_->setCentreLayout(CentreLayout::kNone);
  } else if (s.layoutMode == kLayoutStandard && productType_ == kProductLayouts) {
    if (view_) view_->setCentreLayout(CentreLayout::kLeftCentreRight);
    p.viewCtrl_LayoutForLCR->setWndState(s);
    // The video area has to measure itself again, because the centre has just been given a
    // different arrangement.
    p.viewCtrl_VideoArea->viewDidResize();
  } else {
    if (view_) view_->setCentreLayout(CentreLayout::kLeftRight);
    p.viewCtrl_LayoutForLR->setWndState(s);
  }
}

void DVNZVWndMainFrameCtrl::setFullScreenWndState(const RoomWndStateObj& s) {
  auto& p = parts_.panels;
  if (IsFullState(s)) {
    // Video alone is tested first and takes the whole window without title controls. If neither
    // case fits, the full view stays as it was.
    if (IsVideoAloneState(s)) {
      if (view_) view_->setFullView(FullView::kVideo);
      p.viewCtrl_VideoArea->setTitleControlsShown(false);
    } else if (IdSetHas(s, kAreaData)) {
      if (view_) view_->setFullView(FullView::kData);
    }
    if (view_) view_->makePopupChatWindow();
    // A state can arrive before the window has reached full screen, as enterMainframeFullScreen
    // only starts the change. The areas are measured here only if it is there already; otherwise
    // windowDidEnterFullScreen measures the video area.
    if (isMainframeFullScreen()) {
      p.viewCtrl_VideoArea->viewDidResize();
      p.viewCtrl_MeetingDataArea->viewDidResize();
      if (isMaxSizeOnFullScreen_) toolBar_[ToolItem::kChat].hidden = false;
    } else if (p.viewCtrl_MeetingDataArea->getActiveDataType() == kBlockWhiteboard) {
      p.viewCtrl_MeetingDataArea->resetWBTopLeft();
    }
    toolBar_[ToolItem::kWndLayout].hidden =
        p.viewCtrl_VideoArea->isSingleVideoFullScreen() || isListener_ || !isEnableWndLayout_;
  } else {
    // Outside a full state the chat returns to its usual place, so its tool bar item goes and
    // restoreChatWindow brings the view back from the popup.
    toolBar_[ToolItem::kChat].hidden = true;
    // The Layout item stays away for those who may not choose layouts.
    toolBar_[ToolItem::kWndLayout].hidden = isListener_ || !isEnableWndLayout_;
    p.viewCtrl_VideoArea->setTitleControlsShown(true);
    if (view_) view_->setFullView(FullView::kNone);
    restoreChatWindow();
    p.viewCtrl_MeetingDataArea->viewDidResize();
    if (!isMaxSizeOnFullScreen_ && p.viewCtrl_MeetingDataArea->getActiveDataType() == kBlockWhiteboard) {
      p.viewCtrl_MeetingDataArea->resetWBTopLeft();
    }
  }
  if (!p.viewCtrl_Chat->haveUnreadMessages()) toolBar_[ToolItem::kChat].notice = 0;
  ToolBarChanged();
}

// ---------------------------------------------------------------- sheet and alert

void DVNZVWndMainFrameCtrl::sheetMsg(const std::string& text, const std::string& button,
                                     std::function<void()> action) {
  if (!view_) return;
  endSheetMsg();
  if (!action) action = [this] { onIKnow(); };
  view_->beginSheetMsg(text, button.empty() ? Text("mainframeWnd_btn_IKnow") : button, std::move(action));
}

void DVNZVWndMainFrameCtrl::endSheetMsg() {
  if (view_ && view_->isSheetMsgVisible()) view_->endSheetMsg();
}

void DVNZVWndMainFrameCtrl::onIKnow() { endSheetMsg(); }

void DVNZVWndMainFrameCtrl::alertMsg(const std::string& text, const std::string& button,
                                     std::function<void()> action) {
  // Ends an earlier alert and, through endAlertMsg, a running recording too. Any alert therefore
  // stops the recording; here alerts announce a kick or a closed room.
  endAlertMsg();
  if (view_) view_->beginAlertMsg(text, button, std::move(action));
}

void DVNZVWndMainFrameCtrl::endAlertMsg() {
  if (view_ && view_->isAlertMsgVisible()) view_->endAlertMsg();
  if (parts_.recorder && parts_.recorder->isRecording()) {
    onRecordStop();
    // onRecordStop has just opened the record-complete notice. It is closed so that it does not
    // compete with the alert.
    if (view_) view_->closeRecordComplete();
  }
}

// Also the button of the closed-room alert, so both ways of being put out of the room end in the
// room list or the login window.
void DVNZVWndMainFrameCtrl::kickedFunction() { backToRoomList(); }

// ---------------------------------------------------------------- notifications

void DVNZVWndMainFrameCtrl::OnUserOnline(const RoomUserInfoObj& user) {
  if (!Alive("OnUserOnline")) return;
  NoteRight(user.dwUserID, user.bUserRight);
  parts_.panels.viewCtrl_MeetingUser->OnUserEnter(user);
  parts_.panels.viewCtrl_Chat->OnUserOnline(user);
  parts_.panels.viewCtrl_StatusBar->updateInlineCount();
}

void DVNZVWndMainFrameCtrl::OnUserEnter(const RoomUserInfoObj& user) {
  if (!Alive("OnUserEnter")) return;
  NoteRight(user.dwUserID, user.bUserRight);
  auto& p = parts_.panels;
  p.viewCtrl_MeetingUser->OnUserEnter(user);
  p.viewCtrl_Chat->OnUserEnter(user);
  p.viewCtrl_StatusBar->updateInlineCount();
  // A participant can enter with things already running. The entry record carries those states,
  // and they are passed on here as if their own notices had arrived: desktop sharing, its sound,
  // media shares and, at the end, sent videos.
  if (user.bVNCState == kVncSharing) p.viewCtrl_MeetingDataArea->OnUserVNCState(user.dwUserID, kVncSharing);
  const bool someoneHoldsData = parts_.data && parts_.data->hasDataUser();
  // A virtual share terminal moves the window to the standard layout to show its desktop. This is
  // left out when someone holds the data right, because that person decides the arrangement.
  if (user.TerminalType == kTerminalVirtualShare && isEnableWndLayout_ && !someoneHoldsData) {
    // Remembered until this user leaves. OnWndState tells the correction rules about it through
    // remoteVncHostRemembered.
    remoteVncHostUserInfo_ = user;
    MainframeWndState_.splitArea.userData = 0;
    MainframeWndState_.layoutMode = kLayoutStandard;
    meetingRoomWndStateChanged(MainframeWndState_);
    p.wndCtrl_LayoutSet->setWndState(MainframeWndState_);
  }
  if (user.bVNCAudioID == kVncSharingSound && user.bVNCState == kVncSharing) {
    p.viewCtrl_MeetingDataArea->OnUserVNCAudioState(user.dwUserID, kVncSharingSound);
  }
  if (user.bAudioShareID != 0 || user.bVideoShareID != 0) {
    p.viewCtrl_MeetingDataArea->OnUserMediaShare(user.dwUserID, user.bAudioShareID, user.bVideoShareID,
                                                 user.bMediaShareState);
  }
  ShowSentVideos(user);
}

void DVNZVWndMainFrameCtrl::ShowSentVideos(const RoomUserInfoObj& user) {
  // A user without a channel manager has no videos to show. Of the channels only those in
  // kVideoOpen are added, so a camera merely applied for gets no tile.
  if (!user.vclMgr) return;
  for (const auto& [id, channel] : user.vclMgr->GetChannelMap()) {
    if (channel.bState == kVideoOpen) parts_.panels.viewCtrl_VideoArea->addUserVideo(user.dwUserID, channel.bID);
  }
}

void DVNZVWndMainFrameCtrl::OnUserLeave(uint64_t id) {
  if (!Alive("OnUserLeave")) return;
  chairs_.erase(id);
  auto& p = parts_.panels;
  // Only the remembered host's own departure clears the note; another user leaving must not.
  if (remoteVncHostUserInfo_ && remoteVncHostUserInfo_->dwUserID == id) remoteVncHostUserInfo_.reset();
  p.viewCtrl_VideoArea->OnUserLeave(id);
  p.viewCtrl_MeetingUser->OnUserLeave(id);
  p.viewCtrl_Chat->OnUserLeave(id);
  p.viewCtrl_StatusBar->updateInlineCount();
  p.viewCtrl_MeetingDataArea->closeUserVNC(id);
  p.viewCtrl_MeetingDataArea->closeUserMediaShare(id);
}

void DVNZVWndMainFrameCtrl::OnUserAVInfoState(uint64_t id) {
  if (!Alive("OnUserAVInfoState")) return;
  parts_.panels.viewCtrl_MeetingUser->OnUserUpdateByUserID(id);
  // For the local user this report may be what the remaining requests were waiting for, so they
  // are tried again. This repeats on each report until ownMediaToAsk_ is empty.
  if (!ownMediaToAsk_.empty() && parts_.data && id == parts_.data->getLocalUserID()) AskForOwnMedia();
}

void DVNZVWndMainFrameCtrl::showVideosAlreadySent(const std::vector<RoomUserInfoObj>& users) {
  if (!Alive("showVideosAlreadySent")) return;
  // Without a data service the id 0 stands in, and then only a user numbered 0 would be skipped.
  const uint64_t local = parts_.data ? parts_.data->getLocalUserID() : 0;
  for (const RoomUserInfoObj& user : users) {
    if (user.dwUserID != local) ShowSentVideos(user);
  }
}

// Starts giving back what the person had before the session was lost. What cannot be asked for yet
// stays in ownMediaToAsk_, and OnUserAVInfoState tries again when the devices are reported.
void DVNZVWndMainFrameCtrl::restoreOwnMedia(const OwnMedia& had) {
  if (!Alive("restoreOwnMedia")) return;
  ownMediaToAsk_ = had;
  AskForOwnMedia();
}

void DVNZVWndMainFrameCtrl::AskForOwnMedia() {
  if (!parts_.commands) return;
  const RoomUserInfoObj me = LocalUser();
  const Restore restore = RestoreOwnMedia(ownMediaToAsk_, me);
  // Replaced before anything is sent, so a later call does not ask for the same media twice. A
  // request skipped below because permission is refused is dropped with it and not tried again.
  ownMediaToAsk_ = restore.waiting;
  for (const MediaAsk& ask : restore.asks) {
    // The same permission checks as the person's own Speak and camera.
    if (ask.kind == MediaAsk::Kind::kAudio) {
      if (parts_.services.audioAuthorizationCheck && !parts_.services.audioAuthorizationCheck()) continue;
      Log("reconnected: asking for the floor again");
      parts_.commands->UserAudioState(me.dwUserID, ask.id, ask.state);
      // Noted until the room answers in OnUserAudioState or OnUserVideoState. If the session goes
      // before that, OnSessionClosed still carries the wish over to the next entry.
      ownMediaAsked_.speak = true;
    } else {
      if (parts_.services.videoAuthorizationCheck && !parts_.services.videoAuthorizationCheck()) continue;
      Log("reconnected: asking to send camera " + std::to_string(ask.id) + " again");
      parts_.commands->UserVideoState(me.dwUserID, ask.id, ask.state);
      AddCamera(ownMediaAsked_.cameras, ask.id);
    }
  }
}

void DVNZVWndMainFrameCtrl::OnUserAudioState(uint64_t id, uint8_t /*mediaId*/, uint8_t state) {
  if (!Alive("OnUserAudioState")) return;
  if (parts_.data && id == parts_.data->getLocalUserID()) {
    ownMediaAsked_.speak = false;  // answered: what it says is in the room's user table now
    // The right to speak is already granted, so the answer is not used; the call lets the checker
    // tell the person when the microphone is blocked.
    if (state == kAudioSpeaking && parts_.services.audioAuthorizationCheck) parts_.services.audioAuthorizationCheck();
    updateUserRightData();
    // A mere application is not passed to the chat, only its outcome, such as speaking or closed.
    if (state != kAudioApplied) parts_.panels.viewCtrl_Chat->OnUserAudioState(id, state);
  }
  parts_.panels.viewCtrl_MeetingUser->OnUserUpdateByUserID(id);
}

// Mind the argument order: state comes before mediaId here, while OnUserAudioState has them the
// other way round. Both are uint8_t, so a swap compiles without complaint.
void DVNZVWndMainFrameCtrl::OnUserVideoState(uint64_t id, uint8_t state, uint8_t mediaId) {
  if (!Alive("OnUserVideoState")) return;
  // Whatever the answer is, the request for this camera is settled and must not be repeated after
  // a lost session.
  if (parts_.data && id == parts_.data->getLocalUserID()) std::erase(ownMediaAsked_.cameras, mediaId);
  if (state == kVideoOpen && parts_.data && id == parts_.data->getLocalUserID() &&
      parts_.services.videoAuthorizationCheck) {
    parts_.services.videoAuthorizationCheck();
  }
  // The user list is refreshed only when the video area reports that the notice changed something.
  if (parts_.panels.viewCtrl_VideoArea->onUserVideoState(id, state, mediaId)) {
    parts_.panels.viewCtrl_MeetingUser->OnUserUpdateByUserID(id);
  }
}

// Handles the data right of any user, with most of the work for the local one. On gaining it, this
// window becomes the one that sets the arrangement, so it puts its own video first, records the
// result and sends it to the room.
void DVNZVWndMainFrameCtrl::OnUserDataState(uint64_t id, uint8_t state) {
  if (!Alive("OnUserDataState")) return;
  auto& p = parts_.panels;
  const RoomUserInfoObj local = LocalUser();
  // Applies when anyone gets the right, not just the local user. A chair is exempt.
  if (state == kDataHeld && local.bUserRight != kRightChair) p.viewCtrl_VideoArea->removeRecvVideoWhenHaveMain();
  bool gotDataRight = false;
  if (parts_.data && id == parts_.data->getLocalUserID()) {
    updateUserRightData();
    p.viewCtrl_MeetingDataArea->OnUserDataState(id, state);
    if (state == kDataHeld) {
      gotDataRight = true;
      if (local.vclMgr && !local.vclMgr->GetChannelMap().empty()) {
        // The first entry of the channel map is taken as the person's own video; without channels
        // the order of tiles stays as it is.
        p.viewCtrl_VideoArea->makeUserVideoToFirst(id, local.vclMgr->GetChannelMap().begin()->second.bID);
      }
      // Passing no list asks the video area for its present order, which now has the own video in
      // front. The recorded list must be replaced before onWndStateChanged, or the old order would
      // be published.
      MainframeWndState_.splitArea.dataBlockList = p.viewCtrl_VideoArea->resetVideoListByList(nullptr);
      onWndStateChanged(MainframeWndState_);
      const auto& tabs = MainframeWndState_.tabArea;
      if (!tabs.dataBlockList.empty() && tabs.userData >= 0 &&
          static_cast<size_t>(tabs.userData) < tabs.dataBlockList.size()) {
        const auto& block = tabs.dataBlockList[tabs.userData];
        if (block && block->dataType == kBlockWhiteboard) p.viewCtrl_MeetingDataArea->activeWB(block->dataID);
      }
      p.viewCtrl_Chat->OnUserDataState(id, state);
    } else if (state != kDataApplied) {
      p.viewCtrl_Chat->OnUserDataState(id, state);
    }
  }
  p.viewCtrl_MeetingUser->OnUserUpdateByUserID(id);
  // Fires for each user's change, but gotDataRight is true only when the local user has just
  // received the right.
  if (parts_.services.userRightChanged) parts_.services.userRightChanged(gotDataRight);
}

void DVNZVWndMainFrameCtrl::OnUserVNCState(uint64_t id, uint8_t state) {
  if (!Alive("OnUserVNCState")) return;
  RoomUserInfoObj user;
  const bool known = parts_.data && parts_.data->getUser(id, &user);
  if (!known) Log("OnUserVNCState: user " + std::to_string(id) + " unknown");
  // A virtual share terminal starting to share takes precedence: the local share is ended before
  // the panel is told about the new one, so the two do not run side by side.
  if (known && user.TerminalType == kTerminalVirtualShare && state == kVncSharing && didVncHost_) {
    stopVncHost(parts_.data->getLocalUserID(), false);
  }
  parts_.panels.viewCtrl_MeetingDataArea->OnUserVNCState(id, state);
}

void DVNZVWndMainFrameCtrl::OnUserVNCAudioState(uint64_t id, uint8_t share) {
  if (Alive("OnUserVNCAudioState")) parts_.panels.viewCtrl_MeetingDataArea->OnUserVNCAudioState(id, share);
}

void DVNZVWndMainFrameCtrl::OnUserMediaShare(uint64_t id, uint8_t audio, uint8_t video, uint8_t state) {
  if (Alive("OnUserMediaShare")) parts_.panels.viewCtrl_MeetingDataArea->OnUserMediaShare(id, audio, video, state);
}

void DVNZVWndMainFrameCtrl::OnUserUpdateInfo(const RoomUserInfoObj& user) {
  if (!Alive("OnUserUpdateInfo")) return;
  // An information update can carry a changed right too, so the set of chairs is kept current from
  // here as well.
  NoteRight(user.dwUserID, user.bUserRight);
  auto& p = parts_.panels;
  p.viewCtrl_MeetingUser->UpdateUserInfo(user);
  p.viewCtrl_Chat->OnUserUpdateInfo(user);
  p.viewCtrl_VideoArea->OnUserUpdateInfo(user);
  p.viewCtrl_StatusBar->OnUserUpdateInfo(user);
  p.viewCtrl_StatusBar->updateInlineCount();
}

void DVNZVWndMainFrameCtrl::OnUserWBMarkState(uint64_t id, uint8_t state) {
  if (Alive("OnUserWBMarkState")) parts_.panels.viewCtrl_MeetingDataArea->OnUserWBMarkState(id, state);
}

// For the local user the rights are applied before the sheet appears, so the tool bar behind it
// already matches the message. Any right other than chair gets the "attender" text.
void DVNZVWndMainFrameCtrl::OnUserRight(uint64_t id, uint8_t right) {
  if (!Alive("OnUserRight")) return;
  NoteRight(id, right);
  if (parts_.data && id == parts_.data->getLocalUserID()) {
    updateUserRightData();
    sheetMsg(right == kRightChair ? getCommonStringByKey("mainframeWnd_lab_ApplyMsg_BecomeChair")
                                  : getCommonStringByKey("mainframeWnd_lab_ApplyMsg_BecomeAttender"),
             getCommonStringByKey("mainframeWnd_btn_IKnow"), [this] { onIKnow(); });
    if (parts_.mainMenu) parts_.mainMenu->updateChairMenuItem(right != kRightNone, right == kRightChair);
  }
  RoomUserInfoObj user;
  if (parts_.data && parts_.data->getUser(id, &user)) {
    parts_.panels.viewCtrl_MeetingUser->updateUserState(user);
  } else {
    Log("OnUserRight: user " + std::to_string(id) + " unknown");
  }
}

void DVNZVWndMainFrameCtrl::OnUserEnableChat(uint64_t id, bool enable) {
  if (Alive("OnUserEnableChat")) parts_.panels.viewCtrl_Chat->OnUserEnableChat(id, enable);
}

// Leaving is tied to the alert's button: until it is pressed the window stays up with its message,
// and kickedFunction then takes the person out.
void DVNZVWndMainFrameCtrl::OnUserKicked(uint64_t kicker) {
  if (!Alive("OnUserKicked")) return;
  // The sessions are closed already: the participant is told and leaves
  // even when the kicker is not in the list (then named by number).
  RoomUserInfoObj user;
  std::string name;
  if (parts_.data && parts_.data->getUser(kicker, &user)) {
    name = user.strNickName;
  } else {
    Log("OnUserKicked: kicker " + std::to_string(kicker) + " unknown");
    name = std::to_string(kicker);
  }
  // The name sits in a sentence: isolated, so its direction cannot turn the
  // sentence around.
  alertMsg(FormatOne(getCommonStringByKey("mainframeWnd_roomMsg_beKicked"),
                     zvcontrols::IsolatedPeerText(name).toStdString()),
           getCommonStringByKey("Common_String_Ok"), [this] { kickedFunction(); });
}

void DVNZVWndMainFrameCtrl::OnUserGroupStateMsg(uint64_t id, uint8_t state) {
  if (Alive("OnUserGroupStateMsg")) parts_.panels.viewCtrl_Chat->OnUserGroupStateMsg(id, state);
}

// Permission lets anyone but a listener record. Withdrawing it spares the data holder and the
// chair, who may record regardless; for others the item is disabled and a running recording is
// stopped.
void DVNZVWndMainFrameCtrl::OnSetRoomRecord(uint8_t allowed) {
  if (!Alive("OnSetRoomRecord")) return;
  const RoomUserInfoObj user = LocalUser();
  if (allowed != 0) {
    if (user.bUserRight != kRightListener) toolBar_[ToolItem::kRecording].enabled = true;
  } else if (user.bDataState != kDataHeld && user.bUserRight != kRightChair) {
    toolBar_[ToolItem::kRecording].enabled = false;
    if (parts_.recorder && parts_.recorder->isRecording()) onRecordStop();
  }
  ToolBarChanged();
}

void DVNZVWndMainFrameCtrl::OnRoomEnableChat(bool enable) {
  if (Alive("OnRoomEnableChat")) parts_.panels.viewCtrl_Chat->OnRoomEnableChat(enable);
}

void DVNZVWndMainFrameCtrl::OnRoomEnableP2PChat(bool enable) {
  if (!Alive("OnRoomEnableP2PChat")) return;
  parts_.panels.viewCtrl_MeetingUser->hideMenu(parts_.data ? parts_.data->getLocalUserID() : 0);
  parts_.panels.viewCtrl_Chat->OnRoomEnableP2PChat(enable);
}

void DVNZVWndMainFrameCtrl::OnRoomEnablePubChat(bool enable) {
  if (Alive("OnRoomEnablePubChat")) parts_.panels.viewCtrl_Chat->OnRoomEnablePubChat(enable);
}

void DVNZVWndMainFrameCtrl::OnReqChairRightRet(uint8_t applied, int64_t result) {
  if (!Alive("OnReqChairRightRet")) return;
  // Nothing is said when the right was given back (applied is 0) or the request succeeded (result
  // is 0); success shows through OnUserRight. With applied 1 and a non-zero result the error text
  // appears.
  if (applied == 0 || result == 0) return;
  sheetMsg(zvcontrols::ZVCommonString::getErrorMsgStringByErrorCode(false, result).toStdString(),
           getCommonStringByKey("mainframeWnd_btn_IKnow"), [this] { onIKnow(); });
}

void DVNZVWndMainFrameCtrl::OnCloseRoom(int64_t) {
  if (!Alive("OnCloseRoom")) return;
  // The session usually closes after this, and OnSessionClosed tests the flag so that it does not
  // try to enter a room that no longer exists.
  isRoomClosed_ = true;
  // Stops the videos at once, while the alert is still waiting. destroy() calls this again when
  // the person leaves, so the video area must accept being destroyed twice.
  parts_.panels.viewCtrl_VideoArea->destroy();
  alertMsg(getCommonStringByKey("mainframeWnd_roomMsg_beClosed"), getCommonStringByKey("Common_String_Ok"),
           [this] { kickedFunction(); });
}

void DVNZVWndMainFrameCtrl::OnChatMsg(const zvmodels::ChatMsgInfoObj& message) {
  if (!Alive("OnChatMsg")) return;
  if (isMainframeFullScreen()) {
    auto& chat = toolBar_[ToolItem::kChat];
    // Counts only in full screen, where the chat is out of sight: 2 becomes 3 while the chat
    // window is closed, and any count becomes 0 while it is open.
    chat.notice = view_ && view_->isChatWindowVisible() ? 0 : chat.notice + 1;
    ToolBarChanged();
  }
  parts_.panels.viewCtrl_Chat->OnChatMsg(message);
}

void DVNZVWndMainFrameCtrl::OnSysMsg(int64_t type, const std::string& text) {
  if (!Alive("OnSysMsg")) return;
  if (type == 1) parts_.panels.viewCtrl_Chat->OnSysMsg(text);
}

void DVNZVWndMainFrameCtrl::OnVideoPollingStateNotify(const zvmodels::VideoPollingStateObj& state) {
  if (Alive("OnVideoPollingStateNotify")) parts_.panels.viewCtrl_VideoArea->OnVideoPollingStateNotify(state);
}

void DVNZVWndMainFrameCtrl::OnAudioParamRep(uint64_t src, uint64_t dst, const zvmodels::RemoteAudioParamObj& p) {
  if (Alive("OnAudioParamRep")) parts_.panels.wndCtrl_RemoteSystemSet->OnAudioParamRep(src, dst, p);
}

void DVNZVWndMainFrameCtrl::OnVideoParamRep(uint64_t src, uint64_t dst, const zvmodels::RemoteVideoParamObj& p) {
  if (Alive("OnVideoParamRep")) parts_.panels.wndCtrl_RemoteSystemSet->OnVideoParamRep(src, dst, p);
}

void DVNZVWndMainFrameCtrl::OnSetAudioParamByRemote(const zvmodels::AudioParamObj& param) {
  if (!Alive("OnSetAudioParamByRemote")) return;
  if (parts_.data) {
    // Stored and put into effect before the panels are told, so that a panel reading the settings
    // back finds the new values.
    parts_.data->WriteAudioParam(param);
    parts_.data->applyAudioParam(param);
  }
  parts_.panels.viewCtrl_StatusBar->OnSetAudioParam(param);
  parts_.panels.wndCtrl_LocalSystemSet->remoteAudioSetWithParameter(param);
}

void DVNZVWndMainFrameCtrl::OnSetVideoParamByRemote(const zvmodels::VideoParamObj& received) {
  if (!Alive("OnSetVideoParamByRemote") || !parts_.data) return;
  auto& p = parts_.panels;
  // Valid positions run from 0 to the number of cameras less one: with two cameras 0 and 1 pass
  // and 2 is refused. The test comes first because the position is narrowed to a byte below.
  if (received.nCapDevIndex < 0 || received.nCapDevIndex >= parts_.data->captureDeviceCount()) {
    Log("OnSetVideoParamByRemote: camera " + std::to_string(received.nCapDevIndex) + " not present");
    return;
  }
  zvmodels::VideoParamObj stored;
  // Settings equal to the stored ones end here, so the camera is not set up again for nothing. If
  // the stored ones cannot be read, the new ones are applied.
  if (parts_.data->ReadVideoParam(&stored, static_cast<uint8_t>(received.nCapDevIndex)) && stored == received) return;
  zvmodels::VideoParamObj param = received;
  p.wndCtrl_SystemSet->initVideo();
  // Needs initVideo before it, since the resolutions come from the settings window. Width and
  // height are adjusted in the copy, and the same adjusted values then go to both windows.
  FitRemoteCaptureSize(p.wndCtrl_SystemSet->videoResolution(), &param.nWidth, &param.nHeigth);
  p.wndCtrl_SystemSet->remoteSystemSet(param);
  if (p.wndCtrl_LocalSystemSet->isVisible()) p.wndCtrl_LocalSystemSet->remoteVideoSetWithParameter(param);
  p.viewCtrl_VideoArea->resetLocalVideoItem(param.nCapDevIndex);
}

void DVNZVWndMainFrameCtrl::OnStartVote(uint64_t src, const zvmodels::VoteInfoObj& info) {
  if (!Alive("OnStartVote")) return;
  // The vote manager may be absent; the vote notices from here to OnVoteResult are then dropped
  // without a message.
  if (auto* votes = parts_.panels.viewCtrl_MeetingDataArea->voteManager()) votes->OnStartVote(src, info);
}

void DVNZVWndMainFrameCtrl::OnStopVote(uint64_t src, uint64_t id) {
  if (!Alive("OnStopVote")) return;
  if (auto* votes = parts_.panels.viewCtrl_MeetingDataArea->voteManager()) votes->OnStopVote(src, id);
}

void DVNZVWndMainFrameCtrl::OnCloseVote(uint64_t src, uint64_t id) {
  if (!Alive("OnCloseVote")) return;
  if (auto* votes = parts_.panels.viewCtrl_MeetingDataArea->voteManager()) votes->OnCloseVote(src, id);
}

void DVNZVWndMainFrameCtrl::OnBrdVoteResult(uint64_t src, const zvmodels::VoteInfoObj& info) {
  if (!Alive("OnBrdVoteResult")) return;
  if (auto* votes = parts_.panels.viewCtrl_MeetingDataArea->voteManager()) votes->OnBrdVoteResult(src, info);
}

void DVNZVWndMainFrameCtrl::OnVoteResult(uint64_t src, uint64_t id, bool giveUp,
                                         const std::vector<zvmodels::VoteResultItemObj>& result) {
  if (!Alive("OnVoteResult")) return;
  if (auto* votes = parts_.panels.viewCtrl_MeetingDataArea->voteManager()) votes->OnVoteResult(src, id, giveUp, result);
}

void DVNZVWndMainFrameCtrl::OnAddFile(const zvmodels::FileListItemObj& item) {
  if (!Alive("OnAddFile")) return;
  Log("OnAddFile:fileListItemguid:" + item.guidFile);
  // The last argument separates files from folders: false for a file, true for a folder, in adding
  // as well as deleting. Without a documents panel the notice is dropped.
  if (auto* docs = parts_.panels.viewCtrl_MeetingUser->documentsVC()) docs->addDocument(item, false);
}

void DVNZVWndMainFrameCtrl::OnDelFile(const std::string& guid) {
  if (!Alive("OnDelFile")) return;
  if (auto* docs = parts_.panels.viewCtrl_MeetingUser->documentsVC()) docs->deleteDocument(guid, false);
}

void DVNZVWndMainFrameCtrl::OnAddDir(const zvmodels::FileListItemObj& item) {
  if (!Alive("OnAddDir")) return;
  Log("fileListItemguid:" + item.guidFile + " parentGuid:" + item.guidParent);
  if (auto* docs = parts_.panels.viewCtrl_MeetingUser->documentsVC()) docs->addDocument(item, true);
}

void DVNZVWndMainFrameCtrl::OnDelDir(const std::string& guid) {
  if (!Alive("OnDelDir")) return;
  if (auto* docs = parts_.panels.viewCtrl_MeetingUser->documentsVC()) docs->deleteDocument(guid, true);
}

void DVNZVWndMainFrameCtrl::OnRenameRep(const std::string& guid, const std::string& name, uint64_t) {
  if (!Alive("OnRenameRep")) return;
  if (auto* docs = parts_.panels.viewCtrl_MeetingUser->documentsVC()) docs->renameRep(guid, name);
}

void DVNZVWndMainFrameCtrl::OnSessionReconnecting(uint64_t) { Log("SessionReconnecting"); }

void DVNZVWndMainFrameCtrl::OnSessionReconnected(uint64_t) {
  if (Alive("OnSessionReconnected")) parts_.panels.viewCtrl_MeetingDataArea->resetVncSession();
}

// Leaves the lost meeting and has the start-up window enter it again. What the person was sending,
// and which room it was, must be read first: quitMeetingRoom clears the lists and ends the
// session. After a closed room nothing happens here, as that alert leads out.
void DVNZVWndMainFrameCtrl::OnSessionClosed(uint64_t) {
  if (!Alive("OnSessionClosed") || isRoomClosed_) return;
  // Read before leaving: the meeting entered again gives the person back
  // what they had (the room starts them with everything off).
  ownMediaAtLoss_ = OwnMediaOf(LocalUser());
  // What this entry was still to ask for again (kept by the loss before,
  // its devices not reported yet) is the person's too: a service that goes
  // again this soon must not take it from the entry after.
  // So is what it asked for and the room had not answered yet.
  for (const OwnMedia* more : {&ownMediaToAsk_, &ownMediaAsked_}) {
    // Adds to what was on at the loss and takes nothing away. With camera 0 running and cameras 0
    // and 1 still asked for, the result is 0 and 1.
    if (more->speak) ownMediaAtLoss_->speak = true;
    for (uint8_t camera : more->cameras) AddCamera(ownMediaAtLoss_->cameras, camera);
  }
  zvmodels::RoomInfoObj room;
  // The condition covers both tests, so the room number is used only when a data service exists
  // and answers; otherwise 0 is kept.
  roomAtLoss_ = parts_.data && parts_.data->getCurrentRoomInfo(&room) ? room.dwRoomID : 0;
  quitMeetingRoom();
  if (parts_.commands) parts_.commands->exitMeetingRoom();
  if (parts_.services.reconnectThroughStartup) parts_.services.reconnectThroughStartup();
  if (parts_.services.closeAndDrop) parts_.services.closeAndDrop();
}

}  // namespace zvframe
