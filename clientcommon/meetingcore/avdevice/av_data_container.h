// CAvDataContainer: the holder of the local audio and video device
// components. It creates and releases the one audio device (with the names
// of its microphones and speakers) and one video device per camera (each
// with its local render manager, keyed by the camera's device id), starts
// capture and playback, turns the configuration's audio and video records
// into device calls, and answers device look-ups by index, id and name,
// including those of the device priority list.
//
// The meeting data container owns the process's one instance (GetInstance)
// and is its host; separate instances with their own host are for tests.
//
// Ownership: every device, render manager and the audio device is held with
// one reference, dropped by the matching release operation or the
// destructor; ClearVideoDevice forgets the maps without releasing, for a
// caller that has taken those references over.
// Threads: main thread only; no locks. Debug builds check every operation
// that changes the devices (ThreadChecker); look-ups are not checked.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "clientcommon/meetingcore/avdevice/av_device_host.h"
#include "clientcommon/meetingcore/bus/thread_checker.h"
#include "clientcommon/meetingcore/config/conf_records.h"
#include "clientcommon/meetingcore/config/priority_device.h"
#include "vezororod/framework/com_ptr.h"
#include "Client/public_zodivi/include/zodivi/iaudio_device.h"
#include "Client/public_zodivi/include/zodivi/ivideo_device.h"
#include "Client/public_zodivi/include/zodivi/ivideo_render_manager.h"

class CAvDataContainer : public IPriorityDeviceLookup {
 public:
  static constexpr int kMaxCameras = 6;
  static constexpr int kMaxCameraInfos = 12;
  // Answer of StartCapture without a device.
  static constexpr HRESULT kNoDevice = static_cast<HRESULT>(0x80004005u);

  // The process's one instance (the meeting data container's).
  static CAvDataContainer* GetInstance();

  explicit CAvDataContainer(IAvDeviceHost* host = nullptr) : m_pHost(host) {}
  ~CAvDataContainer() override;
  CAvDataContainer(const CAvDataContainer&) = delete;
  CAvDataContainer& operator=(const CAvDataContainer&) = delete;
  void SetHost(IAvDeviceHost* host) { m_pHost = host; }

  // Audio.
  void CreateAudioComponent();
  void ReleaseAudioComponent();
  IAudioDevice* GetAudioDevice() { return m_pAudioDevice.Get(); }
  // Capture (playback) on device `index` (255: the system's default): a
  // stream on another device is moved, one already there goes on.
  HRESULT StartCapture(int index);
  HRESULT StartPaly(int index);
  int GetAudioDeviceCount(bool capture);
  // The device's name of that index as UTF-8 into `out`; 1 on success.
  int GetAudioDeviceInfo(int index, std::string* out, bool capture);
  void LoadAudioDevice();
  int GetAudioDeviceIndexByName(const std::string& name, bool capture) override;
  const std::vector<std::string>& GetAudioDeviceNames(bool capture) const {
    return capture ? m_lsCapDevName : m_lsPlayDevName;
  }
  // Applies the audio record to the device (volumes and mutes only with
  // `apply_volumes`); 0.
  int SetAudioParam(const AudioParam& param, bool apply_volumes);

  // Video.
  void CreateVideoDeviceComponent(bool re_enumerate);
  IVideoDevice* GetVideoDevice(int position);
  int GetDeviceIDByIndex(int position);
  IVideoRenderManager* GetLocalRender(int position);
  IVideoDevice* GetVideoDeviceByID(int id);
  IVideoRenderManager* GetLocalRenderByID(int id);
  int GetVideoDeviceCount() const { return static_cast<int>(m_mapVideoDevice.size()); }
  bool GetVideoDeviceInfoByID(int id, VideoCapDeviceInfo* info);
  int GetDeviceIDByName(const std::wstring& name) override;
  void EnableVideoDevice(bool on);
  void ReleaseAllVideoDevice();
  void ReleaseAllLocalRender();
  void ClearVideoDevice();
  // Takes over one reference; false (the caller keeps it) when the id is
  // already registered.
  bool AddVideoDevice(int id, IVideoDevice* device);
  bool AddRenderManager(int id, IVideoRenderManager* render);
  bool SetVideoDeviceParam(int id);

  // The device parameters of a configuration record for camera `id`, with
  // the encoder's quality 100 and the layers cleared.
  static void GetVideoCapEncParam(const VideoParam& param, int id, Video_Param* out);
  // Brings the parameters within the product's limits; a zero or negative
  // old rate is not divided by.
  static void CheckVideoParam(Video_Param& param, const RoomConfig& limits);
  // Window-size adaptation on and the maximum parameters of the limits for
  // camera `id`, when a media transport exists.
  void SetMaxParamToMultiAVMP(int id);

 private:
  IAvDeviceHost* m_pHost;
  FRAMEWORKSDK::ComPtr<IAudioDevice> m_pAudioDevice;
  std::vector<std::string> m_lsCapDevName;
  std::vector<std::string> m_lsPlayDevName;
  int m_nCameraCount = 0;
  int m_nCameraInfoCount = 0;
  std::map<int, IVideoDevice*> m_mapVideoDevice;
  VideoCapDeviceInfo m_CameraInfo[kMaxCameraInfos]{};
  std::map<int, IVideoRenderManager*> m_mapRender;
  meetingcore::ThreadChecker m_Thread;
};
