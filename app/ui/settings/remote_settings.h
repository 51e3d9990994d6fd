// The rules of the remote settings window: a chair looks at and changes
// another participant's audio and video settings. Choosing a participant
// asks that participant's client for its settings; the answers fill the
// panels; edits go into the answers; Apply sends the audio settings and the
// shown camera's video settings back as set commands. Nothing local changes.
//
//   RemoteSettings remote(commands, store, media, host);
//   remote.setDwDstUserID(bob);                 // asks bob's client
//   remote.OnAudioParamRep(bob, me, audio);     // from the meeting window
//   remote.onApplyBtn();                        // SetAudioParam, SetVideoParam
//
// An answer whose sender is not the participant asked (a late answer to an
// earlier request) is dropped, so Apply never sends one participant's
// settings to another. An answer is cut to six cameras.
//
// Borrows everything it is given. Main thread only.
#pragma once

#include <functional>
#include <optional>

#include "app/models/params/remote_param_objs.h"
#include "app/ui/settings/local_audio_settings.h"
#include "app/ui/settings/popup_entries.h"
#include "app/ui/settings/settings_ports.h"

namespace zvsettings {

inline constexpr size_t kMaxRemoteCameras = 6;

class RemoteSettings {
 public:
  RemoteSettings(RemoteSettingsCommands& commands, SettingsStore& store, SettingsMedia& media, SettingsHost& host);
  RemoteSettings(const RemoteSettings&) = delete;
  RemoteSettings& operator=(const RemoteSettings&) = delete;

  std::function<void()> onChanged;

  void windowDidLoad();
  void setDwDstUserID(uint64_t user);
  uint64_t dwDstUserID() const { return dst_; }
  void OnAudioParamRep(uint64_t src, uint64_t dst, const zvmodels::RemoteAudioParamObj& param);
  void OnVideoParamRep(uint64_t src, uint64_t dst, const zvmodels::RemoteVideoParamObj& param);

  // What the panels show.
  bool hasAudio() const { return audio_.has_value(); }
  bool videoTabVisible() const { return host_.productType() != kProductAudioOnly; }
  const Popup& microphones() const { return mic_; }
  const Popup& speakers() const { return speaker_; }
  const Popup& codecs() const { return codec_; }
  const Popup& cameras() const { return cameras_; }
  const Popup& resolutions() const { return resolutions_; }
  const Popup& inputs() const { return inputs_; }
  const Popup& encoders() const { return encoders_; }
  bool videoControlsEnabled() const { return video_ && !video_->lsVideoParam.empty(); }
  bool defaultCameraBoxVisible() const { return multi_video_; }
  std::optional<int32_t> selectedMode() const { return select_mode_; }
  bool customVisible() const { return select_mode_ == 3; }
  int32_t frameSliderValue() const { return frame_slider_; }
  int32_t frameSliderMax() const { return video_ ? video_->nMaxFrameRate : 0; }
  int32_t bitRateSliderValue() const { return bitrate_slider_; }
  int32_t bitRateSliderMax() const { return video_ ? video_->nMaxBitrate : 0; }
  int64_t selectCameraId() const { return camera_; }
  bool lockOn() const { return lock_on_; }
  // The audio answer being edited (none before it arrived).
  const zvmodels::RemoteAudioParamObj* remoteAudioParam() const { return audio_ ? &*audio_ : nullptr; }
  const zvmodels::RemoteVideoParamObj* remoteVideoParam() const { return video_ ? &*video_ : nullptr; }
  // The shown camera's parameters (none without a camera).
  const zvmodels::VideoParamObj* shownCamera() const;
  // Whether the answers hold an edit not yet sent: what the participant's
  // client answered, or what Apply last sent, is in force there.
  bool edited() const;

  // Audio edits.
  void onCapAudioDeviceChange(int32_t tag);
  void onAudioPlayDeviceChange(int32_t tag);
  void onAudioCodeChange(int32_t tag);
  void onVolumeChange(int32_t value);
  void onMicroVolumeChange(int32_t value);
  void setSwitch(AudioSwitch which, bool on);
  bool switchOn(AudioSwitch which) const;
  void onAudioResetBtn();
  // Video edits.
  void onCapVideoDeviceChange(int32_t tag);
  void onResolutionChange(int32_t tag);
  void onEncoderChange(int32_t tag);
  void onCapVideoInputChange(int32_t tag);
  void onFrameRateChange(int32_t value);
  void onVideoBitRateChange(int32_t kbps);
  void onSetDefaultCameraBtn(bool on);
  void onLockVideoBitrateBtn(bool on);
  void onShowSystemTimeBtn(bool on);
  void onVSlipBtn(bool on);
  void onDenoiseBtn(bool on);
  void onVideoModeBtn(int32_t mode);
  void onVideoResetBtn();
  void onApplyBtn();

 private:
  void resetParam();
  void initAudio();
  void initVideo();
  void changeVideoSetForSelectCameraId(int64_t position);
  zvmodels::VideoParamObj* shown();
  void autoLockVideoBitrate();
  void changed();

  RemoteSettingsCommands& commands_;
  SettingsStore& store_;
  SettingsMedia& media_;
  SettingsHost& host_;
  uint64_t dst_ = 0;
  uint64_t local_ = 0;
  int64_t camera_ = 0;
  bool multi_video_ = false;
  zvmodels::RoomInfoObj room_;
  std::optional<zvmodels::RemoteAudioParamObj> audio_;
  std::optional<zvmodels::RemoteAudioParamObj> default_audio_;
  std::optional<zvmodels::RemoteVideoParamObj> video_;
  std::optional<zvmodels::RemoteVideoParamObj> default_video_;
  // The answers as they arrived, with every camera Apply sent since.
  std::optional<zvmodels::RemoteAudioParamObj> sent_audio_;
  std::optional<zvmodels::RemoteVideoParamObj> sent_video_;
  Popup mic_, speaker_, codec_, cameras_, resolutions_, inputs_, encoders_;
  std::optional<int32_t> select_mode_;
  int32_t frame_slider_ = 1;
  int32_t bitrate_slider_ = 0;
  bool lock_on_ = false;
};

}  // namespace zvsettings
