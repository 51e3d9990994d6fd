/*
 * Wraps the system, remote and local settings windows in adapters that the meeting window can own
 * through its own interfaces. Calls from the frame go through an adapter to the inner zvsettings
 * window; that window reads stored settings, devices and the frame back through a shared Kit. The
 * Kit lives as long as one of the adapters holds it. The host and command ports look up the frame
 * or room at the time of a call, so a frame or room that is gone yields 0, null or no action.
 * MakeSettingsWindows builds the set, and the functions at the end reach the inner windows through
 * the interfaces.
 */
#include "app/ui/meeting/assembly/settings_windows.h"

#include <utility>
#include <vector>

#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/adaptors/meeting/meeting_room_state_adaptor.h"
#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/ui/meeting/assembly/status_bar_panel.h"
#include "app/ui/meeting/frame/main_frame_ctrl.h"
#include "app/ui/meeting/statusbar/status_bar_ctrl.h"
#include "app/ui/meeting/statusbar/system_sound_port.h"
#include "app/ui/meeting/videowall/video_area_widget.h"
#include "app/ui/settings/adaptor_ports.h"
#include "app/ui/settings/desktop_services.h"
#include "app/ui/settings/local_system_set_window.h"
#include "app/ui/settings/remote_system_set_window.h"
#include "app/ui/settings/system_set_window.h"

namespace zvframe {

namespace {

// A tile of the video wall as the settings windows drive it.
class WallTile : public zvsettings::VideoTile {
 public:
  explicit WallTile(zvvideowall::ZVViewVideoItem* item) : item_(item) {}
  // A negative media id is dropped before the cast: -1 would otherwise reach the wall as
  // 18446744073709551615.
  void setUserVideo(uint64_t user, int64_t media) override {
    if (media >= 0) item_->setUserVideo(user, static_cast<uint64_t>(media));
  }
  void startVideo() override { item_->startVideo(); }
  void stopVideo() override { item_->stopVideo(); }
  void removeVideo() override { item_->removeVideo(); }
  int64_t mediaID() const override { return static_cast<int64_t>(item_->mediaID); }

 private:
  // Borrowed from the wall: deleting the wrapper leaves the item alone, so the wrapper must not be
  // used once the wall has dropped it.
  zvvideowall::ZVViewVideoItem* item_;
};

// The meeting window as the settings windows' host: its product type, the
// local user, the status bar and the video area.
class FrameSettingsHost : public zvsettings::SettingsHost {
 public:
  explicit FrameSettingsHost(FrameLinks links) : l_(std::move(links)) {}

  int32_t productType() override {
    DVNZVWndMainFrameCtrl* f = l_.Frame();
    return f ? f->productType() : 0;
  }
  // 0 covers both missing meeting data and a missing user manager.
  uint64_t localUserId() override {
    auto users = l_.data ? l_.data->userMgr() : nullptr;
    return users ? users->getLocalUserID() : 0;
  }
  void OnSetAudioParam(const zvmodels::AudioParamObj& param) override {
    if (DVNZVWndMainFrameCtrl* f = l_.Frame(); f && f->panels().viewCtrl_StatusBar)
      f->panels().viewCtrl_StatusBar->OnSetAudioParam(param);
  }
  // Unlike OnSetAudioParam, which works on whatever panel the frame holds, this needs the bar's
  // own controller. StatusBarOf gives null for a panel of another kind, and the reset is then
  // skipped.
  void resetVolumeSlider() override {
    DVNZVWndMainFrameCtrl* f = l_.Frame();
    if (auto* bar = f ? StatusBarOf(f->panels().viewCtrl_StatusBar.get()) : nullptr) bar->resetVolumeSlider();
  }
  // A level that cannot be read comes back as 0, so the caller cannot tell it from a real zero.
  double systemVolume() override { return sound_.systemVolume().value_or(0.0f); }
  double systemMicphone() override { return sound_.systemMicphone().value_or(0.0f); }
  // Clearing tiles_ first ends the life of the wrappers handed out before, by this call or by
  // getLocalVideoItem, so a caller must not keep them across calls. Null items are skipped: a wall
  // list of two items and a null gives two tiles.
  std::vector<zvsettings::VideoTile*> getLocalVideos() override {
    tiles_.clear();
    std::vector<zvsettings::VideoTile*> out;
    if (auto* wall = Wall()) {
      for (zvvideowall::ZVViewVideoItem* item : wall->getLocalVideos()) {
        if (!item) continue;
        // The vector holds pointers, so when it grows the wrappers themselves stay where they are
        // and the raw pointers already in `out` remain valid.
        tiles_.push_back(std::make_unique<WallTile>(item));
        out.push_back(tiles_.back().get());
      }
    }
    return out;
  }
  // Adds its wrapper to tiles_ without clearing, so a list from an earlier getLocalVideos stays
  // usable. The wrapper lives until the next getLocalVideos or the end of the host.
  zvsettings::VideoTile* getLocalVideoItem() override {
    auto* wall = Wall();
    zvvideowall::ZVViewVideoItem* item = wall ? wall->getLocalVideoItem() : nullptr;
    if (!item) return nullptr;
    tiles_.push_back(std::make_unique<WallTile>(item));
    return tiles_.back().get();
  }
  bool isSingleVideoFullScreen() override {
    DVNZVWndMainFrameCtrl* f = l_.Frame();
    return f && f->panels().viewCtrl_VideoArea && f->panels().viewCtrl_VideoArea->isSingleVideoFullScreen();
  }
  // Same rule as WallTile::setUserVideo: the wall takes unsigned ids, so a negative one is ignored
  // here.
  void updateVideoItem(uint64_t user, int64_t media) override {
    if (auto* wall = Wall(); wall && media >= 0) wall->updateVideoItem(user, static_cast<uint64_t>(media));
  }
  bool openSoundSettings() override { return zvsettings::OpenDesktopSoundSettings(); }

 private:
  // The frame's panel only gives a QWidget, so the cast finds out whether it is the real video
  // area. No frame, no panel or another kind of view all give null, which the callers above treat
  // as no wall.
  zvvideowall::DVNZVViewVideoAreaCtrl* Wall() {
    DVNZVWndMainFrameCtrl* f = l_.Frame();
    if (!f || !f->panels().viewCtrl_VideoArea) return nullptr;
    auto* area = dynamic_cast<zvvideowall::DVNZVViewVideoAreaWidget*>(f->panels().viewCtrl_VideoArea->view());
    return area ? &area->ctrl() : nullptr;
  }

  FrameLinks l_;
  zvmeeting::SystemSoundPort sound_;
  // The tiles handed out by the last calls; the settings use them at once.
  std::vector<std::unique_ptr<WallTile>> tiles_;
};

// The room's commands, through the room adaptor of the bound window.
class FrameRemoteCommands : public zvsettings::RemoteSettingsCommands {
 public:
  explicit FrameRemoteCommands(FrameLinks links) : l_(std::move(links)) {}
  // With no room bound the command is dropped; these calls return nothing, so the settings window
  // is not told.
  void AudioParamReq(uint64_t src, uint64_t dst) override {
    if (auto* room = l_.Room()) room->AudioParamReq(src, dst);
  }
  void VideoParamReq(uint64_t src, uint64_t dst) override {
    if (auto* room = l_.Room()) room->VideoParamReq(src, dst);
  }
  void SetAudioParam(uint64_t src, uint64_t dst, const zvmodels::AudioParamObj& param) override {
    if (auto* room = l_.Room()) room->SetAudioParam(src, dst, &param);
  }
  void SetVideoParam(uint64_t src, uint64_t dst, const zvmodels::VideoParamObj& param, bool enableQos) override {
    if (auto* room = l_.Room()) room->SetVideoParam(src, dst, &param, enableQos);
  }

 private:
  FrameLinks l_;
};

// What the three windows read the meeting through.
struct Kit {
  // Dereferences links.data, so the caller must have checked it. The host and the commands take
  // their own copies of the links; `post` may be empty, which LocalSetWindow tests for.
  explicit Kit(const FrameLinks& links)
      : store(*links.data), media(links.data), host(links), commands(links), post(links.post) {}
  zvsettings::AdaptorSettingsStore store;
  zvsettings::AdaptorSettingsMedia media;
  FrameSettingsHost host;
  FrameRemoteCommands commands;
  std::function<void(std::function<void()>)> post;
};

// A controller that has no window counts as not shown.
bool Shown(zvcontrols::ZVWindowController& window) { return window.window() && window.window()->isVisible(); }

// Two classes share the name DVNZVWndSystemSetCtrl: the unqualified base is the zvframe interface
// the frame owns, the zvsettings member is the window that does the work. The remote and local
// adapters follow the same pattern.
class SystemSetWindow : public DVNZVWndSystemSetCtrl {
 public:
  SystemSetWindow(std::shared_ptr<Kit> kit, platform::UserDefaults& defaults, zvadaptors::ConfDataContainerAdaptor& data)
      : kit_(std::move(kit)),
        window_(kit_->store, kit_->media, kit_->host, defaults, zvsettings::AppLanguageChoice(data),
                zvsettings::DesktopBootLauncher()) {}
  void showZVWindow() override { window_.showZVWindow(); }
  bool isVisible() override { return Shown(window_); }
  // The meeting's teardown: closed without undoing a tried camera.
  void close() override { window_.closeWindow(); }
  void languageChanged() override { window_.languageChanged(); }
  void initDefaultCarema() override { window_.initDefaultCarema(); }
  void initVideoDeviceParam() override { window_.initVideoDeviceParam(); }
  void initVideo() override { window_.initVideo(); }
  int32_t videoResolution() override { return window_.videoResolution(); }
  void remoteSystemSet(const zvmodels::VideoParamObj& param) override { window_.remoteSystemSet(param); }
  zvsettings::DVNZVWndSystemSetCtrl& window() { return window_; }

 private:
  // Must stay declared above window_: the constructor moves the Kit in here and then builds
  // window_ from kit_'s members. The reverse order on destruction lets the window go while the Kit
  // is still there.
  std::shared_ptr<Kit> kit_;
  zvsettings::DVNZVWndSystemSetCtrl window_;
};

class RemoteSetWindow : public DVNZVRemoteSystemSetCtrl {
 public:
  explicit RemoteSetWindow(std::shared_ptr<Kit> kit)
      : kit_(std::move(kit)), window_(kit_->commands, kit_->store, kit_->media, kit_->host) {}
  void showZVWindow() override { window_.showZVWindow(); }
  bool isVisible() override { return Shown(window_); }
  // Closing from the frame takes the same path as the window's cancel button, where the system
  // settings use closeWindow instead.
  void close() override { window_.onCancelBtn(); }
  void languageChanged() override { window_.languageChanged(); }
  void OnAudioParamRep(uint64_t src, uint64_t dst, const zvmodels::RemoteAudioParamObj& p) override {
    window_.OnAudioParamRep(src, dst, p);
  }
  void OnVideoParamRep(uint64_t src, uint64_t dst, const zvmodels::RemoteVideoParamObj& p) override {
    window_.OnVideoParamRep(src, dst, p);
  }
  // The interface's showZVWindow names no participant, so this extra entry passes the id on, after
  // the window has been shown.
  void showFor(uint64_t user) {
    window_.showZVWindow();
    window_.setDwDstUserID(user);
  }
  zvsettings::DVNZVRemoteSystemSetCtrl& window() { return window_; }

 private:
  std::shared_ptr<Kit> kit_;
  zvsettings::DVNZVRemoteSystemSetCtrl window_;
};

class LocalSetWindow : public DVNZVLocalSystemSetCtrl {
 public:
  // The initialisers and the body read kit_, since the parameter is null once moved from. Without
  // a `post` in the links, runDeviceWorkAway is not called and the audio part keeps its default
  // way of working.
  LocalSetWindow(std::shared_ptr<Kit> kit, platform::OneShotTimers& timers, platform::UserDefaults& defaults)
      : kit_(std::move(kit)), window_(kit_->store, kit_->media, kit_->host, timers, defaults) {
    // A default-device change re-lists and restarts the engine's devices,
    // up to seconds: away from the main thread.
    if (kit_->post) window_.audio().runDeviceWorkAway(kit_->post);
  }
  void showZVWindow() override { window_.showZVWindow(); }
  bool isVisible() override { return Shown(window_); }
  void close() override { window_.onCancelBtn(); }
  void languageChanged() override { window_.languageChanged(); }
  void removeSystemAudioListen() override { window_.removeSystemAudioListen(); }
  void remoteAudioSetWithParameter(const zvmodels::AudioParamObj& p) override {
    window_.remoteAudioSetWithParameter(p);
  }
  void remoteVideoSetWithParameter(const zvmodels::VideoParamObj& p) override {
    window_.remoteVideoSetWithParameter(p);
  }
  // The adapter's plain showZVWindow does not call initLocalSystemSet; ShowLocalSettings comes
  // through here to have it run before the window shows.
  void open() {
    window_.initLocalSystemSet();
    window_.showZVWindow();
  }
  zvsettings::DVNZVLocalSystemSetCtrl& window() { return window_; }

 private:
  std::shared_ptr<Kit> kit_;
  zvsettings::DVNZVLocalSystemSetCtrl window_;
};

}  // namespace

SettingsWindows MakeSettingsWindows(FrameLinks links, platform::OneShotTimers& timers,
                                    platform::UserDefaults& defaults) {
  SettingsWindows w;
  // Has to precede the Kit, which dereferences links.data. The caller gets all three windows or
  // three null pointers.
  if (!links.data) return w;
  // The adapters share this one Kit: it has four owners at the end of this function, three after
  // it returns, and is freed with the last window.
  auto kit = std::make_shared<Kit>(links);
  w.system = std::make_unique<SystemSetWindow>(kit, defaults, *links.data);
  w.remote = std::make_unique<RemoteSetWindow>(kit);
  w.local = std::make_unique<LocalSetWindow>(kit, timers, defaults);
  return w;
}

void ShowRemoteSettingsFor(DVNZVRemoteSystemSetCtrl* window, uint64_t user) {
  if (!window) return;
  // Another implementation of the interface has no showFor, so it is merely shown and `user` goes
  // unused.
  if (auto* own = dynamic_cast<RemoteSetWindow*>(window)) {
    own->showFor(user);
  } else {
    window->showZVWindow();
  }
}

void ShowLocalSettings(DVNZVLocalSystemSetCtrl* window) {
  if (!window) return;
  if (auto* own = dynamic_cast<LocalSetWindow*>(window)) {
    own->open();
  } else {
    window->showZVWindow();
  }
}

// A null `window` needs no test of its own, as dynamic_cast turns null into null. The result is
// borrowed and dies with the adapter; this holds for the two look-ups below as well.
zvsettings::DVNZVWndSystemSetCtrl* SystemSettingsOf(DVNZVWndSystemSetCtrl* window) {
  auto* own = dynamic_cast<SystemSetWindow*>(window);
  return own ? &own->window() : nullptr;
}
zvsettings::DVNZVRemoteSystemSetCtrl* RemoteSettingsOf(DVNZVRemoteSystemSetCtrl* window) {
  auto* own = dynamic_cast<RemoteSetWindow*>(window);
  return own ? &own->window() : nullptr;
}
zvsettings::DVNZVLocalSystemSetCtrl* LocalSettingsOf(DVNZVLocalSystemSetCtrl* window) {
  auto* own = dynamic_cast<LocalSetWindow*>(window);
  return own ? &own->window() : nullptr;
}

}  // namespace zvframe
