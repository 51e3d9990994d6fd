#include "app/ui/meeting/assembly/main_frame_panel_factory.h"

#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QToolButton>

#include <utility>
#include <vector>

#include "app/adaptors/config/conf_config_adaptor.h"
#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/adaptors/meeting/meeting_room_state_adaptor.h"
#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/ui/controls/named_timers.h"
#include "app/ui/meeting/assembly/data_area_panel.h"
#include "app/ui/meeting/assembly/documents_panel.h"
#include "app/ui/meeting/assembly/settings_windows.h"
#include "app/ui/meeting/assembly/status_bar_panel.h"
#include "app/ui/meeting/chat/chat_history_view.h"
#include "app/ui/meeting/chat/chat_room_adaptor.h"
#include "app/ui/meeting/chat/chat_view.h"
#include "app/ui/meeting/frame/frame_adaptors.h"
#include "app/ui/meeting/frame/main_frame_ctrl.h"
#include "app/ui/meeting/people/meeting_user_view.h"
#include "app/ui/meeting/videowall/centre_layout_widgets.h"
#include "app/ui/meeting/videowall/video_area_host.h"
#include "app/ui/meeting/videowall/video_area_widget.h"
#include "app/ui/whiteboard/documents/documents_view_ctrl.h"
#include "app/ui/whiteboard/mark_tool.h"
#include "platform/user_defaults.h"

namespace zvframe {

// What the three panels share: the services they read the meeting through,
// the window they are bound to and each other's views for the calls that
// cross from one panel to another.
struct MainFramePanelFactory::Shared {
  zvadaptors::ConfDataContainerAdaptor* data = nullptr;
  std::shared_ptr<zvadaptors::UserMgrAdaptor> users;
  std::unique_ptr<zvpeople::UserMgrParticipantSource> source;
  std::unique_ptr<zvpeople::MeetingRoomCommands> roomCommands;
  std::unique_ptr<zvchat::AdaptorChatRoom> chatRoom;
  std::unique_ptr<zvvideowall::AdaptorWallDirectory> directory;
  std::unique_ptr<zvvideowall::AdaptorWallMedia> media;
  std::unique_ptr<zvcontrols::NamedTimers> namedTimers;
  DVNZVWndMainFrameCtrl* frame = nullptr;
  QPointer<zvchat::DVNZVViewChatCtrl> chat;
  QPointer<zvvideowall::DVNZVViewVideoAreaWidget> video;

  // The bound window while it still runs a meeting, else null.
  DVNZVWndMainFrameCtrl* Frame() const { return frame && !frame->destroyed() ? frame : nullptr; }
  zvadaptors::MeetingRoomStateAdaptor* Room() const {
    DVNZVWndMainFrameCtrl* f = Frame();
    return f ? MeetingRoomAdaptorOf(f->meetingRoomActionAdaptor()) : nullptr;
  }
};

namespace {

using Shared = MainFramePanelFactory::Shared;

std::vector<zvmodels::DataBlockObj> Blocks(const BlockList& list) {
  std::vector<zvmodels::DataBlockObj> out;
  out.reserve(list.size());
  for (const auto& block : list)
    if (block) out.push_back(*block);
  return out;
}

BlockList Shares(const std::vector<zvmodels::DataBlockObj>& list) {
  BlockList out;
  out.reserve(list.size());
  for (const auto& block : list) out.push_back(std::make_shared<zvmodels::DataBlockObj>(block));
  return out;
}

// ---------------------------------------------------------------- people

class ParticipantPanel : public DVNZVViewMeetingUserCtrl {
 public:
  ParticipantPanel(std::shared_ptr<Shared> shared, platform::OneShotTimers& timers, zvpeople::ParticipantHooks hooks,
                   std::unique_ptr<DocumentsPanel> docs)
      : shared_(std::move(shared)),
        docs_(std::move(docs)),
        view_(std::make_unique<zvpeople::DVNZVViewMeetingUserCtrl>(*shared_->source, *shared_->roomCommands, timers,
                                                                   std::move(hooks))) {
    Shared* s = shared_.get();
    view_->setMenuSettings([s] {
      zvpeople::MenuSettings settings;
      zvmodels::ClientConfigObj client;
      if (auto config = s->data ? s->data->config() : nullptr; config && config->ReadClientConfig(&client)) {
        settings.config_audio = client.config.bEnableAudio != 0;
        settings.config_video = client.config.bEnableVideo != 0;
        settings.config_chat = client.config.bEnableChat != 0;
      }
      zvmodels::RoomInfoObj room;
      if (s->data && s->data->getCurrentRoomInfo(&room)) {
        settings.room_chat = room.bEnableChat != 0;
        settings.room_p2p_chat = room.bEnableP2PChat != 0;
      }
      return settings;
    });
    if (docs_) view_->setDocumentsView(docs_->widget(), docs_->reload());
    view_->onParticipantsCountChanged = [s] {
      if (DVNZVWndMainFrameCtrl* f = s->Frame(); f && f->panels().viewCtrl_StatusBar)
        f->panels().viewCtrl_StatusBar->updateInlineCount();
    };
  }
  QWidget* view() override { return view_.get(); }
  void languageChanged() override { view_->languageChanged(); }
  void OnUserEnter(const RoomUserInfoObj& user) override { view_->OnUserEnter(user); }
  void OnUserLeave(uint64_t id) override { view_->OnUserLeave(id); }
  void UpdateUserInfo(const RoomUserInfoObj& user) override { view_->UpdateUserInfo(user); }
  void OnUserUpdateByUserID(uint64_t id) override { view_->OnUserUpdateByUserID(id); }
  void updateUserState(const RoomUserInfoObj& user) override { view_->updateUserState(user); }
  void hideMenu(uint64_t id) override { view_->hideMenu(id); }
  void setWndState(const RoomWndStateObj& state) override { view_->setWndState(state); }
  void destroy() override { view_->destroy(); }
  DVNZVDocumentsViewCtrl* documentsVC() override { return docs_.get(); }

  zvpeople::DVNZVViewMeetingUserCtrl* panel() const { return view_.get(); }

 private:
  std::shared_ptr<Shared> shared_;
  // Before the list: the list deletes the documents tree, which borrows
  // what the documents panel owns.
  std::unique_ptr<DocumentsPanel> docs_;
  std::unique_ptr<zvpeople::DVNZVViewMeetingUserCtrl> view_;
};

// ---------------------------------------------------------------- chat

class ChatPanel : public DVNZVViewChatCtrl {
 public:
  ChatPanel(std::shared_ptr<Shared> shared, platform::OneShotTimers& timers)
      : shared_(std::move(shared)), view_(std::make_unique<zvchat::DVNZVViewChatCtrl>(*shared_->chatRoom, timers)) {
    shared_->chat = view_.get();
  }
  QWidget* view() override { return view_.get(); }
  void languageChanged() override { view_->languageChanged(); }
  void OnUserOnline(const RoomUserInfoObj& user) override { view_->OnUserOnline(user); }
  void OnUserEnter(const RoomUserInfoObj& user) override { view_->OnUserEnter(user); }
  void OnUserLeave(uint64_t id) override { view_->OnUserLeave(id); }
  void OnUserUpdateInfo(const RoomUserInfoObj& user) override { view_->OnUserUpdateInfo(user); }
  void OnUserAudioState(uint64_t id, uint8_t state) override { view_->OnUserAudioState(id, state); }
  void OnUserDataState(uint64_t id, uint8_t state) override { view_->OnUserDataState(id, state); }
  void OnRoomEnableChat(bool on) override { view_->OnRoomEnableChat(on); }
  void OnRoomEnableP2PChat(bool on) override { view_->OnRoomEnableP2PChat(on); }
  void OnRoomEnablePubChat(bool on) override { view_->OnRoomEnablePubChat(on); }
  void OnUserEnableChat(uint64_t id, bool on) override { view_->OnUserEnableChat(id, on); }
  void OnUserGroupStateMsg(uint64_t id, uint8_t state) override { view_->OnUserGroupStateMsg(id, state); }
  void OnChatMsg(const zvmodels::ChatMsgInfoObj& message) override { view_->OnChatMsg(message); }
  void OnSysMsg(const std::string& text) override { view_->OnSysMsg(text); }
  void setWndState(const RoomWndStateObj& state) override { view_->setWndState(state); }
  bool haveUnreadMessages() override { return view_->haveUnreadMessages(); }
  void setHaveUnreadMessages(bool unread) override { view_->setHaveUnreadMessages(unread); }
  QWidget* view_ChatArea() override { return view_->view_ChatArea(); }
  void restoreFromPopWindow() override { view_->restoreFromPopWindow(); }
  void scrollToEnd() override {
    if (auto* history = view_->textView_Chat()) {
      history->verticalScrollBar()->setValue(history->verticalScrollBar()->maximum());
    }
  }
  void destroy() override { view_->destroy(); }

 private:
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<zvchat::DVNZVViewChatCtrl> view_;
};

// ---------------------------------------------------------------- video

// The meeting window as the video area's host.
class FrameVideoHost : public zvvideowall::VideoAreaHost {
 public:
  explicit FrameVideoHost(Shared* shared) : s_(shared) {}
  zvmodels::RoomWndStateObj& MainframeWndState() override {
    // Unbound: a state of its own, so the wall still has one to read.
    DVNZVWndMainFrameCtrl* f = s_->Frame();
    return f ? f->mutableWndState() : own_;
  }
  void meetingRoomWndStateChanged(const zvmodels::RoomWndStateObj& state) override {
    if (auto* f = s_->Frame()) f->meetingRoomWndStateChanged(state);
  }
  void onWndStateChanged(const zvmodels::RoomWndStateObj& state) override {
    if (auto* f = s_->Frame()) f->onWndStateChanged(state);
  }
  bool wndStateModelChanged(const zvmodels::RoomWndStateObj& state) override {
    auto* f = s_->Frame();
    return f ? f->wndStateModelChanged(state) : state.layoutMode != own_.layoutMode;
  }
  bool isMainframeFullScreen() override {
    auto* f = s_->Frame();
    return f && f->isMainframeFullScreen();
  }
  void exitFullScreen() override {
    if (auto* f = s_->Frame()) f->exitFullScreen();
  }
  int32_t productType() override {
    auto* f = s_->Frame();
    return f ? f->productType() : 0;
  }
  void UserAudioState(uint64_t user, uint64_t id, uint8_t state) override {
    if (auto* room = s_->Room()) room->UserAudioState(user, static_cast<uint8_t>(id), state);
  }
  void UserVideoState(uint64_t user, uint64_t id, uint8_t state) override {
    if (auto* room = s_->Room()) room->UserVideoState(user, static_cast<uint8_t>(id), state);
  }
  void layoutSetWndState(const zvmodels::RoomWndStateObj& state) override {
    if (auto* f = s_->Frame(); f && f->panels().wndCtrl_LayoutSet) f->panels().wndCtrl_LayoutSet->setWndState(state);
  }
  void showLocalSystemSet() override {
    if (auto* f = s_->Frame()) ShowLocalSettings(f->panels().wndCtrl_LocalSystemSet.get());
  }
  // A single video put in full screen: the whiteboard's mark tool palette
  // goes out of its way (the board list shows it again on the next change
  // of the rights or the boards).
  void hideMarkToolWindow() override { wbui::DVNZVMarkToolWhiteBoardCtrl::shareInstance()->closeWindow(); }

 private:
  Shared* s_;
  zvmodels::RoomWndStateObj own_;
};

class VideoAreaPanel : public DVNZVViewVideoAreaCtrl {
 public:
  VideoAreaPanel(std::shared_ptr<Shared> shared, zvvideowall::VideoItemContext context)
      : shared_(std::move(shared)),
        host_(shared_.get()),
        view_(std::make_unique<zvvideowall::DVNZVViewVideoAreaWidget>(context, &host_)) {
    shared_->video = view_.get();
  }
  ~VideoAreaPanel() override { view_.reset(); }

  QWidget* view() override { return view_.get(); }
  void languageChanged() override { view_->languageChanged(); }
  void addUserVideo(uint64_t user, uint8_t media) override { ctrl().addUserVideo(user, media); }
  void OnUserLeave(uint64_t user) override { ctrl().OnUserLeave(user); }
  void OnUserUpdateInfo(const RoomUserInfoObj& user) override {
    if (auto wall = shared_->directory->getUser(user.dwUserID)) ctrl().OnUserUpdateInfo(*wall);
  }
  bool onUserVideoState(uint64_t user, uint8_t state, uint8_t id) override {
    return ctrl().onUserVideoState(user, state, id);
  }
  void removeRecvVideoWhenHaveMain() override { ctrl().removeRecvVideoWhenHaveMain(); }
  void makeUserVideoToFirst(uint64_t user, uint8_t media) override { ctrl().makeUserVideoToFirst(user, media); }
  BlockList resetVideoListByList(const BlockList* list) override {
    if (!list) return Shares(ctrl().resetVideoListByList(nullptr));
    const std::vector<zvmodels::DataBlockObj> blocks = Blocks(*list);
    return Shares(ctrl().resetVideoListByList(&blocks));
  }
  void setVideoPositionList(const BlockList& list) override { ctrl().setVideoPositionList(Blocks(list)); }
  void OnVideoPollingStateNotify(const zvmodels::VideoPollingStateObj& state) override {
    ctrl().OnVideoPollingStateNotify(state);
  }
  void resetLocalVideoItem(int32_t camera) override {
    if (camera >= 0) ctrl().resetLocalVideoItem(static_cast<uint64_t>(camera));
  }
  int32_t maxVideoSplitCount() override { return static_cast<int32_t>(ctrl().maxVideoSplitCount); }
  std::optional<VideoTileRef> searchItemPollStateID(uint64_t pollStateId) override {
    const int64_t at = ctrl().searchItemPollStateID(pollStateId);
    const zvvideowall::ZVViewVideoItem* item = nullptr;
    if (at == zvvideowall::kInSingleViewOnly) {
      item = ctrl().singleVideoView();
    } else if (at >= 0 && static_cast<size_t>(at) < ctrl().videoItems().size()) {
      item = ctrl().videoItems()[static_cast<size_t>(at)].get();
    }
    if (!item) return std::nullopt;
    return VideoTileRef{item->userID, static_cast<uint32_t>(item->mediaID), item->pollStateID};
  }
  bool searchItem(uint64_t user, uint32_t media) override {
    for (const auto& item : ctrl().videoItems())
      if (item && item->userID == user && item->mediaID == media) return true;
    return false;
  }
  void setWndState(const RoomWndStateObj& state) override { view_->setWndState(state); }
  void viewDidResize() override { view_->viewDidResize(); }
  QWidget* view_VideoWidgetArea() override {
    QWidget* tiles = view_->view_VideoWidgetArea();
    return tiles ? tiles : view_.get();
  }
  int32_t splitType() override { return ctrl().splitModel().splitType(); }
  bool isSingleVideoFullScreen() override { return ctrl().isSingleVideoFullScreen; }
  void setTitleControlsShown(bool shown) override {
    for (QWidget* w : std::initializer_list<QWidget*>{view_->lab_Title(), view_->imgBtn_FullScreen(),
                                                      view_->imgBtn_LocalSystemSet()}) {
      if (w) w->setVisible(shown);
    }
  }
  void setSplit(int32_t split) override { ctrl().setSplit(split, host_.MainframeWndState()); }
  void destroy() override { ctrl().destroy(); }

 private:
  zvvideowall::DVNZVViewVideoAreaCtrl& ctrl() { return view_->ctrl(); }

  std::shared_ptr<Shared> shared_;
  FrameVideoHost host_;
  std::unique_ptr<zvvideowall::DVNZVViewVideoAreaWidget> view_;
};

// ---------------------------------------------------------------- centre layouts

// The left-centre-right layout recomputes its columns whenever its frame is
// set, and the meeting window sets that frame to the meeting area's bounds
// after each state the layout gets.
class LeftCentreRightPanel : public DVNZVViewMeetingLayoutCtrl {
 public:
  explicit LeftCentreRightPanel(zvvideowall::CentrePanels panels)
      : view_(std::make_unique<zvvideowall::DVNZVViewMeetingLayoutForLCRCtrl>(std::move(panels))) {
    view_->setObjectName(QStringLiteral("DVNZVViewMeetingLayoutForLCR"));
  }
  QWidget* view() override { return view_.get(); }
  void setWndState(const RoomWndStateObj& state) override {
    view_->setWndState(state);
    view_->viewDidResize(view_->size());
  }
  QWidget* view_Left() override { return view_->view_Left(); }
  QWidget* view_Center() override { return view_->view_Center(); }
  QWidget* view_Right() override { return view_->view_Right(); }

 private:
  std::unique_ptr<zvvideowall::DVNZVViewMeetingLayoutForLCRCtrl> view_;
};

class LeftRightPanel : public DVNZVViewMeetingLayoutCtrl {
 public:
  explicit LeftRightPanel(zvvideowall::CentrePanels panels)
      : view_(std::make_unique<zvvideowall::DVNZVViewMeetingLayoutForLRCtrl>(std::move(panels))) {
    view_->setObjectName(QStringLiteral("DVNZVViewMeetingLayoutForLR"));
  }
  QWidget* view() override { return view_.get(); }
  void setWndState(const RoomWndStateObj& state) override { view_->setWndState(state); }

 private:
  std::unique_ptr<zvvideowall::DVNZVViewMeetingLayoutForLRCtrl> view_;
};

// The panels' views as both layouts arrange them.
zvvideowall::CentrePanels CentrePanelsOf(const MainFramePanels& panels, Shared* s) {
  zvvideowall::CentrePanels out;
  out.people = panels.viewCtrl_MeetingUser ? panels.viewCtrl_MeetingUser->view() : nullptr;
  out.chat = panels.viewCtrl_Chat ? panels.viewCtrl_Chat->view() : nullptr;
  out.dataArea = panels.viewCtrl_MeetingDataArea ? panels.viewCtrl_MeetingDataArea->view() : nullptr;
  out.videoArea = s->video.data();
  out.videoWidgetArea = s->video ? s->video->view_VideoWidgetArea() : nullptr;
  out.videoAreaDidResize = [s] {
    if (s->video) s->video->viewDidResize();
  };
  out.videoTitleHeight = [s] { return s->video ? s->video->ctrl().titleHeight : uint64_t{32}; };
  out.productType = [s] {
    DVNZVWndMainFrameCtrl* f = s->Frame();
    return f ? f->productType() : int32_t{0};
  };
  return out;
}

}  // namespace

MainFramePanelFactory::MainFramePanelFactory(MainFramePanelEnv env) : env_(std::move(env)) {}

MainFramePanelFactory::~MainFramePanelFactory() = default;

MainFramePanels MainFramePanelFactory::makePanels() {
  auto s = std::make_shared<Shared>();
  shared_ = s;
  s->data = env_.data;
  s->users = env_.data ? env_.data->userMgr() : nullptr;
  s->source = std::make_unique<zvpeople::UserMgrParticipantSource>(s->users.get());
  Shared* raw = s.get();
  s->roomCommands = std::make_unique<zvpeople::MeetingRoomCommands>([raw] { return raw->Room(); });
  s->chatRoom = std::make_unique<zvchat::AdaptorChatRoom>(
      [raw] { return raw->data; }, [raw] { return raw->Room(); },
      [raw] {
        DVNZVWndMainFrameCtrl* f = raw->Frame();
        return f && f->isMainframeFullScreen();
      });
  s->directory = std::make_unique<zvvideowall::AdaptorWallDirectory>(env_.data);
  s->media = std::make_unique<zvvideowall::AdaptorWallMedia>(env_.renders, env_.transport, env_.data);
  s->namedTimers = std::make_unique<zvcontrols::NamedTimers>(*env_.timers);

  MainFramePanels panels;
  auto chat = std::make_unique<ChatPanel>(s, *env_.timers);
  zvvideowall::VideoItemContext context{s->directory.get(), s->media.get(), s->namedTimers.get(), env_.timers,
                                        env_.mainLoop};
  auto video = std::make_unique<VideoAreaPanel>(s, context);

  // The list's menu opens videos in the wall, a private chat, and the
  // remote settings window, all through the window the panels belong to.
  zvpeople::ParticipantHooks hooks;
  hooks.addUserVideo = [raw](uint64_t user, uint8_t media) {
    if (raw->Frame() && raw->video) raw->video->ctrl().addUserVideo(user, media);
  };
  hooks.removeUserVideo = [raw](uint64_t user, uint8_t media) {
    if (raw->Frame() && raw->video) raw->video->ctrl().removeUserVideo(user, media);
  };
  hooks.chatWithUser = [raw](const RoomUserInfoObj& user) {
    if (raw->chat) raw->chat->chatWithUser(user);
  };
  hooks.showRemoteSettings = [raw](uint64_t user) {
    if (auto* f = raw->Frame()) ShowRemoteSettingsFor(f->panels().wndCtrl_RemoteSystemSet.get(), user);
  };
  hooks.audioAuthorizationCheck = env_.audioAuthorizationCheck;
  hooks.videoAuthorizationCheck = env_.videoAuthorizationCheck;
  panels.viewCtrl_MeetingUser = std::make_unique<ParticipantPanel>(
      s, *env_.timers, std::move(hooks), MakeRoomDocuments({env_.data, env_.mainLoop, [raw] { return raw->Frame(); }}));
  panels.viewCtrl_Chat = std::move(chat);
  panels.viewCtrl_VideoArea = std::move(video);
  // The data area: whiteboards, polls and share tabs over the room.
  panels.viewCtrl_MeetingDataArea =
      MakeRoomDataArea({env_.data, env_.timers, env_.mainLoop, [raw] { return raw->Frame(); }});
  // The centre layouts arrange the four panels above.
  panels.viewCtrl_LayoutForLR = std::make_unique<LeftRightPanel>(CentrePanelsOf(panels, raw));
  panels.viewCtrl_LayoutForLCR = std::make_unique<LeftCentreRightPanel>(CentrePanelsOf(panels, raw));

  // The status bar, the layout window and the settings windows read the
  // window through these links; they keep the shared services alive.
  FrameLinks links;
  links.data = env_.data;
  links.frame = [s] { return s->Frame(); };
  links.room = [s] { return s->Room(); };
  links.audioAuthorizationCheck = env_.audioAuthorizationCheck;
  links.isPublicLogin = env_.isPublicLogin;
  if (env_.mainLoop.IsAlive()) {
    links.post = [loop = env_.mainLoop](std::function<void()> work) { loop.Post(std::move(work)); };
  }
  panels.viewCtrl_StatusBar = MakeStatusBarPanel(links, *env_.timers);
  panels.wndCtrl_LayoutSet = MakeLayoutSetWindow(links);
  SettingsWindows settings =
      MakeSettingsWindows(links, *env_.timers, env_.defaults ? *env_.defaults : platform::UserDefaults::Standard());
  panels.wndCtrl_SystemSet = std::move(settings.system);
  panels.wndCtrl_RemoteSystemSet = std::move(settings.remote);
  panels.wndCtrl_LocalSystemSet = std::move(settings.local);
  return panels;
}

void MainFramePanelFactory::bindFrame(DVNZVWndMainFrameCtrl* frame) {
  if (shared_) shared_->frame = frame;
}

}  // namespace zvframe
