#include "app/ui/meeting/assembly/meeting_window.h"

#include <QTimer>

#include <utility>

#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/adaptors/meeting/meeting_room_state_adaptor.h"
#include "app/adaptors/record/conf_recorder_adaptor.h"
#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/ui/controls/window_hand_over.h"
#include "app/ui/meeting/frame/frame_adaptors.h"
#include "app/ui/meeting/frame/main_frame_ctrl.h"
#include "app/ui/meeting/frame/main_frame_window.h"

namespace zvframe {

MeetingWindowAssembly::MeetingWindowAssembly(MeetingWindowEnv env) : env_(std::move(env)) {
  if (!env_.services.post) {
    env_.services.post = [](std::function<void()> work) { QTimer::singleShot(0, std::move(work)); };
  }
}

MeetingWindowAssembly::~MeetingWindowAssembly() {
  *alive_ = false;
  drop();
}

void MeetingWindowAssembly::finishLeaving() {
  if (!leaving_) return;
  leaving_ = false;
  const bool tell = tellClosed_;
  close();
  drop();
  if (tell && env_.closed) env_.closed();
}

void MeetingWindowAssembly::LeaveOnceAnotherWindowShows(bool tellClosed) {
  if (!window_ || leaving_) return;
  leaving_ = true;
  tellClosed_ = tellClosed;
  // Nothing to keep on the screen: no reason to wait.
  if (!window_->isVisible()) {
    finishLeaving();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  zvcontrols::LeaveOnceAnotherWindowShows(window_.get(), [this, alive] {
    if (!alive.expired()) finishLeaving();
  });
}

void MeetingWindowAssembly::closeOnceAnotherWindowShows() { LeaveOnceAnotherWindowShows(false); }

bool MeetingWindowAssembly::make() {
  // A meeting window still waiting for the next window to show before it
  // goes (see closeAndDrop) goes now: a new meeting replaces it.
  finishLeaving();
  zvadaptors::ConfDataContainerAdaptor* data = env_.panels.data;
  if (window_ || DVNZVWndMainFrameCtrl::bExistInstance()) return false;
  if (!data || !data->isStarted() || !data->container() || !env_.panels.timers) {
    if (env_.services.log) env_.services.log("meeting window: the conference core is not running; not opened");
    return false;
  }
  MainFramePanelEnv panelEnv = env_.panels;
  if (!panelEnv.isPublicLogin) panelEnv.isPublicLogin = env_.services.isPublicLogin;
  MainFramePanelFactory factory(std::move(panelEnv));
  // Whatever a lost meeting left goes to this window, or to none.
  std::optional<Kept> kept = std::exchange(kept_, std::nullopt);
  mediaToRestore_.reset();
  MainFrameParts parts;
  parts.panels = factory.makePanels();
  chat_ = factory.chat();
  parts.data = MakeMeetingData(data);
  parts.recorder = MakeMeetingRecorder(&zvadaptors::ConfRecorderAdaptor::instance());
  parts.mainMenu = env_.mainMenu;
  parts.services = env_.services;
  std::weak_ptr<bool> alive = alive_;
  parts.services.closeAndDrop = [this, alive] {
    // After the call that asked for it has returned: the controller is
    // still on the stack. The window then stays until the next one (the
    // start-up window of a reconnect, the login window, the room list) is
    // on the screen, so that a person never looks at no window at all.
    env_.services.post([this, alive] {
      if (!alive.expired()) LeaveOnceAnotherWindowShows(true);
    });
  };
  // The lost session's handling (in the controller, before it leaves the
  // meeting) goes on to the start-up window; what the person had is read
  // first, while the window and its chat are still here.
  parts.services.reconnectThroughStartup = [this, alive, next = env_.services.reconnectThroughStartup] {
    if (!alive.expired()) KeepForReconnection();
    if (next) next();
  };
  frame_ = DVNZVWndMainFrameCtrl::createInstance(std::move(parts));
  factory.bindFrame(frame_);
  frame_->initAction(
      MakeMeetingRoomCommands(zvadaptors::MeetingRoomStateAdaptor::initWithUICallback(frame_, data->container())));
  window_ = std::make_unique<MainFrameWindow>(frame_);
  if (kept) {
    if (kept->place) window_->setKeptPlace(kept->place);
    zvmodels::RoomInfoObj room;
    const bool sameRoom = kept->room != 0 && data->getCurrentRoomInfo(&room) && room.dwRoomID == kept->room;
    if (sameRoom) {
      if (chat_) chat_->controller().restoreHistory(std::move(kept->chat));
      if (!kept->media.empty()) mediaToRestore_ = kept->media;
    }
    if (env_.services.log) {
      env_.services.log(sameRoom ? "meeting window: the room entered again; its chat and the person's own media "
                                   "come back"
                                 : "meeting window: entered after a lost meeting, in another room; only the "
                                   "window's place comes back");
    }
  }
  loaded_ = false;
  if (env_.windowMade) env_.windowMade(window_.get());
  return true;
}

void MeetingWindowAssembly::show() {
  if (!window_ || !frame_) return;
  if (!loaded_) {
    loaded_ = true;
    frame_->windowDidLoad();
    frame_->onBeforShowWindow();
  }
  window_->showMeetingWindow();
}

void MeetingWindowAssembly::startMeetingRoom() {
  if (!frame_ || frame_->destroyed()) return;
  if (auto* room = MeetingRoomAdaptorOf(frame_->meetingRoomActionAdaptor())) room->startMeetingRoom();
  // Who was in the room before this entry came with the room's user list,
  // not as arrivals: their cameras already sent go on the wall now.
  if (auto users = env_.panels.data ? env_.panels.data->userMgr() : nullptr) {
    std::vector<zvmodels::RoomUserInfoObj> list;
    users->getUserList(&list);
    frame_->showVideosAlreadySent(list);
  }
  if (std::optional<OwnMedia> media = std::exchange(mediaToRestore_, std::nullopt)) frame_->restoreOwnMedia(*media);
}

void MeetingWindowAssembly::KeepForReconnection() {
  Kept k;
  if (frame_) {
    k.room = frame_->roomAtLoss();
    if (frame_->ownMediaAtLoss()) k.media = *frame_->ownMediaAtLoss();
  }
  if (window_ && window_->QWidget::isVisible()) k.place = window_->place();
  if (chat_) k.chat = chat_->controller().historyLines();
  kept_ = std::move(k);
}

bool MeetingWindowAssembly::open() {
  if (!make()) return false;
  show();
  startMeetingRoom();
  return true;
}

void MeetingWindowAssembly::quitMeetingRoom() {
  if (frame_) frame_->quitMeetingRoom();
}

void MeetingWindowAssembly::close() {
  if (window_) window_->closeForGood();
}

void MeetingWindowAssembly::drop() {
  leaving_ = false;
  tellClosed_ = false;
  // The widgets first: they hand the panels' views back before the
  // controller deletes the panels.
  window_.reset();
  if (frame_) {
    if (!frame_->destroyed()) frame_->destroy();
    DVNZVWndMainFrameCtrl::destroyMainFrame();
    frame_ = nullptr;
  }
}

void MeetingWindowAssembly::languageChanged() {
  if (frame_) frame_->languageChanged();
}

void MeetingWindowAssembly::orderFront() { show(); }

}  // namespace zvframe
