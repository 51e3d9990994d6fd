// CAvDeviceManager: the conference core's policy over the local audio and
// video devices. The AV data container holds the devices; this decides which
// to use (the configured one, the same name again after the device list
// changed, or the first match of the device priority list), starts capture
// and playback, applies audio and video parameter changes to the local
// user's channels and announces them to the room, switches the camera in
// single-camera mode, publishes the cameras to the media transport, and
// starts and stops the reception of other users' audio.
//
// Failures to start a device are logged and recorded in the host's device
// error code: 256 microphone, 257 speaker, 258 camera.
//
// The per-user device tables map a remote user's channel to a local device;
// nothing fills them yet, so every per-user look-up answers "not found".
//
// Ownership: the AV data container and the host are borrowed. The meeting
// data container owns the process's one instance (GetInstance).
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>

#include "clientcommon/meetingcore/avdevice/av_data_container.h"
#include "clientcommon/meetingcore/config/conf_records.h"

class CAvDeviceManager {
 public:
  struct AudioDeviceEntry {
    int nDevIndex = 0;
    bool bCapture = false;
    std::string strName;
  };

  static CAvDeviceManager* GetInstance();

  CAvDeviceManager(CAvDataContainer* data, IAvDeviceHost* host) : m_pData(data), m_pHost(host) {}
  CAvDeviceManager(const CAvDeviceManager&) = delete;
  CAvDeviceManager& operator=(const CAvDeviceManager&) = delete;

  CAvDataContainer* Data() { return m_pData; }

  // Forwarders to the AV data container.
  void CreateAudioComponent() { m_pData->CreateAudioComponent(); }
  void ReleaseAudioComponent() { m_pData->ReleaseAudioComponent(); }
  IAudioDevice* GetAudioDevice() { return m_pData->GetAudioDevice(); }
  void InitAudioDevice() { m_pData->LoadAudioDevice(); }
  IVideoDevice* GetVideoDevice(int position) { return m_pData->GetVideoDevice(position); }
  IVideoRenderManager* GetLocalRender(int position) { return m_pData->GetLocalRender(position); }
  int GetVideoDeviceCount() { return m_pData->GetVideoDeviceCount(); }
  bool SetVideoDeviceParam(int id) { return m_pData->SetVideoDeviceParam(id & 0xFF); }
  void EnableVideoDevice(bool on) { m_pData->EnableVideoDevice(on); }

  // Video components.
  void CreateVideoComponent() { InitVideoDevice(true); }
  void InitVideoDevice(bool re_enumerate);
  void ReleaseVideoComponent();
  void AddVideoSource();
  void AddVideoSource(int id, IVideoDevice* device);

  // Audio devices.
  bool SetDefaultSpeakerAndMic();
  void GetNewDefaultAudioDevice(AudioParam& param, bool playback);
  bool StartAudioCapture();
  bool StartAudioPlayer();
  bool ApplyAudioParam(AudioParam& param, uint32_t user);
  bool GetUserAudioDeviceIndex(uint32_t user, int& index, bool capture);

  // Video parameters and cameras.
  bool ApplyVideoParam(VideoParam& param, uint32_t user);
  bool ApplyRemoteVideoParam(VideoParam& param, uint32_t user);
  bool GetUserDeviceIDByIndex(uint32_t user, int index, int* id);
  bool ModifyDeviceMap(int new_id);
  bool ModifyDefaultDevice(int new_id);

  // Remote audio; `mixed_source` is the container's mixed-audio source id.
  uint32_t StartRecvUserAudio(uint32_t user, uint32_t& mixed_source);
  uint32_t StopRecvUserAudio(uint32_t user, uint32_t& mixed_source);

  void RemoveAllDeviceIndex();
  // The per-user tables (filled by whoever maps remote devices; tests).
  std::map<uint32_t, std::list<std::pair<int, int>>>& VideoDeviceTable() { return m_mapUserVideoDevice; }
  std::map<uint32_t, std::list<AudioDeviceEntry>>& AudioDeviceTable() { return m_mapUserAudioDevice; }

 private:
  // The common part of ModifyDeviceMap (announce) and ModifyDefaultDevice.
  bool SwitchCamera(int new_id, bool announce);

  CAvDataContainer* m_pData;
  IAvDeviceHost* m_pHost;
  std::map<uint32_t, std::list<std::pair<int, int>>> m_mapUserVideoDevice;
  std::map<uint32_t, std::list<AudioDeviceEntry>> m_mapUserAudioDevice;
};
