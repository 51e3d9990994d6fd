/*
 * Creates the meeting window's panels over one shared block of services and wires the calls that
 * cross between them. The panels exist before their window does, so their callbacks hold the block
 * and ask it for the window on each call; bindFrame later writes the window into it. Within
 * makePanels the services come first, then the chat and the video wall, then the participant list
 * whose menu reaches both, the data area, the centre layouts that arrange those four, and last the
 * status bar and settings windows.
 */
#include "app/ui/meeting/assembly/main_frame_panel_factory.h"

#include <QPointer>

#include <utility>

#include "app/adaptors/config/conf_config_adaptor.h"
#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/adaptors/meeting/meeting_room_state_adaptor.h"
#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/ui/controls/named_timers.h"
#include "app/ui/meeting/assembly/data_area_panel.h"
#include "app/ui/meeting/assembly/documents_panel.h"
#include "app/ui/meeting/assembly/panel_joins.h"
#include "app/ui/meeting/assembly/settings_windows.h"
#include "app/ui/meeting/assembly/status_bar_panel.h"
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
  // Holds the user manager for source, which gets the raw pointer; being declared earlier, it is
  // released after source.
  std::shared_ptr<zvadaptors::UserMgrAdaptor> users;
  std::unique_ptr<zvpeople::UserMgrParticipantSource> source;
  std::unique_ptr<zvpeople::MeetingRoomCommands> roomCommands;
  std::unique_ptr<zvchat::AdaptorChatRoom> chatRoom;
  std::unique_ptr<zvvideowall::AdaptorWallDirectory> directory;
  std::unique_ptr<zvvideowall::AdaptorWallMedia> media;
  std::unique_ptr<zvcontrols::NamedTimers> namedTimers;
  // Null until bindFrame sets it; read it through Frame(), which also turns a destroyed window
  // into null.
  DVNZVWndMainFrameCtrl* frame = nullptr;
  // These two views belong to their joins; the QPointers become null when the views are deleted
  // and do not keep them alive.
  QPointer<zvchat::DVNZVViewChatCtrl> chat;
  QPointer<zvvideowall::DVNZVViewVideoAreaWidget> video;

  // The bound window while it still runs a meeting, else null.
  DVNZVWndMainFrameCtrl* Frame() const { return frame && !frame->destroyed() ? frame : nullptr; }
  // Looked up anew on each call, because the window receives its room adaptor through initAction,
  // after the panels have been made and bound.
  zvadaptors::MeetingRoomStateAdaptor* Room() const {
    DVNZVWndMainFrameCtrl* f = Frame();
    return f ? MeetingRoomAdaptorOf(f->meetingRoomActionAdaptor()) : nullptr;
  }
};

namespace {

using Shared = MainFramePanelFactory::Shared;

// The meeting window as the video area's host.
class FrameVideoHost : public zvvideowall::VideoAreaHost {
 public:
  // s_ is taken from keep_, since the parameter is already moved from by then; this relies on
  // keep_ being declared before s_.
  explicit FrameVideoHost(std::shared_ptr<Shared> shared) : keep_(std::move(shared)), s_(keep_.get()) {}
  zvmodels::RoomWndStateObj& MainframeWndState() override {
    // Unbound: a state of its own, so the wall still has one to read.
    DVNZVWndMainFrameCtrl* f = s_->Frame();
    // A reference is returned, so the fallback has to be a member and not a local. What the wall
    // writes into own_ while unbound is not carried over to a window bound later.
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
    // Unbound, a change of layout mode is the one difference that counts: with own_ in mode 1, a
    // state in mode 2 gives true and another state in mode 1 gives false.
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
    // The room takes an 8-bit id, so just the low byte passes: 3 stays 3, while 257 would arrive
    // as 1.
    if (auto* room = s_->Room()) room->UserAudioState(user, static_cast<uint8_t>(id), state);
  }
  void UserVideoState(uint64_t user, uint64_t id, uint8_t state) override {
    if (auto* room = s_->Room()) room->UserVideoState(user, static_cast<uint8_t>(id), state);
  }
  void layoutSetWndState(const zvmodels::RoomWndStateObj& state) override {
    // The layout window's slot is tested too, as a bound window does not guarantee that it is
    // filled.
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
  // The services the wall reads, kept while the host is.
  std::shared_ptr<Shared> keep_;
  Shared* s_;
  zvmodels::RoomWndStateObj own_;
};

// The participant list over the room, with the room's documents tree.
std::unique_ptr<ParticipantJoin> MakeParticipantPanel(const std::shared_ptr<Shared>& shared,
                                                      platform::OneShotTimers& timers,
                                                      zvpeople::ParticipantHooks hooks,
                                                      std::unique_ptr<DocumentsPanel> docs) {
  // The view takes the source and the room commands by reference, so the shared block must live as
  // long as the view; the join returned below receives it for that.
  auto view = std::make_unique<zvpeople::DVNZVViewMeetingUserCtrl>(*shared->source, *shared->roomCommands, timers,
                                                                   std::move(hooks));
  Shared* s = shared.get();
  // Runs whenever the settings are asked for, so changes in the meeting show up without rebuilding
  // the view. The client configuration and the room are read independently: if one read fails, its
  // fields keep the MenuSettings defaults and the other's are still filled.
  view->setMenuSettings([s] {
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
  // Has to come before docs is moved into the join below, after which the pointer here is empty.
  if (docs) view->setDocumentsView(docs->widget(), docs->reload());
  view->onParticipantsCountChanged = [s] {
    // The status bar is made after this list, so it is found through the window at call time
    // instead of being captured here.
    if (DVNZVWndMainFrameCtrl* f = s->Frame(); f && f->panels().viewCtrl_StatusBar)
      f->panels().viewCtrl_StatusBar->updateInlineCount();
  };
  return std::make_unique<ParticipantJoin>(std::move(view), std::move(docs), shared);
}

}  // namespace

MainFramePanelFactory::MainFramePanelFactory(MainFramePanelEnv env) : env_(std::move(env)) {}

MainFramePanelFactory::~MainFramePanelFactory() = default;

// Each call starts a new shared block. Panels from an earlier call keep the old one, and bindFrame
// and chat() no longer reach them.
MainFramePanels MainFramePanelFactory::makePanels() {
  auto s = std::make_shared<Shared>();
  shared_ = s;
  s->data = env_.data;
  s->users = env_.data ? env_.data->userMgr() : nullptr;
  s->source = std::make_unique<zvpeople::UserMgrParticipantSource>(s->users.get());
  Shared* raw = s.get();
  // The services stored in the block capture the raw pointer on purpose: capturing s would make
  // the block own itself, and it would never be freed.
  s->roomCommands = std::make_unique<zvpeople::MeetingRoomCommands>([raw] { return raw->Room(); });
  s->chatRoom = std::make_unique<zvchat::AdaptorChatRoom>(
      [raw] { return raw->data; }, [raw] { return raw->Room(); },
      [raw] {
        DVNZVWndMainFrameCtrl* f = raw->Frame();
        return f && f->isMainframeFullScreen();
      });
  s->directory = std::make_unique<zvvideowall::AdaptorWallDirectory>(env_.data);
  s->media = std::make_unique<zvvideowall::AdaptorWallMedia>(env_.renders, env_.transport, env_.data);
  // The timers are dereferenced from here on, so env_.timers must not be null;
  // MeetingWindowAssembly::make refuses to open a window without them.
  s->namedTimers = std::make_unique<zvcontrols::NamedTimers>(*env_.timers);

  MainFramePanels panels;
  auto chat = std::make_unique<ChatJoin>(std::make_unique<zvchat::DVNZVViewChatCtrl>(*s->chatRoom, *env_.timers), s);
  s->chat = chat->chat();
  // The context carries plain pointers into the shared block, valid while something holds it; the
  // host made next does so through keep_.
  zvvideowall::VideoItemContext context{s->directory.get(), s->media.get(), s->namedTimers.get(), env_.timers,
                                        env_.mainLoop};
  auto host = std::make_shared<FrameVideoHost>(s);
  // The host goes in twice: as the plain pointer the wall calls, and as a shared pointer for its
  // lifetime.
  auto video = std::make_unique<VideoAreaJoin>(context, host.get(), host);
  s->video = video->widget();

  // The list's menu opens videos in the wall, a private chat, and the
  // remote settings window, all through the window the panels belong to.
  zvpeople::ParticipantHooks hooks;
  // Checked on each click: the wall must still exist and the window must still be running a
  // meeting, otherwise the request is dropped.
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
    // The remote settings window is created further down, so its slot is read when the menu is
    // used.
    if (auto* f = raw->Frame()) ShowRemoteSettingsFor(f->panels().wndCtrl_RemoteSystemSet.get(), user);
  };
  hooks.audioAuthorizationCheck = env_.audioAuthorizationCheck;
  hooks.videoAuthorizationCheck = env_.videoAuthorizationCheck;
  panels.viewCtrl_MeetingUser = MakeParticipantPanel(
      s, *env_.timers, std::move(hooks), MakeRoomDocuments({env_.data, env_.mainLoop, [raw] { return raw->Frame(); }}));
  panels.viewCtrl_Chat = std::move(chat);
  panels.viewCtrl_VideoArea = std::move(video);
  // The data area: whiteboards, polls and share tabs over the room.
  panels.viewCtrl_MeetingDataArea =
      MakeRoomDataArea({env_.data, env_.timers, env_.mainLoop, [raw] { return raw->Frame(); }});
  // The centre layouts arrange the four panels above.
  const auto frame = [raw] { return raw->Frame(); };
  // Takes the panels from the slots filled above; moved further up, the layouts would be given
  // empty ones.
  panels.viewCtrl_LayoutForLR = std::make_unique<LeftRightJoin>(CentrePanelsOf(panels, raw->video, frame));
  panels.viewCtrl_LayoutForLCR = std::make_unique<LeftCentreRightJoin>(CentrePanelsOf(panels, raw->video, frame));

  // The status bar, the layout window and the settings windows read the
  // window through these links; they keep the shared services alive.
  FrameLinks links;
  links.data = env_.data;
  // Capturing s makes no ownership cycle here, because the links go to panels and windows that the
  // shared block does not own.
  links.frame = [s] { return s->Frame(); };
  links.room = [s] { return s->Room(); };
  links.audioAuthorizationCheck = env_.audioAuthorizationCheck;
  links.isPublicLogin = env_.isPublicLogin;
  // With no live main loop, post stays empty, which the links' users take as the sign to do slow
  // device work in place.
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
  // The callbacks read this same block, so one write binds or unbinds them together, and they keep
  // working after the factory is gone. Before makePanels there is no block and the call has no
  // effect.
  if (shared_) shared_->frame = frame;
}

zvchat::DVNZVViewChatCtrl* MainFramePanelFactory::chat() const { return shared_ ? shared_->chat.data() : nullptr; }

}  // namespace zvframe
