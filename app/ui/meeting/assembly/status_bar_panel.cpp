/*
 * Builds the meeting window's status bar and its layout window as panels over the real
 * controllers. Frame calls go down through a panel to its controller or window; questions come
 * back up through FrameStatusMeeting or the layout callbacks, which look up the meeting data and
 * the frame at the time of the call and fall back to defaults when they are absent. Both panels
 * hand out pointers to their own members, so they must stay at one address and tear down the users
 * of those members first. The status bar also gets a helper that places its no-network tip.
 */
#include "app/ui/meeting/assembly/status_bar_panel.h"

#include <QDesktopServices>
#include <QEvent>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "app/adaptors/config/conf_config_adaptor.h"
#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/adaptors/media/audio_device_adaptor.h"
#include "app/adaptors/media/video_device_adaptor.h"
#include "app/adaptors/meeting/meeting_room_state_adaptor.h"
#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/meeting/frame/main_frame_ctrl.h"
#include "app/ui/meeting/people/meeting_user_view.h"
#include "app/ui/meeting/statusbar/status_bar_ctrl.h"
#include "app/ui/meeting/statusbar/status_bar_widget.h"
#include "app/ui/meeting/statusbar/system_sound_port.h"
#include "app/ui/meeting/videowall/layout_set_window.h"
#include "platform/notification_hub.h"

namespace zvframe {

namespace {

// Keys and results are UTF-8, as QString's std::string conversions use it; the status bar
// controller receives this function as its text look-up.
std::string Text(const std::string& key) {
  return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromStdString(key)).toStdString();
}

// The meeting as the status bar reads it: the data adaptors, and the
// window for its state, its chat, its participant count and its data area.
class FrameStatusMeeting : public zvmeeting::StatusBarMeeting {
 public:
  explicit FrameStatusMeeting(FrameLinks links) : l_(std::move(links)) {}

  // Without meeting data the caller gets a default room record and no sign of failure, unlike
  // getLocalUser, which returns nullopt.
  zvmodels::RoomInfoObj getCurrentRoomInfo() override {
    zvmodels::RoomInfoObj room;
    if (l_.data) l_.data->getCurrentRoomInfo(&room);
    return room;
  }
  // Empty when there is no meeting data, no user manager, or the manager cannot supply the local
  // user.
  std::optional<zvmodels::RoomUserInfoObj> getLocalUser() override {
    zvmodels::RoomUserInfoObj user;
    auto users = l_.data ? l_.data->userMgr() : nullptr;
    if (!users || !users->getLocalUser(&user)) return std::nullopt;
    return user;
  }
  // Counted at the time of the call and not kept here, so a camera plugged in later can show up in
  // the next answer.
  bool hasVideoCaptureDevice() override {
    auto camera = zvadaptors::VideoDeviceAdaptor::initWithIndex(0);
    return camera && camera->getVideoInputCount() > 0;
  }
  zvmodels::AudioParamObj ReadAudioParam() override {
    zvmodels::AudioParamObj param;
    if (auto config = l_.data ? l_.data->config() : nullptr) config->ReadAudioParam(&param);
    return param;
  }
  void WriteAudioParam(const zvmodels::AudioParamObj& param) override {
    if (auto config = l_.data ? l_.data->config() : nullptr) config->WriteAudioParam(&param);
  }
  void enableVideoDevices(bool enable) override {
    if (l_.data) l_.data->enableVideoDevices(enable);
  }
  int64_t checkNetState() override {
    auto* room = l_.Room();
    return room ? room->checkNetState() : 0;
  }
  // A missing check counts as permission: unset gives true, while a check that is set decides by
  // its own result.
  bool audioAuthorizationCheck() override { return !l_.audioAuthorizationCheck || l_.audioAuthorizationCheck(); }
  // The count lives in the participant view, not in the panel interface, so the panel's widget is
  // cast to the real view; another kind of view counts as 0 participants.
  int32_t participantsCount() override {
    DVNZVWndMainFrameCtrl* f = l_.Frame();
    if (!f || !f->panels().viewCtrl_MeetingUser) return 0;
    auto* people = dynamic_cast<zvpeople::DVNZVViewMeetingUserCtrl*>(f->panels().viewCtrl_MeetingUser->view());
    return people ? people->participantsCount() : 0;
  }
  void OnSysMsg(const std::string& text) override {
    if (DVNZVWndMainFrameCtrl* f = l_.Frame(); f && f->panels().viewCtrl_Chat) f->panels().viewCtrl_Chat->OnSysMsg(text);
  }
  zvmodels::RoomWndStateObj MainframeWndState() override {
    DVNZVWndMainFrameCtrl* f = l_.Frame();
    return f ? f->MainframeWndState() : zvmodels::RoomWndStateObj{};
  }
  void meetingRoomWndStateChanged(const zvmodels::RoomWndStateObj& state) override {
    if (DVNZVWndMainFrameCtrl* f = l_.Frame()) f->meetingRoomWndStateChanged(state);
  }
  void resetVncSession() override {
    if (DVNZVWndMainFrameCtrl* f = l_.Frame(); f && f->panels().viewCtrl_MeetingDataArea)
      f->panels().viewCtrl_MeetingDataArea->resetVncSession();
  }
  // Knows two keys; a different key, a missing configuration and a failed read all give an empty
  // string, so empty does not tell which of them happened.
  std::string readOemInfo(const std::string& key) override {
    zvmodels::tagOEMInfoObj oem;
    auto config = l_.data ? l_.data->config() : nullptr;
    if (!config || !config->ReadOEMInfoParam(&oem)) return {};
    if (key == "HotLine") return oem.sHotLine;
    if (key == "ServiceLink") return oem.sServiceLink;
    return {};
  }
  void openURL(const std::string& url) override { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); }

 private:
  FrameLinks l_;
};

// Uses device_ unchecked in its calls, so it must be built with a device; makeAudioDevice below
// returns null before it would wrap a null one.
class AdaptorStatusAudioDevice : public zvmeeting::StatusBarAudioDevice {
 public:
  explicit AdaptorStatusAudioDevice(std::unique_ptr<zvadaptors::AudioDeviceAdaptor> device)
      : device_(std::move(device)) {}
  void setCapVolume(int32_t volume) override { device_->setCapVolume(volume); }
  void setPlayVolume(int32_t volume) override { device_->setPlayVolume(volume); }
  void setCapMute(bool mute) override { device_->setCapMute(mute); }
  void setPlayMute(bool mute) override { device_->setPlayMute(mute); }

 private:
  std::unique_ptr<zvadaptors::AudioDeviceAdaptor> device_;
};

// Places the no-network tip as the meeting window's own: wide enough for
// its sentence on a line or two, centred over the meeting window. Left to
// itself the tip opened squeezed to its button's width at the screen's
// left edge, where nobody looks while the meeting's network is gone.
// Done as it shows, before it is mapped, so it never appears elsewhere.
class NoNetTipPlacer : public QObject {
 public:
  static constexpr int kMinWidth = 360;

  // The tip is the QObject parent and deletes the placer, which is why its maker keeps no pointer
  // to it. The bar is only borrowed and must be alive whenever the tip can show.
  NoNetTipPlacer(QWidget* tip, QWidget* bar) : QObject(tip), tip_(tip), bar_(bar) { tip->installEventFilter(this); }

 protected:
  // Returns false in either case, so the tip still handles its own show event. Width and size are
  // settled before frameGeometry is read, because the centring depends on them: over a window
  // frame starting at x 100 and 1000 wide, a tip 360 wide gets its left edge at 420.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != tip_ || event->type() != QEvent::Show) return false;
    tip_->setMinimumWidth(kMinWidth);
    tip_->adjustSize();
    const QWidget* window = bar_->window();
    // window() returns the bar itself when the bar sits in no other window. Then, or when the
    // meeting window is hidden, there is nothing to centre on and the tip is widened but not
    // moved.
    if (window != nullptr && window != bar_ && window->isVisible()) {
      QRect frame = tip_->frameGeometry();
      frame.moveCenter(window->frameGeometry().center());
      tip_->move(frame.topLeft());
    }
    return false;
  }

 private:
  QWidget* tip_;
  QWidget* bar_;
};

class StatusBarPanel : public DVNZVViewStatusBarCtrl {
 public:
  // The controller receives the addresses of meeting_ and sound_, so the links go into the member
  // first and both members are declared above ctrl_.
  StatusBarPanel(FrameLinks links, platform::OneShotTimers& timers) : meeting_(std::move(links)) {
    zvmeeting::DVNZVViewStatusBarCtrl::Deps deps;
    deps.meeting = &meeting_;
    deps.sound = &sound_;
    // Null tells the controller that no audio device could be made.
    deps.makeAudioDevice = []() -> std::unique_ptr<zvmeeting::StatusBarAudioDevice> {
      auto device = zvadaptors::AudioDeviceAdaptor::Create();
      if (!device) return nullptr;
      return std::make_unique<AdaptorStatusAudioDevice>(std::move(device));
    };
    deps.clock = &timers;
    deps.text = &Text;
    ctrl_ = std::make_unique<zvmeeting::DVNZVViewStatusBarCtrl>(std::move(deps));
    ctrl_->observeVolumeNotices(platform::NotificationHub::Default());
    // The widget gets a plain pointer to the controller, which therefore has to exist first and go
    // last.
    widget_ = std::make_unique<zvmeeting::StatusBarWidget>(ctrl_.get());
    if (widget_->tip() != nullptr) new NoNetTipPlacer(widget_->tip(), widget_.get());
  }
  ~StatusBarPanel() override {
    // The widget draws the controller: it goes first.
    widget_.reset();
    // meeting_ and sound_, which the controller points to, are destroyed after this body, so they
    // are still there while it goes.
    ctrl_.reset();
  }

  QWidget* view() override { return widget_.get(); }
  void languageChanged() override { ctrl_->languageChanged(); }
  // The record itself is not passed on, as the controller's call takes no argument; it can read
  // the local user through getLocalUser.
  void OnUserUpdateInfo(const RoomUserInfoObj&) override { ctrl_->OnUserUpdateInfo(); }
  void updateInlineCount() override { ctrl_->updateInlineCount(); }
  void setWndState(const RoomWndStateObj& state) override { ctrl_->setWndState(state); }
  void OnSetAudioParam(const zvmodels::AudioParamObj& param) override { ctrl_->OnSetAudioParam(param); }
  void initStatusBar() override { ctrl_->initStatusBar(); }
  bool isNoNetTipVisible() override { return ctrl_->look().tipVisible; }
  void closeNoNetTip() override { ctrl_->closeNoNetTip(); }
  void destroy() override { ctrl_->destroy(); }

  zvmeeting::DVNZVViewStatusBarCtrl* ctrl() const { return ctrl_.get(); }

 private:
  FrameStatusMeeting meeting_;
  zvmeeting::SystemSoundPort sound_;
  std::unique_ptr<zvmeeting::DVNZVViewStatusBarCtrl> ctrl_;
  std::unique_ptr<zvmeeting::StatusBarWidget> widget_;
};

class LayoutWindow : public DVNZVWndLayoutSetCtrl {
 public:
  // The callbacks capture `this` and the address of l_, not of the parameter, which is moved from
  // and gone when the constructor returns. So the object must not be copied or moved;
  // MakeLayoutSetWindow creates it on the heap, where it stays put.
  explicit LayoutWindow(FrameLinks links) : l_(std::move(links)) {
    zvvideowall::DVNZVWndLayoutSetCtrl::Callbacks cb;
    FrameLinks* l = &l_;
    // Returns a reference, so with a frame the layout window works directly on the frame's state.
    // Without one, own_ gives the reference something to bind to, and changes made there reach no
    // frame.
    cb.currentState = [this, l]() -> zvmodels::RoomWndStateObj& {
      DVNZVWndMainFrameCtrl* f = l->Frame();
      return f ? f->mutableWndState() : own_;
    };
    cb.meetingRoomWndStateChanged = [l](const zvmodels::RoomWndStateObj& state) {
      if (DVNZVWndMainFrameCtrl* f = l->Frame()) f->meetingRoomWndStateChanged(state);
    };
    zvvideowall::LayoutSetWindow::Room room;
    // Here a missing check means false, the opposite of audioAuthorizationCheck above.
    room.publicLogin = [l] { return l->isPublicLogin && l->isPublicLogin(); };
    room.broadcastCount = [l]() -> int64_t {
      zvmodels::RoomConfigObj config;
      if (!l->data || !l->data->getRoomConfig(&config)) return 0;
      // Capped before the cast so that a huge unsigned count cannot turn negative: 4 stays 4,
      // while 9223372036854775808 becomes 9223372036854775807.
      return static_cast<int64_t>(std::min<uint64_t>(config.dwVideoBrdCount, INT64_MAX));
    };
    window_ = std::make_unique<zvvideowall::LayoutSetWindow>(std::move(cb), std::move(room));
  }

  void showZVWindow() override { window_->showZVWindow(); }
  bool isVisible() override { return window_->window() && window_->window()->isVisible(); }
  void close() override {
    if (window_->window()) window_->window()->close();
  }
  void languageChanged() override { window_->languageChanged(); }
  void setWndState(const RoomWndStateObj& state) override { window_->setWndState(state); }
  void itemChangeStandard() override { Choose(0); }
  void itemChangeTrain() override { Choose(1); }
  // A negative split is refused before the cast, which would make -1 a huge split. Whatever item
  // the model answers with, Choose still checks its range.
  void itemChangeSplit(int32_t split) override {
    if (split < 0) return;
    Choose(window_->model().itemForSplit(static_cast<uint64_t>(split)));
  }

 private:
  // As a click on the item's button: the button in force does not report.
  void Choose(int item) {
    // Valid items run from 0 to kItemCount - 1; others are ignored. Going through click() also
    // means that a disabled button does nothing, as under the mouse.
    if (item < 0 || static_cast<size_t>(item) >= zvvideowall::DVNZVWndLayoutSetCtrl::kItemCount) return;
    if (QToolButton* button = window_->button(static_cast<size_t>(item))) button->click();
  }

  // l_ and own_ stay above window_, whose callbacks refer to them: the window is then destroyed
  // before either.
  FrameLinks l_;
  zvmodels::RoomWndStateObj own_;
  std::unique_ptr<zvvideowall::LayoutSetWindow> window_;
};

}  // namespace

std::unique_ptr<DVNZVViewStatusBarCtrl> MakeStatusBarPanel(FrameLinks links, platform::OneShotTimers& timers) {
  return std::make_unique<StatusBarPanel>(std::move(links), timers);
}

// Lets callers such as the settings host reach controller calls through the panel interface. A
// null panel gives null, and the result is borrowed, valid while the panel lives.
zvmeeting::DVNZVViewStatusBarCtrl* StatusBarOf(DVNZVViewStatusBarCtrl* panel) {
  auto* own = dynamic_cast<StatusBarPanel*>(panel);
  return own ? own->ctrl() : nullptr;
}

std::unique_ptr<DVNZVWndLayoutSetCtrl> MakeLayoutSetWindow(FrameLinks links) {
  return std::make_unique<LayoutWindow>(std::move(links));
}

}  // namespace zvframe
