/*
 * Decides which microphone, speaker and camera the client uses, and carries each choice through to
 * the device, the stored configuration, the local user's channel and, for microphone changes and
 * announced camera switches, the room. The parameter operations follow one path: read the stored
 * record, resolve the wanted device, drive it through the AV data container, then write the record
 * back. Cameras reach the media transport under the low byte of their id, so the container must
 * hold them before they are published. Received audio is tied to a source id kept in the user's
 * channel, or in the caller's `mixed_source` for the mixer, and stopping looks it up there.
 */
#include "clientcommon/meetingcore/avdevice/av_device_manager.h"

#include <cwchar>

#include "clientcommon/meetingcore/avdevice/audio_energy.h"
#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/config/conf_config.h"
#include "clientcommon/meetingcore/container/meeting_room_links.h"
#include "clientcommon/meetingcore/container/text_bounds.h"
#include "Client/public_zodivi/include/zodivi/imultiavmp.h"

namespace {

constexpr int kDeviceNameChars = 256;

// These helpers make a null host look the same as a host without the object, so callers test a
// single pointer.
IConfConfig* Config(IAvDeviceHost* host) { return host != nullptr ? host->GetConfConfig() : nullptr; }
IMultiAVMP* Transport(IAvDeviceHost* host) { return host != nullptr ? host->GetMultiAVMP() : nullptr; }
IMeetingUsers* Users(IAvDeviceHost* host) { return host != nullptr ? host->GetUserManager() : nullptr; }
IRoomCommandWriter* Writer(IAvDeviceHost* host) { return host != nullptr ? host->GetRoomCommandWriter() : nullptr; }

void SetError(IAvDeviceHost* host, int32_t code) {
  if (host != nullptr) host->SetDeviceErrorCode(code);
}

}  // namespace

// ---- video components ----

void CAvDeviceManager::InitVideoDevice(bool re_enumerate) {
  // The cameras must be in the container first, since publishing walks the container's list and
  // would find nothing before this.
  m_pData->CreateVideoDeviceComponent(re_enumerate);
  AddVideoSource();
}

void CAvDeviceManager::ReleaseVideoComponent() {
  m_pData->ReleaseAllLocalRender();
  m_pData->ReleaseAllVideoDevice();
  // The audio table is emptied along with the video one, so per-user look-ups of either kind
  // answer false until the tables are filled again.
  RemoveAllDeviceIndex();
}

void CAvDeviceManager::RemoveAllDeviceIndex() {
  m_mapUserVideoDevice.clear();
  m_mapUserAudioDevice.clear();
}

void CAvDeviceManager::AddVideoSource() {
  for (int position = 0; position < m_pData->GetVideoDeviceCount(); ++position)
    AddVideoSource(m_pData->GetDeviceIDByIndex(position), m_pData->GetVideoDevice(position));
}

void CAvDeviceManager::AddVideoSource(int id, IVideoDevice* device) {
  IConfConfig* conf = Config(m_pHost);
  IMultiAVMP* transport = Transport(m_pHost);
  if (conf == nullptr || transport == nullptr) return;
  ClientConfig config;
  conf->ReadClientConfig(config);
  if (!config.config.bEnableVideo) return;
  // The transport addresses a source by one byte: camera id 0x102 becomes 2. Ids that differ only
  // above the low byte would share one source.
  const auto media_id = static_cast<uint8_t>(id & 0xFF);
  if (transport->AddSource(MULTIAV_MEDIATYPE_VIDEO, media_id, device) < 0) {
    DESKTOP_LOG("add video device failed.\n");
    return;
  }
  // Both settings below name the source by its media id, so they come after AddSource has
  // succeeded.
  transport->EnableWinSizeAdaptive(MULTIAV_MEDIATYPE_VIDEO, media_id, 1);
  // The configured bitrate is multiplied by 1000 for the transport: 512 in the configuration
  // becomes 512000 here.
  const VideoMaxParam max{config.config.dwVideoWidth, config.config.dwVideoHeight, config.config.dwVideoFrameRate,
                          config.config.dwVideoBitrate * 1000u};
  transport->SetVideoSourceMaxParam(media_id, &max);
}

// ---- audio devices ----

void CAvDeviceManager::GetNewDefaultAudioDevice(AudioParam& param, bool playback) {
  // A saved name outranks the saved index, because positions shift when devices come and go: a
  // headset stored at index 2 and now listed at 0 gets index 0.
  const bool capture = !playback;
  int& index = playback ? param.nPlayDevIndex : param.nCapDevIndex;
  std::string& name = playback ? param.strLastPlayDevName : param.strLastCapDevName;
  const int count = m_pData->GetAudioDeviceCount(capture);
  // With no devices at all the record stays untouched, so the saved name can still be matched once
  // the device is back.
  if (count == 0) return;
  if (!name.empty()) {
    const int found = m_pData->GetAudioDeviceIndexByName(name, capture);
    if (found >= 0) {
      index = found;
      return;
    }
    // Cleared so that the absent device's name is not kept should the look-up at the end supply no
    // other.
    name.clear();
  }
  const int preferred = m_pHost != nullptr ? m_pHost->FindOnePriorityDevice(playback ? 3 : 2) : -1;
  // The priority choice counts only inside the present list: with 2 devices, answers of -1 or 2
  // both fall back to index 0.
  index = preferred >= 0 && preferred < count ? preferred : 0;
  m_pData->GetAudioDeviceInfo(index, &name, capture);
}

// Rewrites the stored record and starts nothing; StartAudioCapture and StartAudioPlayer pick up
// the new indexes when they read it. Both directions share one read and one write, so the other
// audio settings pass through unchanged.
bool CAvDeviceManager::SetDefaultSpeakerAndMic() {
  IConfConfig* conf = Config(m_pHost);
  if (conf == nullptr) return false;
  AudioParam param;
  conf->ReadAudioParam(param);
  GetNewDefaultAudioDevice(param, true);
  GetNewDefaultAudioDevice(param, false);
  conf->WriteAudioParam(param);
  return true;
}

bool CAvDeviceManager::StartAudioCapture() {
  IConfConfig* conf = Config(m_pHost);
  if (conf == nullptr) return false;
  AudioParam param;
  conf->ReadAudioParam(param);
  // A negative index means that no microphone is chosen, which counts as success and leaves
  // capture alone.
  if (param.nCapDevIndex < 0) return true;
  if (m_pData->StartCapture(param.nCapDevIndex) < 0) {
    DESKTOP_LOG("CAvDeviceManager::StartAudioCapture %d Failed.\n", param.nCapDevIndex);
    return false;
  }
  return true;
}

bool CAvDeviceManager::StartAudioPlayer() {
  IConfConfig* conf = Config(m_pHost);
  if (conf == nullptr) return false;
  AudioParam param;
  conf->ReadAudioParam(param);
  // Same rule as for capture: no chosen speaker is not a failure.
  if (param.nPlayDevIndex < 0) return true;
  if (m_pData->StartPaly(param.nPlayDevIndex) < 0) {
    DESKTOP_LOG("CAvDeviceManager::StartAudioPlayer %d Failed.\n", param.nPlayDevIndex);
    return false;
  }
  return true;
}

// `index` is both input and result: the remote user's index goes in and the local index of the
// device with the same name comes out. A negative result makes ApplyAudioParam fall back to the
// configured device.
bool CAvDeviceManager::GetUserAudioDeviceIndex(uint32_t user, int& index, bool capture) {
  auto it = m_mapUserAudioDevice.find(user);
  if (it == m_mapUserAudioDevice.end()) return false;
  // Kept apart because the loop overwrites `index`, while later entries must still be compared
  // with the requested one.
  const int wanted = index;
  for (const AudioDeviceEntry& entry : it->second) {
    if (entry.nDevIndex != wanted || entry.bCapture != capture) continue;
    index = m_pData->GetAudioDeviceIndexByName(entry.strName, capture);
  }
  return index >= 0;
}

// Handles playback first, then capture, and starts a device only if its index or name differs from
// the stored record. The result tells whether the local user's channel has audio, not whether
// playback worked. If both starts fail, the microphone's error code is the one that remains, as it
// is set last.
bool CAvDeviceManager::ApplyAudioParam(AudioParam& param, uint32_t user) {
  SetError(m_pHost, kDeviceErrorNone);
  IConfConfig* conf = Config(m_pHost);
  if (conf == nullptr) return false;
  AudioParam old;
  conf->ReadAudioParam(old);
  IMeetingUsers* users = Users(m_pHost);
  const uint32_t local = users != nullptr ? users->GetLocalUserID() : 0;
  MeetingAudioChannel channel;
  const bool have_local = users != nullptr && local != 0 && users->GetAudioChannel(local, &channel);

  // Playback.
  if (user != 0) GetUserAudioDeviceIndex(user, param.nPlayDevIndex, false);
  // No usable request: keeping the old index and name makes the comparison below find no change,
  // so a running stream is not disturbed unless that index now names another device.
  if (param.nPlayDevIndex < 0) {
    param.nPlayDevIndex = old.nPlayDevIndex;
    param.strLastPlayDevName = old.strLastPlayDevName;
  }
  std::string play_name;
  if (m_pData->GetAudioDeviceInfo(param.nPlayDevIndex, &play_name, false)) {
    param.strLastPlayDevName = play_name;
    // Either difference matters. The same index with a new name means the list has shifted under
    // it; the same name at a new index may be a second device of the same model.
    if (play_name != old.strLastPlayDevName || param.nPlayDevIndex != old.nPlayDevIndex) {
      const HRESULT hr = m_pData->StartPaly(param.nPlayDevIndex);
      if (hr < 0) {
        DESKTOP_LOG("StartPaly Failed:%d\xEF\xBC\x81[%s] [%d] \n", static_cast<int>(hr), play_name.c_str(),
                    param.nPlayDevIndex);
        SetError(m_pHost, kDeviceErrorAudioPlay);
      }
    }
  }

  // Capture.
  if (user != 0) GetUserAudioDeviceIndex(user, param.nCapDevIndex, true);
  if (param.nCapDevIndex < 0) {
    param.nCapDevIndex = old.nCapDevIndex;
    param.strLastCapDevName = old.strLastCapDevName;
  }
  std::string cap_name;
  if (m_pData->GetAudioDeviceInfo(param.nCapDevIndex, &cap_name, true)) {
    param.strLastCapDevName = cap_name;
    if (cap_name != old.strLastCapDevName || param.nCapDevIndex != old.nCapDevIndex) {
      const HRESULT hr = m_pData->StartCapture(param.nCapDevIndex);
      if (hr < 0) {
        DESKTOP_LOG("StartCapture Failed:%d\xEF\xBC\x81[%s] [%d] \n", static_cast<int>(hr), cap_name.c_str(),
                    param.nCapDevIndex);
        SetError(m_pHost, kDeviceErrorAudioCapture);
      }
      // Done after a failed start too, so the channel and the room learn that the user has no
      // audio.
      if (have_local) {
        channel.bHasAudio = hr >= 0 ? 1 : 0;
        channel.nCapDevIndex = param.nCapDevIndex;
        users->SetAudioChannel(local, channel);
        // Set after the channel has been stored, so the operation code travels in the room message
        // but not in the stored channel.
        channel.nOperation = 2;
        if (IRoomCommandWriter* writer = Writer(m_pHost)) writer->WriteUserAudioInfo(local, channel);
      }
    }
  }

  // By now `param` holds the resolved indexes and names, so the device and the stored record
  // receive the same values.
  m_pData->SetAudioParam(param, true);
  conf->WriteAudioParam(param);
  return have_local && channel.bHasAudio != 0;
}

// ---- video parameters and cameras ----

bool CAvDeviceManager::GetUserDeviceIDByIndex(uint32_t user, int index, int* id) {
  auto it = m_mapUserVideoDevice.find(user);
  if (it == m_mapUserVideoDevice.end()) return false;
  for (const auto& [channel, device] : it->second) {
    if (channel != index) continue;
    ClientConfig config;
    if (IConfConfig* conf = Config(m_pHost)) conf->ReadClientConfig(config);
    if (config.config.bEnableMultiVideo && m_pData->GetVideoDeviceByID(device) == nullptr) return false;
    if (id != nullptr) *id = device;
    return true;
  }
  return false;
}

bool CAvDeviceManager::ApplyVideoParam(VideoParam& param, uint32_t user) {
  // For user 0 the index in the record already is the camera id; for another user it is a channel
  // number that has to be translated.
  int id = param.nCapDevIndex;
  if (user != 0 && !GetUserDeviceIDByIndex(user, param.nCapDevIndex, &id)) {
    DESKTOP_LOG("ApplyVideoParam UserID = %ld nIndex = %d Failed.\n", static_cast<long>(user), param.nCapDevIndex);
    return false;
  }
  IConfConfig* conf = Config(m_pHost);
  if (conf == nullptr) return false;
  IMeetingUsers* users = Users(m_pHost);
  const uint32_t local = users != nullptr ? users->GetLocalUserID() : 0;
  ClientConfig config;
  conf->ReadClientConfig(config);
  Video_Param device_param;
  CAvDataContainer::GetVideoCapEncParam(param, id, &device_param);
  IVideoDevice* camera = m_pData->GetVideoDeviceByID(id);
  MeetingVideoChannel channel;
  // The local user must already have a video channel for this camera; until this test passes, no
  // device or stored setting is changed.
  if (camera == nullptr || users == nullptr || local == 0 ||
      !users->GetVideoChannel(local, static_cast<uint8_t>(id), &channel))
    return false;

  channel.nCapDevIndex = param.nCapDevIndex;
  // A camera that is already sending takes the new parameters in place, and a refusal marks the
  // channel as without video. An idle camera is started with them instead. Both paths limit the
  // parameters before the device sees them.
  if (channel.bHasVideo) {
    CAvDataContainer::CheckVideoParam(device_param, config.config);
    if (camera->SetParam(&device_param) < 0) {
      channel.bHasVideo = 0;
      users->ReplaceVideoChannel(local, channel.bID, channel);
    }
  } else {
    CAvDataContainer::CheckVideoParam(device_param, config.config);
    if (camera->StartCapture(&device_param) >= 0) {
      channel.bHasVideo = 1;
      users->ReplaceVideoChannel(local, channel.bID, channel);
    } else {
      DESKTOP_LOG("Start Video Capture Device %d Failed.\n", id);
      SetError(m_pHost, kDeviceErrorVideoCapture);
    }
  }
  if (Transport(m_pHost) != nullptr) m_pData->SetMaxParamToMultiAVMP(id);
  // Stores the caller's `param`, not the limited `device_param`, and does so even if the camera
  // refused; the return value reports that.
  conf->WriteVideoParam(param, static_cast<uint8_t>(id));
  tagUserLastConfigInfo last;
  // Read before writing so that the fields other than user and room keep their values.
  conf->ReadUserLastConfigInfo(last);
  last.dwUserID = static_cast<int32_t>(local);
  last.dwRoomID = static_cast<int32_t>(m_pHost->GetCurrentRoomID());
  conf->WriteUserLastConfigInfo(last);
  return channel.bHasVideo != 0;
}

bool CAvDeviceManager::ApplyRemoteVideoParam(VideoParam& param, uint32_t user) {
  ClientConfig config;
  if (IConfConfig* conf = Config(m_pHost)) conf->ReadClientConfig(config);
  return ApplyVideoParam(param, user);
}

bool CAvDeviceManager::ModifyDeviceMap(int new_id) { return SwitchCamera(new_id, true); }
bool CAvDeviceManager::ModifyDefaultDevice(int new_id) { return SwitchCamera(new_id, false); }

// Keeps the one camera object and its preview and moves them to a new id. All conditions are
// tested before the first change, so a false answer leaves devices, channels and room as they
// were.
bool CAvDeviceManager::SwitchCamera(int new_id, bool announce) {
  VideoCapDeviceInfo info{};
  if (!m_pData->GetVideoDeviceInfoByID(new_id, &info)) return false;
  IConfConfig* conf = Config(m_pHost);
  if (conf == nullptr) return false;
  ClientConfig config;
  conf->ReadClientConfig(config);
  if (config.config.bEnableMultiVideo) return false;
  IVideoDevice* camera = m_pData->GetVideoDevice(0);
  if (camera == nullptr) return false;
  const int old_id = m_pData->GetDeviceIDByIndex(0);
  if (old_id == new_id) return false;
  IMeetingUsers* users = Users(m_pHost);
  const uint32_t local = users != nullptr ? users->GetLocalUserID() : 0;
  if (users == nullptr || local == 0 || !users->IsKnownUser(local)) return false;

  MeetingVideoChannel channel;
  users->GetVideoChannel(local, static_cast<uint8_t>(old_id), &channel);
  const uint8_t old_state = channel.bState;
  IRoomCommandWriter* writer = announce ? Writer(m_pHost) : nullptr;
  if (writer != nullptr) {
    // The room hears of the old camera's end before the new one appears. Going from id 1 to 2 with
    // state 1 sends: state 0 for camera 1, camera 1 with operation 3, camera 2 with operation 1,
    // then state 1 for camera 2.
    if (channel.bState) writer->WriteUserVideoState(local, static_cast<uint8_t>(old_id), 0);
    MeetingVideoChannel removed = channel;
    removed.bID = static_cast<uint8_t>(old_id);
    removed.nOperation = 3;
    writer->WriteUserVideoInfo(local, removed);
  }

  channel.bID = static_cast<uint8_t>(new_id);
  channel.bHasVideo = 1;
  channel.nOperation = 1;
  // Without an announcement the room is not told of the new id, so the local channel starts with
  // its state and reception flags off.
  if (!announce) {
    channel.bState = 0;
    channel.bRecvVideo = 0;
  }
  // The length is bounded because a name that fills the array may have no terminating zero.
  channel.strName = meetingcore::WideToUtf8(
      std::wstring_view(info.szDisplayName, wcsnlen(info.szDisplayName, kDeviceNameChars)), kDeviceNameChars - 1);
  if (writer != nullptr) writer->WriteUserVideoInfo(local, channel);
  // Looked up by the old id, while `channel` already carries the new one, so the entry changes its
  // key here.
  users->ReplaceVideoChannel(local, static_cast<uint8_t>(old_id), channel);
  if (writer != nullptr) writer->WriteUserVideoState(local, static_cast<uint8_t>(new_id), old_state);
  // In a group room the main room keeps its own participant list, which would otherwise still show
  // the old camera id.
  if (IMeetingUsers* main_users = m_pHost->GetMainRoomUserManager())
    main_users->ReplaceVideoChannel(local, static_cast<uint8_t>(old_id), channel);

  // The same camera and preview, registered under the new id; the maps hand
  // their references over to the new entries.
  IVideoRenderManager* render = m_pData->GetLocalRenderByID(old_id);
  // Forgets the entries without releasing them, so the references pass to the registrations below.
  // A releasing call here could destroy the camera still in use, and `render` had to be fetched
  // earlier because its entry is gone after this.
  m_pData->ClearVideoDevice();
  m_pData->AddVideoDevice(new_id, camera);
  if (render != nullptr) m_pData->AddRenderManager(new_id, render);
  Video_Param device_param;
  camera->GetParam(&device_param);
  device_param.CapParam.nCapDevIndex = new_id;
  camera->StopCapture();
  m_pData->SetVideoDeviceParam(new_id);

  if (IMultiAVMP* transport = Transport(m_pHost)) {
    // The transport knows the camera by its id, so the old source has to go although the device is
    // the same. An announced switch republishes through AddVideoSource, with its video-enabled
    // test and maximum parameters; a silent one adds the bare source.
    transport->RemoveSource(MULTIAV_MEDIATYPE_VIDEO, static_cast<uint8_t>(old_id));
    if (announce)
      AddVideoSource(new_id, camera);
    else
      transport->AddSource(MULTIAV_MEDIATYPE_VIDEO, static_cast<uint8_t>(new_id), camera);
  }
  return true;
}

// ---- remote audio ----

uint32_t CAvDeviceManager::StartRecvUserAudio(uint32_t user, uint32_t& mixed_source) {
  IMultiAVMP* transport = Transport(m_pHost);
  IAudioDevice* audio = m_pData->GetAudioDevice();
  IMeetingUsers* users = Users(m_pHost);
  if (transport == nullptr || audio == nullptr) return 0;
  // The local user's own audio is not received back.
  if (users != nullptr && user == users->GetLocalUserID()) return 0;
  uint32_t source = 0;
  MeetingAudioChannel channel;
  // A known user with an audio channel gets a source of their own; its id is stored in the
  // channel, where StopRecvUserAudio finds it.
  if (users != nullptr && users->IsKnownUser(user) && users->GetAudioChannel(user, &channel)) {
    source = audio->AddSource(1, 0);
    channel.dwSourceID = source;
    users->SetAudioChannel(user, channel);
  } else {
    uint32_t mixer = 0;
    transport->GetMixerUserID(mixer);
    // Any other user is served only if it is the transport's mixer, and only once: while
    // `mixed_source` is set, a further start yields 0 and requests no second stream.
    if (user == mixer && mixed_source == 0) {
      source = audio->AddSource(1, 0);
      mixed_source = source;
    }
  }
  // The host needs no null test here, as a non-null transport can only have come from it.
  if (AudioEnergy* energy = m_pHost->GetAudioEnergy()) energy->AddUser({user, source});
  if (source != 0) transport->StartRecvMedia(user, MULTIAV_MEDIATYPE_AUDIO, 0, source);
  return source;
}

uint32_t CAvDeviceManager::StopRecvUserAudio(uint32_t user, uint32_t& mixed_source) {
  // Comes before the early returns, so the user leaves the energy list even when the transport or
  // audio device is already gone. The host is tested because nothing has proved it non-null yet.
  if (m_pHost != nullptr)
    if (AudioEnergy* energy = m_pHost->GetAudioEnergy()) energy->RemoveUser(user);
  IMultiAVMP* transport = Transport(m_pHost);
  IAudioDevice* audio = m_pData->GetAudioDevice();
  IMeetingUsers* users = Users(m_pHost);
  if (transport == nullptr || audio == nullptr) return 0;
  if (users != nullptr && user == users->GetLocalUserID()) return 0;
  MeetingAudioChannel channel;
  if (users != nullptr && users->IsKnownUser(user) && users->GetAudioChannel(user, &channel)) {
    const uint32_t source = channel.dwSourceID;
    // Source 0 means that nothing is being received, so a repeated stop ends here.
    if (source == 0) return 0;
    audio->RemoveSource(source);
    // Zeroed and stored back so that the removed id cannot be used by a second stop.
    channel.dwSourceID = 0;
    users->SetAudioChannel(user, channel);
    transport->StopRecvMedia(user, MULTIAV_MEDIATYPE_AUDIO, 0);
    return source;
  }
  uint32_t mixer = 0;
  transport->GetMixerUserID(mixer);
  if (user == mixer && mixed_source != 0) {
    const uint32_t source = mixed_source;
    audio->RemoveSource(source);
    // Resetting the caller's id lets a later StartRecvUserAudio create a new mixed source.
    mixed_source = 0;
    transport->StopRecvMedia(user, MULTIAV_MEDIATYPE_AUDIO, 0);
    return source;
  }
  return 0;
}
