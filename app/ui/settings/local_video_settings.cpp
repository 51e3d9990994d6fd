/*
 * Keeps the edited parameters of one camera in param_ and mirrors them into menus, sliders and the
 * lock flag for the window to read. open loads the remembered camera's stored parameters, then
 * initVideo fills the menus and binds the preview. The edit handlers change param_ and the
 * mirrored values in memory, and apply hands param_ to media_. applied_ is the copy edited()
 * compares with, so it has to be renewed whenever param_ is loaded afresh or applied.
 */
#include "app/ui/settings/local_video_settings.h"

#include <algorithm>
#include <limits>

#include "app/ui/settings/video_tables.h"

namespace zvsettings {

int64_t ReadLastCameraIndex(platform::UserDefaults& defaults, int64_t cameraCount) {
  const int64_t value = defaults.IntegerForKey(kLastCameraIndexKey, 0);
  // Reading can also write: with 2 cameras a stored 2 fails the last test, so 0 is stored and
  // returned, and the next read finds a valid index.
  if (cameraCount <= 0 || value < 0 || value >= cameraCount) {
    StoreLastCameraIndex(defaults, 0);
    return 0;
  }
  return value;
}

void StoreLastCameraIndex(platform::UserDefaults& defaults, int64_t index) {
  defaults.SetInteger(kLastCameraIndexKey, index);
  defaults.Synchronize();
}

namespace {

// Saturates instead of wrapping, so a room limit of 3,000,000,000 becomes 2,147,483,647 and not a
// negative slider maximum.
int32_t ClampToInt(uint64_t value) {
  return static_cast<int32_t>(std::min<uint64_t>(value, std::numeric_limits<int32_t>::max()));
}

// Media ids are bytes; an index outside one never names a stored camera.
uint8_t MediaId(int64_t index) { return static_cast<uint8_t>(std::clamp<int64_t>(index, 0, 255)); }

}  // namespace

LocalVideoSettings::LocalVideoSettings(SettingsStore& store, SettingsMedia& media, SettingsHost& host,
                                       VideoTile& preview, platform::UserDefaults& defaults)
    : store_(store), media_(media), host_(host), preview_(preview), defaults_(defaults) {}

void LocalVideoSettings::changed() {
  // Calling an empty std::function throws, so an owner that sets no callback needs this test.
  if (onChanged) onChanged();
}

int64_t LocalVideoSettings::lastSelectCameraID() {
  return ReadLastCameraIndex(defaults_, static_cast<int64_t>(media_.CameraNames().size()));
}

void LocalVideoSettings::initVideoDeviceParam() {
  const size_t count = media_.CameraNames().size();
  for (size_t i = 0; i < count; ++i) {
    media_.SetVideoDeviceParam(MediaId(media_.CameraDeviceId(static_cast<int64_t>(i))));
  }
}

void LocalVideoSettings::readParam(int64_t camera) {
  // Starts from a fresh object, so unapplied edits of the camera shown before don't carry over to
  // the next one.
  param_ = zvmodels::VideoParamObj{};
  store_.ReadVideoParam(&param_, MediaId(camera));
  ForceCustomMode(&param_);
}

void LocalVideoSettings::open() {
  initVideoDeviceParam();
  readParam(lastSelectCameraID());
  // Taken after readParam has forced the custom mode, so that forced value does not count as an
  // edit.
  applied_ = param_;
  initVideo();
}

void LocalVideoSettings::initVideo() {
  // The menus must be filled before setVideoUI runs, because Popup::select drops a tag that has no
  // entry yet.
  addVideoSetItems();
  initVideoDeviceParam();
  setVideoUI();
  changed();
}

void LocalVideoSettings::addVideoSetItems() {
  cameras_.clear();
  resolutions_.clear();
  const std::vector<std::string> names = media_.CameraNames();
  if (names.empty()) {
    // Nothing to choose a size for and nothing to preview: an empty menu
    // that looks ready and a black tile would only suggest otherwise.
    resolution_enabled_ = false;
    preview_visible_ = false;
    return;
  }
  for (size_t i = 0; i < names.size(); ++i) cameras_.entries.push_back({names[i], static_cast<int32_t>(i)});
  // The cameras stay listed here, so setVideoUI still runs, but with no size selected the mode
  // presets have no row to work from.
  if (!media_.CanOfferResolutions()) {
    resolution_enabled_ = false;
    preview_visible_ = false;
    return;
  }
  resolution_enabled_ = true;
  preview_visible_ = true;
  const zvmodels::RoomConfigObj room = store_.ReadRoomConfig();
  // The tag is the row in kLocalResolutions, not the place in the menu: if rows 2 and 3 are
  // offered, the first entry has tag 2. Handlers index the table with it directly.
  for (int32_t row : LocalResolutionRowsFor(ClampToInt(room.dwVideoWidth))) {
    resolutions_.entries.push_back({kLocalResolutions[static_cast<size_t>(row)].title, row});
  }
  // A fallback choice; changeVideoSetForSelectCamera replaces it when the camera's size matches an
  // offered row.
  if (!resolutions_.entries.empty()) resolutions_.selected = resolutions_.entries.front().tag;
  frame_max_ = ClampToInt(room.dwVideoFrameRate);
  bitrate_max_ = ClampToInt(room.dwVideoBitrate);
}

void LocalVideoSettings::setVideoUI() {
  if (cameras_.entries.empty()) return;
  cameras_.select(static_cast<int32_t>(lastSelectCameraID()));
  refreshVideoUI();
}

void LocalVideoSettings::refreshVideoUI() {
  changeVideoSetForSelectCamera();
  // PreviewTileView keeps a render it already has when the camera id is unchanged, so stopping
  // first is what makes startVideo take a new one on the remapped device.
  preview_.stopVideo();
  media_.ModifyDeviceMap(media_.CameraDeviceId(param_.nCapDevIndex));
  media_.SetVideoDeviceParam(MediaId(param_.nCapDevIndex));
  const uint64_t me = host_.localUserId();
  preview_.setUserVideo(me, param_.nCapDevIndex);
  // The participant's own tiles follow the choice at once, before Apply;
  // updateMainFrameCtrlLocalVideo puts the local tile back on the remembered camera.
  for (VideoTile* tile : host_.getLocalVideos()) {
    if (tile != nullptr) tile->setUserVideo(me, param_.nCapDevIndex);
  }
  if (host_.isSingleVideoFullScreen()) host_.updateVideoItem(me, param_.nCapDevIndex);
  preview_.startVideo();
}

void LocalVideoSettings::changeVideoSetForSelectCamera() {
  if (auto row = LocalRowWithin(param_.nWidth, param_.nHeigth); row && resolutions_.hasTag(*row)) {
    resolutions_.selected = *row;
  }
  if (param_.videoModal >= kModeBalanced && param_.videoModal <= kModeCustom) select_mode_ = param_.videoModal;
  frame_slider_ = param_.nFrameRate;
  // param_ holds bit/s and the slider kbit/s: 1,500,000 shows as 1500, and a remainder below 1000
  // is dropped.
  bitrate_slider_ = param_.nBitrate / 1000;
  lock_on_ = param_.nEncoderMode == kEncoderModeLocked;
}

void LocalVideoSettings::onCapVideoDeviceChange(int32_t tag) {
  // Choosing the current camera again must not reach readParam, which would throw its unapplied
  // edits away.
  if (tag == param_.nCapDevIndex) return;
  readParam(tag);
  cameras_.select(tag);
  refreshVideoUI();
  changed();
}

void LocalVideoSettings::onResolutionChange(int32_t tag) {
  if (tag < 0 || static_cast<size_t>(tag) >= kLocalResolutions.size()) return;
  resolutions_.select(tag);
  param_.nWidth = kLocalResolutions[static_cast<size_t>(tag)].width;
  param_.nHeigth = kLocalResolutions[static_cast<size_t>(tag)].height;
  // The new size has to be in param_ first, since the bit rate is worked out from it. A preset
  // mode then overrides both values, so onChanged fires once before the preset and once after.
  onFrameRateChange(frame_slider_);
  if (select_mode_ && *select_mode_ != kCustomMode) setFrameAndBitrateForMode(*select_mode_);
  changed();
}

void LocalVideoSettings::onFrameRateChange(int32_t value) {
  frame_slider_ = value;
  param_.nFrameRate = value;
  // A size the formula refuses keeps the bit rate it had.
  if (auto rate = BitrateFor(param_.nWidth, param_.nHeigth, value)) param_.nBitrate = *rate;
  bitrate_slider_ = static_cast<int32_t>(param_.nBitrate / 1000.0);
  autoLockVideoBitrate();
  changed();
}

void LocalVideoSettings::onVideoBitRateChange(int32_t kbps) {
  bitrate_slider_ = kbps;
  // Multiplies in 64 bits: 3,000,000 kbit/s would overflow an int32_t and is held at INT32_MAX,
  // while a negative value becomes 0.
  param_.nBitrate = static_cast<int32_t>(std::clamp<int64_t>(int64_t{kbps} * 1000, 0, INT32_MAX));
  autoLockVideoBitrate();
  changed();
}

// Runs on each frame-rate or bit-rate change, so a lock set by hand through onLockVideoBitRateBtn
// lasts only until the next such change.
void LocalVideoSettings::autoLockVideoBitrate() {
  lock_on_ = param_.nBitrate >= kLockedBitrate;
  param_.nEncoderMode = lock_on_ ? kEncoderModeLocked : kEncoderModeFree;
}

void LocalVideoSettings::onLockVideoBitRateBtn(bool on) {
  lock_on_ = on;
  param_.nEncoderMode = on ? kEncoderModeLocked : kEncoderModeFree;
  changed();
}

void LocalVideoSettings::onVideoModeBtn(int32_t mode) {
  if (mode < kModeBalanced || mode > kCustomMode) return;
  if (select_mode_ && *select_mode_ == mode) return;
  select_mode_ = mode;
  if (mode != kCustomMode) setFrameAndBitrateForMode(mode);
  param_.videoModal = mode;
  changed();
}

void LocalVideoSettings::setFrameAndBitrateForMode(int32_t mode) {
  // Without a selected size there is no preset row: the values stay.
  if (!resolutions_.selected) return;
  // No range check is needed: a selected tag comes from an entry, and the entries are tagged with
  // rows of this table.
  const ResolutionRow& row = kLocalResolutions[static_cast<size_t>(*resolutions_.selected)];
  if (auto preset = PresetFor(row.width, row.height, mode)) {
    param_.nFrameRate = preset->frameRate;
    param_.nBitrate = preset->bitrate;
  }
}

void LocalVideoSettings::onVideoResetBtn() {
  zvmodels::RoomInfoObj room;
  zvmodels::VideoParamObj server;
  // The server's values count only if the room is known, its flag is set and the server has
  // parameters; otherwise the store's defaults are used. The server's rate is scaled by 1000, so
  // 800 becomes 800,000 bit/s. applied_ stays as it was, so a reset can still show as an edit.
  if (media_.GetCurrentRoomInfo(&room) && room.bUserSrvAVSetting != 0 && media_.GetSrvVideoParam(&server)) {
    param_ = server;
    param_.nFrameRate = 15;
    param_.nBitrate = static_cast<int32_t>(std::clamp<int64_t>(int64_t{server.nBitrate} * 1000, 0, INT32_MAX));
  } else {
    store_.GetDefaultVideoParam(&param_);
  }
  param_.videoModal = kCustomMode;
  ApplyBitrateLock(&param_);
  initVideo();
}

void LocalVideoSettings::apply() {
  const size_t count = media_.CameraNames().size();
  if (count == 0) return;
  // Clears the default mark on each stored camera first, leaving param_ to carry the mark alone.
  for (size_t i = 0; i < count; ++i) {
    zvmodels::VideoParamObj stored;
    store_.ReadVideoParam(&stored, MediaId(static_cast<int64_t>(i)));
    stored.bDefCamera = 0;
    store_.WriteVideoParam(stored, MediaId(static_cast<int64_t>(i)));
  }
  param_.bDefCamera = 1;
  // Must come before initDefaultCarema, which reads the remembered index back.
  setLastSelectCameraID(param_.nCapDevIndex);
  param_.bAutoAdjust = 1;
  zvmodels::VideoParamObj before;
  // The loop above changed nothing but the default mark, so this still yields the size stored
  // before Apply. A failed read counts as a changed size.
  const bool read = store_.ReadVideoParam(&before, MediaId(param_.nCapDevIndex));
  const bool sizeChanged = !read || before.nWidth != param_.nWidth || before.nHeigth != param_.nHeigth;
  media_.ModifyDeviceMap(media_.CameraDeviceId(param_.nCapDevIndex));
  media_.ApplyVideoParam(param_);
  // Copied after the two flags above are set, so they don't show up as edits afterwards.
  applied_ = param_;
  initDefaultCarema();
  if (sizeChanged) {
    preview_.stopVideo();
    preview_.startVideo();
  }
}

void LocalVideoSettings::initDefaultCarema() {
  if (store_.ReadRoomConfig().bEnableMultiVideo != 0) return;
  media_.ModifyDefaultDevice(media_.CameraDeviceId(lastSelectCameraID()));
}

void LocalVideoSettings::updateMainFrameCtrlLocalVideo() {
  if (host_.productType() == kProductAudioOnly) return;
  preview_.removeVideo();
  const int64_t last = lastSelectCameraID();
  VideoTile* tile = host_.getLocalVideoItem();
  // The preview is already let go by now; a tile that shows the remembered camera keeps running
  // without a restart.
  if (tile != nullptr && tile->mediaID() == last) return;
  if (tile != nullptr) tile->stopVideo();
  media_.ModifyDeviceMap(media_.CameraDeviceId(last));
  media_.SetVideoDeviceParam(MediaId(last));
  initVideoDeviceParam();
  if (tile != nullptr) {
    tile->setUserVideo(host_.localUserId(), last);
    tile->startVideo();
  }
}

}  // namespace zvsettings
