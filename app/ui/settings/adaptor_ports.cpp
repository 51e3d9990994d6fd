/*
 * Carries the settings windows' calls to adaptors fetched or made within each call. The store asks
 * the meeting data for its configuration adaptor, and without one it reports false or leaves the
 * caller's values as they were. Device calls make an audio or camera adaptor, use it and drop it
 * on return; without one they do nothing or give an empty answer. Previews are the exception:
 * their adaptors stay in running_ under the key AddPreviewRender returned, until
 * RemovePreviewRender or the destructor takes them down.
 */
#include "app/ui/settings/adaptor_ports.h"

#include "app/adaptors/config/conf_config_adaptor.h"
#include "app/adaptors/media/audio_device_adaptor.h"
#include "app/adaptors/media/video_device_adaptor.h"
#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/adaptors/video_channel_mgr_adaptor.h"
#include "app/adaptors/volume/system_sound.h"

namespace zvsettings {

// ---- stored settings ----

bool AdaptorSettingsStore::ReadAudioParam(zvmodels::AudioParamObj* param) {
  auto config = data_.config();
  // The null test comes first, so a missing configuration reads as a failed call; the other read
  // and write methods of the store follow the same pattern.
  return config && config->ReadAudioParam(param);
}
bool AdaptorSettingsStore::WriteAudioParam(const zvmodels::AudioParamObj& param) {
  auto config = data_.config();
  return config && config->WriteAudioParam(&param);
}
void AdaptorSettingsStore::GetDefaultAudioParam(zvmodels::AudioParamObj* param) {
  // Returns nothing, so a caller cannot tell when there was no configuration: param then simply
  // keeps what it held.
  if (auto config = data_.config()) config->GetDefaultAudioParam(param);
}
bool AdaptorSettingsStore::ReadVideoParam(zvmodels::VideoParamObj* param, uint8_t mediaId) {
  auto config = data_.config();
  return config && config->ReadVideoParam(param, mediaId);
}
bool AdaptorSettingsStore::WriteVideoParam(const zvmodels::VideoParamObj& param, uint8_t mediaId) {
  auto config = data_.config();
  return config && config->WriteVideoParam(&param, mediaId);
}
void AdaptorSettingsStore::GetDefaultVideoParam(zvmodels::VideoParamObj* param) {
  if (auto config = data_.config()) config->GetDefaultVideoParam(param);
}
zvmodels::RoomConfigObj AdaptorSettingsStore::ReadRoomConfig() {
  // Without a configuration the default-constructed object is what the caller gets, as there is no
  // failure result.
  zvmodels::ClientConfigObj client;
  if (auto config = data_.config()) config->ReadClientConfig(&client);
  return client.config;
}
bool AdaptorSettingsStore::ReadSysParam(zvmodels::SysParamObj* param) {
  auto config = data_.config();
  return config && config->ReadSysParam(param);
}
bool AdaptorSettingsStore::WriteSysParam(const zvmodels::SysParamObj& param) {
  auto config = data_.config();
  return config && config->WriteSysParam(&param);
}

// ---- devices ----

std::unique_ptr<zvadaptors::AudioDeviceAdaptor> AdaptorSettingsMedia::Audio() const {
  return zvadaptors::AudioDeviceAdaptor::Create(audio_);
}

std::unique_ptr<zvadaptors::VideoDeviceAdaptor> AdaptorSettingsMedia::Cameras() const {
  // Without a lookup of its own: the meeting's first camera, which answers
  // for the whole list.
  return camera_ ? zvadaptors::VideoDeviceAdaptor::initWithLookup(camera_)
                 : zvadaptors::VideoDeviceAdaptor::initWithIndex(0);
}

namespace {

// Takes over the adaptor for the length of one listing. A null adaptor or a count of zero or less
// gives an empty list.
std::vector<std::string> Names(std::unique_ptr<zvadaptors::AudioDeviceAdaptor> audio, bool capture) {
  std::vector<std::string> names;
  if (!audio) return names;
  const int64_t count = capture ? audio->getCapDevicesCount() : audio->getPlayDevicesCount();
  // The fixed bound keeps a wrong, huge count from turning into an endless listing.
  for (int64_t i = 0; i < count && i < 1024; ++i) {
    std::string name;
    if (capture) {
      audio->getCapDeviceInfo(static_cast<int32_t>(i), &name, 256);
    } else {
      audio->getPlayDeviceInfo(static_cast<int32_t>(i), &name, 256);
    }
    // Added even when the lookup left the name empty, so that position i in the result stays
    // device index i.
    names.push_back(name);
  }
  return names;
}

}  // namespace

std::vector<std::string> AdaptorSettingsMedia::CaptureDeviceNames() { return Names(Audio(), true); }
std::vector<std::string> AdaptorSettingsMedia::PlaybackDeviceNames() { return Names(Audio(), false); }

std::string AdaptorSettingsMedia::CaptureDeviceName(int32_t index) {
  std::string name;
  if (auto audio = Audio()) audio->getCapDeviceInfo(index, &name, 256);
  return name;
}

std::string AdaptorSettingsMedia::PlaybackDeviceName(int32_t index) {
  std::string name;
  if (auto audio = Audio()) audio->getPlayDeviceInfo(index, &name, 256);
  return name;
}

void AdaptorSettingsMedia::SetCapMute(bool mute) {
  if (auto audio = Audio()) audio->setCapMute(mute);
}
void AdaptorSettingsMedia::SetPlayMute(bool mute) {
  if (auto audio = Audio()) audio->setPlayMute(mute);
}
void AdaptorSettingsMedia::AudioDeviceChanged() {
  if (auto audio = Audio()) audio->audioDeviceChanged();
}
void AdaptorSettingsMedia::StartCapture(int32_t index) {
  if (auto audio = Audio()) audio->startCapture(index);
}
void AdaptorSettingsMedia::StartPlay(int32_t index) {
  if (auto audio = Audio()) audio->startPlay(index);
}
void AdaptorSettingsMedia::StopCapture() {
  if (auto audio = Audio()) audio->stopCapture();
}
void AdaptorSettingsMedia::StopPlay() {
  if (auto audio = Audio()) audio->stopPlay();
}

std::vector<std::string> AdaptorSettingsMedia::CameraNames() {
  std::vector<std::string> names;
  auto video = Cameras();
  if (!video) return names;
  const int64_t count = video->getCapDevicesCount();
  // Bounded by the adaptor's record limit as well as by its count; as with the audio names,
  // position i is camera index i.
  for (int64_t i = 0; i < count && i < zvadaptors::VideoDeviceAdaptor::kMaxCameraRecords; ++i) {
    std::string name;
    video->getCapDeviceInfo(static_cast<int32_t>(i), &name, 256);
    names.push_back(name);
  }
  return names;
}

int64_t AdaptorSettingsMedia::CameraDeviceId(int64_t index) {
  auto video = Cameras();
  // -1 stands for no camera adaptor; otherwise the adaptor's own answer is passed on unchanged.
  return video ? video->GetCapDeviceIDByIndex(index) : -1;
}

// True only if there is a camera, meeting data, a known local user with a channel manager record,
// and a video channel in that record. The tests run in this order because the later ones use what
// the earlier ones found.
bool AdaptorSettingsMedia::CanOfferResolutions() {
  if (CameraNames().empty()) return false;
  if (data_ == nullptr) return false;
  auto users = data_->userMgr();
  zvmodels::RoomUserInfoObj me;
  if (!users || !users->getLocalUser(&me) || !me.vclMgr) return false;
  zvadaptors::VideoChannelMgrAdaptor channels;
  // The record is converted into an adaptor first; hasVideo is asked only when that conversion
  // succeeded.
  return zvadaptors::videoChannelMgrToObj(&*me.vclMgr, &channels) && channels.hasVideo();
}

void AdaptorSettingsMedia::AddSystemAudioListen() {
  zvadaptors::SystemSound::addAudioDeviceListener();
  zvadaptors::SystemSound::addAudioOutputVolumeListener();
  zvadaptors::SystemSound::addAudioInputVolumeListener();
}

void AdaptorSettingsMedia::RemoveSystemAudioListen() {
  zvadaptors::SystemSound::removeAudioDeviceListener();
  zvadaptors::SystemSound::removeAudioInputVolumeListener();
  zvadaptors::SystemSound::removeAudioOutputVolumeListener();
}

AdaptorSettingsMedia::~AdaptorSettingsMedia() {
  // Previews that were never removed are ended here, with the same two steps as in
  // RemovePreviewRender.
  for (auto& [key, preview] : running_) {
    preview.adaptor->removeRender(preview.renderId);
    preview.adaptor->destroy();
  }
}

// Starts a preview of the camera in parent and returns its key, or 0 on failure. The caller needs
// the key to end the preview.
uint64_t AdaptorSettingsMedia::AddPreviewRender(int64_t camera, void* parent) {
  if (camera < 0 || parent == nullptr) return 0;
  std::unique_ptr<zvadaptors::VideoRenderManagerAdaptor> adaptor;
  // A given factory wins over the meeting's managers and works without meeting data; with neither,
  // adaptor stays null and the result is 0.
  if (previews_) {
    adaptor = previews_(camera);
  } else if (data_ != nullptr) {
    adaptor = zvadaptors::VideoRenderManagerAdaptor::initForLocalRenderManagerWithIndex(static_cast<uint64_t>(camera));
  }
  if (!adaptor) return 0;
  uint32_t id = 0;
  // The tile learns of pictures from its memory target; render events are
  // not needed (an expired target: none delivered).
  adaptor->addRender(parent, &id, std::weak_ptr<void>(), {});
  // id was set to 0 before addRender, so a 0 here means no render was registered. The adaptor is
  // destroyed at once because nothing will be stored to do it later.
  if (id == 0) {
    adaptor->destroy();
    return 0;
  }
  // Incrementing before use makes the first key 1, which keeps 0 free for failure. Keys are not
  // reused after removal: after 1 and 2, removing 1 still makes the next key 3.
  const uint64_t key = ++nextPreview_;
  running_[key] = Preview{std::move(adaptor), id};
  return key;
}

void AdaptorSettingsMedia::RemovePreviewRender(uint64_t key) {
  auto it = running_.find(key);
  // An unknown key, including the 0 of a failed start or one already removed, is ignored.
  if (it == running_.end()) return;
  // The render is taken off while the adaptor is still alive; erase then frees the adaptor, so it
  // has to come last.
  it->second.adaptor->removeRender(it->second.renderId);
  it->second.adaptor->destroy();
  running_.erase(it);
}

}  // namespace zvsettings
