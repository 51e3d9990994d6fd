// The video panel of the local settings window: the camera the participant
// sends, its size, frame rate and bit rate, the video mode with its presets,
// the bit-rate lock, and a preview tile of the chosen camera. Apply stores
// the parameters, makes the camera the default one and remembers it under
// "LastCameraIndex"; closing the window puts the local tile back on that
// camera.
//
//   LocalVideoSettings video(store, media, host, preview, defaults);
//   video.open();                 // always opens in the custom mode
//   video.onVideoModeBtn(kModeFluency);
//   video.apply();
//
// Borrows everything it is given (all outlive it). Main thread only.
#pragma once

#include <functional>
#include <optional>

#include "app/ui/settings/popup_entries.h"
#include "app/ui/settings/settings_ports.h"
#include "platform/user_defaults.h"

namespace zvsettings {

inline constexpr char kLastCameraIndexKey[] = "LastCameraIndex";

// "LastCameraIndex" read against a list of `cameraCount` cameras: a value
// outside the list (or no camera at all) is stored back as 0.
int64_t ReadLastCameraIndex(platform::UserDefaults& defaults, int64_t cameraCount);
void StoreLastCameraIndex(platform::UserDefaults& defaults, int64_t index);

class LocalVideoSettings {
 public:
  LocalVideoSettings(SettingsStore& store, SettingsMedia& media, SettingsHost& host, VideoTile& preview,
                     platform::UserDefaults& defaults);
  LocalVideoSettings(const LocalVideoSettings&) = delete;
  LocalVideoSettings& operator=(const LocalVideoSettings&) = delete;

  std::function<void()> onChanged;

  // Opening (not in a room without video).
  void open();
  void initVideo();
  void initVideoDeviceParam();

  const Popup& cameras() const { return cameras_; }
  const Popup& resolutions() const { return resolutions_; }
  bool resolutionEnabled() const { return resolution_enabled_; }
  bool previewVisible() const { return preview_visible_; }
  bool controlsEnabled() const { return !cameras_.entries.empty(); }
  std::optional<int32_t> selectedMode() const { return select_mode_; }
  bool customVisible() const { return param_.videoModal == kCustomMode; }
  int32_t frameSliderValue() const { return frame_slider_; }
  int32_t frameSliderMax() const { return frame_max_; }
  int32_t bitRateSliderValue() const { return bitrate_slider_; }  // kbit/s
  int32_t bitRateSliderMax() const { return bitrate_max_; }
  bool lockOn() const { return lock_on_; }
  const zvmodels::VideoParamObj& videoParam() const { return param_; }
  // Whether the edits differ from what was last opened or applied (an edit
  // taken back, or a camera chosen and given up again, counts as none).
  bool edited() const { return param_ != applied_; }

  int64_t lastSelectCameraID();
  void setLastSelectCameraID(int64_t index) { StoreLastCameraIndex(defaults_, index); }

  void onCapVideoDeviceChange(int32_t tag);
  void onResolutionChange(int32_t tag);
  void onFrameRateChange(int32_t value);
  void onVideoBitRateChange(int32_t kbps);
  void onLockVideoBitRateBtn(bool on);
  void onVideoModeBtn(int32_t mode);
  void onVideoResetBtn();
  // Apply's video half.
  void apply();
  // The window's close button: the preview let go, the local tile back on
  // the remembered camera.
  void updateMainFrameCtrlLocalVideo();
  // Confirm: the preview let go.
  void removePreview() { preview_.removeVideo(); }
  // The remembered camera made the default device (single-video rooms).
  void initDefaultCarema();

 private:
  static constexpr int32_t kCustomMode = 3;
  void addVideoSetItems();
  void setVideoUI();
  void refreshVideoUI();
  void changeVideoSetForSelectCamera();
  void setFrameAndBitrateForMode(int32_t mode);
  void autoLockVideoBitrate();
  void readParam(int64_t camera);
  void changed();

  SettingsStore& store_;
  SettingsMedia& media_;
  SettingsHost& host_;
  VideoTile& preview_;
  platform::UserDefaults& defaults_;
  zvmodels::VideoParamObj param_;
  // The parameters as opened or last applied.
  zvmodels::VideoParamObj applied_;
  Popup cameras_;
  Popup resolutions_;
  bool resolution_enabled_ = true;
  bool preview_visible_ = true;
  std::optional<int32_t> select_mode_;
  int32_t frame_slider_ = 0;
  int32_t frame_max_ = 30;
  int32_t bitrate_slider_ = 0;
  int32_t bitrate_max_ = 2048;
  bool lock_on_ = false;
};

}  // namespace zvsettings
