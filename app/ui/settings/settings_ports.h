// What the settings windows ask of the rest of the client, as small
// interfaces: the stored settings (SettingsStore), the meeting's devices and
// media (SettingsMedia), the meeting window around them (SettingsHost), a
// video tile (VideoTile) and the commands to another participant's client
// (RemoteSettingsCommands). adaptor_ports.h implements the first two over
// the core's adaptors; the meeting window implements the host and the
// commands; tests give their own.
//
// Threads: main thread only, every call, except the media's device calls
// and the host's system levels (marked).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/models/params/av_param_objs.h"
#include "app/models/params/config_objs.h"
#include "app/models/room/room_info_obj.h"

namespace zvsettings {

// The index that stands for the system's default audio device.
inline constexpr int32_t kDefaultAudioDevice = 255;
// The meeting window's product type of a room without video.
inline constexpr int32_t kProductAudioOnly = 2;

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual bool ReadAudioParam(zvmodels::AudioParamObj* param) = 0;
  virtual bool WriteAudioParam(const zvmodels::AudioParamObj& param) = 0;
  virtual void GetDefaultAudioParam(zvmodels::AudioParamObj* param) = 0;
  virtual bool ReadVideoParam(zvmodels::VideoParamObj* param, uint8_t mediaId) = 0;
  virtual bool WriteVideoParam(const zvmodels::VideoParamObj& param, uint8_t mediaId) = 0;
  virtual void GetDefaultVideoParam(zvmodels::VideoParamObj* param) = 0;
  // The room part of the client configuration.
  virtual zvmodels::RoomConfigObj ReadRoomConfig() = 0;
  virtual bool ReadSysParam(zvmodels::SysParamObj* param) = 0;
  virtual bool WriteSysParam(const zvmodels::SysParamObj& param) = 0;
};

class SettingsMedia {
 public:
  virtual ~SettingsMedia() = default;
  // Audio devices: names in index order; index 255 names the default.
  virtual std::vector<std::string> CaptureDeviceNames() = 0;
  virtual std::vector<std::string> PlaybackDeviceNames() = 0;
  virtual std::string CaptureDeviceName(int32_t index) = 0;
  virtual std::string PlaybackDeviceName(int32_t index) = 0;
  virtual void SetCapMute(bool mute) = 0;
  virtual void SetPlayMute(bool mute) = 0;
  // The engine's devices: re-list, and open or close a stream (on a device
  // already running on `index` a start changes nothing). These may take
  // long and are called from any thread (the audio panel's device thread).
  virtual void AudioDeviceChanged() = 0;
  virtual void StartCapture(int32_t index) = 0;
  virtual void StartPlay(int32_t index) = 0;
  virtual void StopCapture() = 0;
  virtual void StopPlay() = 0;
  virtual void ApplyAudioParam(const zvmodels::AudioParamObj& param) = 0;
  virtual void StartAudioPlayer() = 0;
  virtual void StartAudioCapture() = 0;

  // Cameras: names in index order, and each one's device id.
  virtual std::vector<std::string> CameraNames() = 0;
  virtual int64_t CameraDeviceId(int64_t index) = 0;
  // Whether the platform lists a capture device and the local user has a
  // video channel: without both no resolution is offered.
  virtual bool CanOfferResolutions() = 0;
  virtual void SetVideoDeviceParam(uint8_t camera) = 0;
  virtual void ModifyDeviceMap(int64_t deviceId) = 0;
  virtual void ModifyDefaultDevice(int64_t deviceId) = 0;
  virtual void ApplyVideoParam(const zvmodels::VideoParamObj& param) = 0;
  virtual bool GetSrvVideoParam(zvmodels::VideoParamObj* param) = 0;
  virtual bool GetCurrentRoomInfo(zvmodels::RoomInfoObj* info) = 0;
  // The local preview of camera `camera`: a render drawing its pictures
  // into `parent` (a memory platform::ui::ParentView's handle) and keeping
  // the camera capturing meanwhile. Answers a key for RemovePreviewRender,
  // 0 when there is no such preview.
  virtual uint64_t AddPreviewRender(int64_t camera, void* parent) { return 0; }
  // The render let go; no picture is drawn into its parent after this.
  virtual void RemovePreviewRender(uint64_t key) {}
  // The system's listeners of default-device and volume changes, which
  // post "ZVAudioInputDeviceChangeNotification" and its siblings.
  virtual void AddSystemAudioListen() {}
  virtual void RemoveSystemAudioListen() {}
};

// One video tile bound to a user's camera.
class VideoTile {
 public:
  virtual ~VideoTile() = default;
  virtual void setUserVideo(uint64_t userId, int64_t mediaId) = 0;
  virtual void startVideo() = 0;
  virtual void stopVideo() = 0;
  virtual void removeVideo() = 0;
  virtual int64_t mediaID() const = 0;
};

class SettingsHost {
 public:
  virtual ~SettingsHost() = default;
  virtual int32_t productType() = 0;
  virtual uint64_t localUserId() = 0;
  // The status bar.
  virtual void OnSetAudioParam(const zvmodels::AudioParamObj& param) = 0;
  virtual void resetVolumeSlider() = 0;
  // The system's output volume and microphone level, 0 to 1. Any thread:
  // the audio panel reads them on its device thread.
  virtual double systemVolume() = 0;
  virtual double systemMicphone() = 0;
  // The video area: the local user's tiles, its first local tile (none when
  // several videos per participant are allowed), the full-screen single
  // video.
  virtual std::vector<VideoTile*> getLocalVideos() = 0;
  virtual VideoTile* getLocalVideoItem() = 0;
  virtual bool isSingleVideoFullScreen() = 0;
  virtual void updateVideoItem(uint64_t userId, int64_t mediaId) = 0;
  // The desktop's sound settings; false when none could be started.
  virtual bool openSoundSettings() = 0;
};

class RemoteSettingsCommands {
 public:
  virtual ~RemoteSettingsCommands() = default;
  virtual void AudioParamReq(uint64_t src, uint64_t dst) = 0;
  virtual void VideoParamReq(uint64_t src, uint64_t dst) = 0;
  virtual void SetAudioParam(uint64_t src, uint64_t dst, const zvmodels::AudioParamObj& param) = 0;
  virtual void SetVideoParam(uint64_t src, uint64_t dst, const zvmodels::VideoParamObj& param, bool enableQos) = 0;
};

}  // namespace zvsettings
