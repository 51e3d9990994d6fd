// The settings windows' interfaces (settings_ports.h) over the client's
// adaptors: the stored settings through the configuration adaptor, the
// devices through the audio and camera adaptors and the meeting data, the
// system's device listeners through SystemSound, and the remote commands
// through the meeting room's state adaptor.
//
//   AdaptorSettingsStore store(*data);
//   AdaptorSettingsMedia media(data);
//   AdaptorRemoteCommands commands(meetingRoomActionAdaptor);
//
// Each device adaptor is made afresh per call, so a device the meeting
// replaced is never used. Borrows the meeting data (it outlives these).
// Main thread only, except the audio device calls settings_ports.h marks.
#pragma once

#include "app/adaptors/container/conf_data_container_adaptor.h"
#include <map>
#include <memory>

#include "app/adaptors/media/audio_device_adaptor.h"
#include "app/adaptors/media/video_device_adaptor.h"
#include "app/adaptors/media/video_render_manager_adaptor.h"
#include "app/adaptors/meeting/meeting_room_state_adaptor.h"
#include "app/ui/settings/settings_ports.h"

namespace zvsettings {

class AdaptorSettingsStore : public SettingsStore {
 public:
  explicit AdaptorSettingsStore(zvadaptors::ConfDataContainerAdaptor& data) : data_(data) {}
  bool ReadAudioParam(zvmodels::AudioParamObj* param) override;
  bool WriteAudioParam(const zvmodels::AudioParamObj& param) override;
  void GetDefaultAudioParam(zvmodels::AudioParamObj* param) override;
  bool ReadVideoParam(zvmodels::VideoParamObj* param, uint8_t mediaId) override;
  bool WriteVideoParam(const zvmodels::VideoParamObj& param, uint8_t mediaId) override;
  void GetDefaultVideoParam(zvmodels::VideoParamObj* param) override;
  zvmodels::RoomConfigObj ReadRoomConfig() override;
  bool ReadSysParam(zvmodels::SysParamObj* param) override;
  bool WriteSysParam(const zvmodels::SysParamObj& param) override;

 private:
  zvadaptors::ConfDataContainerAdaptor& data_;
};

// Without meeting data (tests of the device path) the media calls of the
// meeting data do nothing and report nothing. The lookups find the audio
// device and the camera list (default: the meeting's); previews go to the
// meeting's local preview managers (a test may give its own).
class AdaptorSettingsMedia : public SettingsMedia {
 public:
  using PreviewFactory = std::function<std::unique_ptr<zvadaptors::VideoRenderManagerAdaptor>(int64_t camera)>;
  explicit AdaptorSettingsMedia(zvadaptors::ConfDataContainerAdaptor* data,
                                zvadaptors::AudioDeviceAdaptor::Lookup audio = {},
                                zvadaptors::VideoDeviceAdaptor::Lookup camera = {}, PreviewFactory previews = {})
      : data_(data), audio_(std::move(audio)), camera_(std::move(camera)), previews_(std::move(previews)) {}
  ~AdaptorSettingsMedia() override;
  std::vector<std::string> CaptureDeviceNames() override;
  std::vector<std::string> PlaybackDeviceNames() override;
  std::string CaptureDeviceName(int32_t index) override;
  std::string PlaybackDeviceName(int32_t index) override;
  void SetCapMute(bool mute) override;
  void SetPlayMute(bool mute) override;
  void AudioDeviceChanged() override;
  void StartCapture(int32_t index) override;
  void StartPlay(int32_t index) override;
  void StopCapture() override;
  void StopPlay() override;
  void ApplyAudioParam(const zvmodels::AudioParamObj& param) override {
    if (data_) data_->applyAudioParam(&param);
  }
  void StartAudioPlayer() override {
    if (data_) data_->startAudioPlayer();
  }
  void StartAudioCapture() override {
    if (data_) data_->startAudioCapture();
  }
  std::vector<std::string> CameraNames() override;
  int64_t CameraDeviceId(int64_t index) override;
  bool CanOfferResolutions() override;
  void SetVideoDeviceParam(uint8_t camera) override {
    if (data_) data_->setVideoDeviceParam(camera);
  }
  void ModifyDeviceMap(int64_t deviceId) override {
    if (data_) data_->modifyDeviceMap(deviceId);
  }
  void ModifyDefaultDevice(int64_t deviceId) override {
    if (data_) data_->modifyDefaultDevice(deviceId);
  }
  void ApplyVideoParam(const zvmodels::VideoParamObj& param) override {
    if (data_) data_->applyVideoParam(&param);
  }
  bool GetSrvVideoParam(zvmodels::VideoParamObj* param) override { return data_ && data_->getSrvVideoParam(param); }
  bool GetCurrentRoomInfo(zvmodels::RoomInfoObj* info) override { return data_ && data_->getCurrentRoomInfo(info); }
  void AddSystemAudioListen() override;
  void RemoveSystemAudioListen() override;
  uint64_t AddPreviewRender(int64_t camera, void* parent) override;
  void RemovePreviewRender(uint64_t key) override;

 private:
  struct Preview {
    std::unique_ptr<zvadaptors::VideoRenderManagerAdaptor> adaptor;
    uint32_t renderId = 0;
  };
  std::unique_ptr<zvadaptors::AudioDeviceAdaptor> Audio() const;
  std::unique_ptr<zvadaptors::VideoDeviceAdaptor> Cameras() const;
  zvadaptors::ConfDataContainerAdaptor* data_;
  zvadaptors::AudioDeviceAdaptor::Lookup audio_;
  zvadaptors::VideoDeviceAdaptor::Lookup camera_;
  PreviewFactory previews_;
  uint64_t nextPreview_ = 0;
  std::map<uint64_t, Preview> running_;
};

class AdaptorRemoteCommands : public RemoteSettingsCommands {
 public:
  explicit AdaptorRemoteCommands(zvadaptors::MeetingRoomStateAdaptor& room) : data_(room) {}
  void AudioParamReq(uint64_t src, uint64_t dst) override { data_.AudioParamReq(src, dst); }
  void VideoParamReq(uint64_t src, uint64_t dst) override { data_.VideoParamReq(src, dst); }
  void SetAudioParam(uint64_t src, uint64_t dst, const zvmodels::AudioParamObj& param) override {
    data_.SetAudioParam(src, dst, &param);
  }
  void SetVideoParam(uint64_t src, uint64_t dst, const zvmodels::VideoParamObj& param, bool enableQos) override {
    data_.SetVideoParam(src, dst, &param, enableQos);
  }

 private:
  zvadaptors::MeetingRoomStateAdaptor& data_;
};

}  // namespace zvsettings
