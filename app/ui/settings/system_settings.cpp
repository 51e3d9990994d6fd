/*
 * Holds the choices of the general settings window and carries them between the store, the media
 * layer and the host. windowDidLoad() fills the languages, onBeforShowWindow() the cameras and
 * resolutions, and onAfterShowWindow() selects the stored values and starts the preview. A camera
 * choice takes effect at once, but select_camera_ keeps the camera in use before it, so onCancel()
 * can go back. saveSystemSet() writes the choices and moves select_camera_ on. Changes to the
 * shown state end in changed(), from which the window redraws itself.
 */
#include "app/ui/settings/system_settings.h"

#include <algorithm>
#include <limits>

#include "app/ui/settings/local_video_settings.h"
#include "app/ui/settings/video_tables.h"

namespace zvsettings {

namespace {

// Clamps instead of casting, as a plain cast would wrap: 300 becomes 255 here, not 44, and -1
// becomes 0.
uint8_t SystemMediaId(int64_t index) { return static_cast<uint8_t>(std::clamp<int64_t>(index, 0, 255)); }

}  // namespace

SystemSettings::SystemSettings(SettingsStore& store, SettingsMedia& media, SettingsHost& host, VideoTile& preview,
                               platform::UserDefaults& defaults, LanguageChoice languages, BootLauncher bootLauncher)
    : store_(store),
      media_(media),
      host_(host),
      preview_(preview),
      defaults_(defaults),
      lang_(std::move(languages)),
      boot_(std::move(bootLauncher)) {}

void SystemSettings::changed() {
  if (onChanged) onChanged();
}

void SystemSettings::windowDidLoad() {
  select_camera_ = 0;
  video_resolution_ = 0;
  initLan();
}

// Rebuilds the list from the table and selects the language in use, so an unsaved choice is lost;
// a caller that wants to keep it must select it again afterwards.
void SystemSettings::initLan() {
  languages_.clear();
  table_ = lang_.languages ? lang_.languages() : std::map<int64_t, zvcontrols::LanguageEntry>{};
  const std::string current = lang_.currentCode ? lang_.currentCode() : std::string();
  for (const auto& [id, entry] : table_) {
    // Tags are 32-bit, so ids outside that range cannot be offered; neither can entries without a
    // name.
    if (entry.lanInfoString.empty() || id < INT32_MIN || id > INT32_MAX) continue;
    const std::string title = lang_.text ? lang_.text(entry.lanInfoString) : entry.lanInfoString;
    languages_.entries.push_back({title, static_cast<int32_t>(id)});
    if (entry.lanCodeString == current) languages_.selected = static_cast<int32_t>(id);
  }
  changed();
}

void SystemSettings::onLanguageChoice(int32_t tag) {
  languages_.select(tag);
  changed();
}

void SystemSettings::onBeforShowWindow() {
  video_visible_ = host_.productType() != kProductAudioOnly;
  initVideo();
}

void SystemSettings::initVideo() {
  // Fills the lists once. Without a camera it returns with both still empty, so the next showing
  // of the window tries again.
  if (!cameras_.entries.empty() || !resolutions_.entries.empty()) return;
  const std::vector<std::string> names = media_.CameraNames();
  if (names.empty()) return;
  for (size_t i = 0; i < names.size(); ++i) cameras_.entries.push_back({names[i], static_cast<int32_t>(i)});
  if (media_.CanOfferResolutions()) {
    const zvmodels::RoomConfigObj room = store_.ReadRoomConfig();
    const int64_t width = static_cast<int64_t>(std::min<uint64_t>(room.dwVideoWidth, INT32_MAX));
    for (int32_t row : LocalResolutionRowsFor(width)) {
      // The tag is the row number in kLocalResolutions, which saveSystemSet() uses as an index.
      resolutions_.entries.push_back({kLocalResolutions[static_cast<size_t>(row)].title, row});
      ++video_resolution_;
    }
  } else {
    resolution_enabled_ = false;
    preview_visible_ = false;
  }
  changed();
}

void SystemSettings::onAfterShowWindow() {
  int64_t last = defaults_.IntegerForKey(kLastCameraIndexKey, 0);
  // A stored -1 means no camera was kept and is read as the first one.
  select_camera_ = last == -1 ? 0 : last;
  loadConfig();
  if (!cameras_.entries.empty()) {
    // Falls back to camera 0 when the stored one is not listed, for instance index 3 with two
    // cameras. The call also starts the preview.
    onCameraChange(cameras_.hasTag(static_cast<int32_t>(select_camera_)) ? static_cast<int32_t>(select_camera_) : 0);
  }
}

// The stored language wins if the menu offers it; otherwise the entry whose code matches the
// language in use is selected.
void SystemSettings::loadConfig() {
  zvmodels::SysParamObj sys;
  store_.ReadSysParam(&sys);
  if (languages_.hasTag(sys.wLanguage)) {
    languages_.selected = sys.wLanguage;
  } else {
    const std::string current = lang_.currentCode ? lang_.currentCode() : std::string();
    for (const auto& [id, entry] : table_) {
      if (entry.lanCodeString == current && languages_.hasTag(static_cast<int32_t>(id))) {
        languages_.selected = static_cast<int32_t>(id);
      }
    }
  }
  run_at_login_ = sys.bAutoRun != 0;
  loadVideoConfig();
  changed();
}

void SystemSettings::loadVideoConfig() {
  if (select_camera_ == -1) return;
  cameras_.select(static_cast<int32_t>(select_camera_));
  loadCameraConfig(select_camera_);
}

void SystemSettings::loadCameraConfig(int64_t camera) {
  zvmodels::VideoParamObj stored;
  store_.ReadVideoParam(&stored, SystemMediaId(camera));
  auto row = LocalRowWithin(stored.nWidth, stored.nHeigth);
  // A stored size that matches no offered row leaves the menu without a selection instead of
  // showing a wrong size.
  if (row && resolutions_.hasTag(*row)) {
    resolutions_.selected = *row;
  } else {
    resolutions_.selected.reset();
  }
}

// Tries a camera without saving it. The preview stops before the device map changes and starts
// again only after the new camera's parameters and the tiles are set. select_camera_ is left alone
// for onCancel().
void SystemSettings::onCameraChange(int32_t tag) {
  cameras_.select(tag);
  loadCameraConfig(tag);
  preview_.stopVideo();
  media_.ModifyDeviceMap(media_.CameraDeviceId(tag));
  media_.SetVideoDeviceParam(SystemMediaId(tag));
  const uint64_t me = host_.localUserId();
  preview_.setUserVideo(me, tag);
  for (VideoTile* tile : host_.getLocalVideos()) {
    if (tile != nullptr) tile->setUserVideo(me, tag);
  }
  if (host_.isSingleVideoFullScreen()) host_.updateVideoItem(me, tag);
  preview_.startVideo();
  changed();
}

void SystemSettings::onSoundSet() {
  if (!host_.openSoundSettings() && showMsg) showMsg("systemSetWnd_msg_NoSoundSettings");
}

bool SystemSettings::saveSystemSet() {
  zvmodels::SysParamObj sys;
  store_.ReadSysParam(&sys);
  if (languages_.selected) {
    auto it = table_.find(*languages_.selected);
    const std::string current = lang_.currentCode ? lang_.currentCode() : std::string();
    // An unchanged language is neither written nor announced, which spares the windows a needless
    // change of texts.
    if (it != table_.end() && !it->second.lanCodeString.empty() && it->second.lanCodeString != current) {
      sys.wLanguage = static_cast<uint16_t>(it->first);
      store_.WriteSysParam(sys);
      if (lang_.setCurrentCode) lang_.setCurrentCode(it->second.lanCodeString);
      // Runs after the store and the current code are updated, so listeners find the new language.
      // A listener that calls initLan() replaces table_, so the iterator must not be used after
      // this.
      if (lang_.post) lang_.post();
    }
  }
  // The box is kept only when the login entry followed it.
  const bool wanted = run_at_login_;
  // The login entry is touched only when the box differs from the stored flag. If the stored flag
  // is 0, the box is on and the launcher fails, the flag stays 0 and the box goes back to off.
  if (boot_ && (sys.bAutoRun != 0) != wanted) {
    std::string key;
    if (boot_(wanted, &key)) {
      sys.bAutoRun = wanted ? 1 : 0;
    } else {
      run_at_login_ = sys.bAutoRun != 0;
      if (showMsg && !key.empty()) showMsg(key);
    }
  }
  store_.WriteSysParam(sys);
  if (host_.productType() != kProductAudioOnly) {
    const int32_t camera = cameras_.entries.empty() ? 0 : cameras_.selected.value_or(0);
    // The chosen camera's own stored parameters are the base of what is
    // applied to it; another camera's would carry over its encoder, input
    // and flags.
    zvmodels::VideoParamObj param;
    store_.ReadVideoParam(&param, SystemMediaId(camera));
    param.nCapDevIndex = camera;
    param.bDefCamera = 1;
    // Makes this the camera that a later onCancel() returns to.
    setDefaultCameraID(camera);
    param.bAutoAdjust = 1;
    // Without a selected resolution, row 0 of the table is applied.
    const int32_t row = resolutions_.selected.value_or(0);
    param.nWidth = kLocalResolutions[static_cast<size_t>(row)].width;
    param.nHeigth = kLocalResolutions[static_cast<size_t>(row)].height;
    // If the table has no rate for this size and frame rate, the stored bit rate stays.
    if (auto rate = BitrateFor(param.nWidth, param.nHeigth, param.nFrameRate)) param.nBitrate = *rate;
    zvmodels::VideoParamObj before;
    // Read before the new parameters are applied, to compare old and new size. Going from 640 by
    // 360 to 1280 by 720 restarts the preview; the same size leaves it running.
    const bool read = store_.ReadVideoParam(&before, SystemMediaId(camera));
    const bool sizeChanged = !read || before.nWidth != param.nWidth || before.nHeigth != param.nHeigth;
    media_.ModifyDeviceMap(media_.CameraDeviceId(camera));
    media_.ApplyVideoParam(param);
    if (sizeChanged) {
      preview_.stopVideo();
      preview_.startVideo();
    }
  }
  changed();
  return true;
}

void SystemSettings::onCancel() {
  preview_.removeVideo();
  VideoTile* tile = host_.getLocalVideoItem();
  // If the local tile already shows the kept camera there is nothing to undo. With camera 0 kept
  // and 1 tried, the code below switches the devices and the tile back to 0.
  if (tile != nullptr && tile->mediaID() == select_camera_) return;
  if (tile != nullptr) tile->stopVideo();
  media_.ModifyDeviceMap(media_.CameraDeviceId(select_camera_));
  media_.SetVideoDeviceParam(SystemMediaId(select_camera_));
  initVideoDeviceParam();
  if (tile != nullptr) {
    tile->setUserVideo(host_.localUserId(), select_camera_);
    tile->startVideo();
  }
}

// Also sets select_camera_, so onCancel() has a camera to return to before the window was first
// shown.
void SystemSettings::initDefaultCarema() {
  select_camera_ = defaults_.IntegerForKey(kLastCameraIndexKey, 0);
  media_.ModifyDefaultDevice(media_.CameraDeviceId(select_camera_));
}

void SystemSettings::initVideoDeviceParam() {
  const size_t count = media_.CameraNames().size();
  for (size_t i = 0; i < count; ++i) media_.SetVideoDeviceParam(SystemMediaId(media_.CameraDeviceId(static_cast<int64_t>(i))));
}

int64_t SystemSettings::getDefaultCameraID() { return defaults_.IntegerForKey(kLastCameraIndexKey, 0); }

// Changes the value in memory and the stored one together, so a cancel and the next showing of the
// window agree on the camera.
void SystemSettings::setDefaultCameraID(int64_t index) {
  select_camera_ = index;
  StoreLastCameraIndex(defaults_, index);
}

void SystemSettings::remoteSystemSet(const zvmodels::VideoParamObj& param) {
  // Works on a copy because ForceCustomMode() edits the parameters and the caller's are const.
  zvmodels::VideoParamObj p = param;
  // A change not marked as the default still switches the tile and the device, but leaves the
  // stored camera index alone.
  if (p.bDefCamera != 0) setDefaultCameraID(p.nCapDevIndex);
  ForceCustomMode(&p);
  if (VideoTile* tile = host_.getLocalVideoItem()) tile->setUserVideo(host_.localUserId(), p.nCapDevIndex);
  media_.ModifyDeviceMap(media_.CameraDeviceId(p.nCapDevIndex));
  media_.ApplyVideoParam(p);
}

}  // namespace zvsettings
