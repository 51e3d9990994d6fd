#include "clientcommon/meetingcore/avdevice/av_data_container.h"

#include <cstring>
#include <cwchar>
#include <iterator>

#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/config/conf_config.h"
#include "clientcommon/meetingcore/container/text_bounds.h"
#include "Client/public_zodivi/include/zodivi/imultiavmp.h"

namespace {

constexpr int kNameChars = 256;

bool ReadClientConfig(IAvDeviceHost* host, ClientConfig* config) {
  IConfConfig* conf = host != nullptr ? host->GetConfConfig() : nullptr;
  if (conf == nullptr) return false;
  conf->ReadClientConfig(*config);
  return true;
}

}  // namespace

CAvDataContainer::~CAvDataContainer() {
  ReleaseAllLocalRender();
  ReleaseAllVideoDevice();
  ReleaseAudioComponent();
}

// ---- audio ----

void CAvDataContainer::CreateAudioComponent() {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  if (m_pHost == nullptr || m_pHost->GetConfConfig() == nullptr || m_pHost->GetComponentFactory() == nullptr)
    return;
  ClientConfig config;
  ReadClientConfig(m_pHost, &config);
  ReleaseAudioComponent();
  if (!config.config.bEnableAudio) return;
  DESKTOP_LOG("Creating audio device.\n");
  IAudioDevice* device = nullptr;
  const HRESULT hr = m_pHost->GetComponentFactory()->CreateComponent(CLSID_AudioDevice, IID_IAudioDevice, nullptr,
                                                                      reinterpret_cast<void**>(&device));
  if (hr < 0 || device == nullptr) {
    DESKTOP_LOG("Create Audio Device Component Failed.\n");
    return;
  }
  m_pAudioDevice.Attach(device);
}

void CAvDataContainer::ReleaseAudioComponent() {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  if (!m_pAudioDevice) return;
  m_pAudioDevice->StopAudioDevice();
  m_pAudioDevice = nullptr;
  m_lsCapDevName.clear();
  m_lsPlayDevName.clear();
  DESKTOP_LOG("Release audio device.\n");
}

HRESULT CAvDataContainer::StartCapture(int index) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  if (!m_pAudioDevice) return kNoDevice;
  // No stop first: the device moves a running capture to another device
  // itself and leaves one already on `index` running. Each stream open
  // costs 100-250 ms, heard by the other participants as silence.
  const HRESULT hr = m_pAudioDevice->StartCapture(index);
  DESKTOP_LOG("CAvDataContainer::StartCapture index:%d, hr:%d.\n", index, static_cast<int>(hr));
  return hr;
}

HRESULT CAvDataContainer::StartPaly(int index) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  if (!m_pAudioDevice) return 1;
  // Like StartCapture: a playback already on `index` goes on.
  const HRESULT hr = m_pAudioDevice->StartPlay(index);
  DESKTOP_LOG("CAvDataContainer::StartPaly index:%d, hr:%d.\n", index, static_cast<int>(hr));
  return hr;
}

int CAvDataContainer::GetAudioDeviceCount(bool capture) {
  if (!m_pAudioDevice) return 0;
  const int count = capture ? m_pAudioDevice->GetCapDevicesCount() : m_pAudioDevice->GetPlayDevicesCount();
  return count > 0 ? count : 0;
}

int CAvDataContainer::GetAudioDeviceInfo(int index, std::string* out, bool capture) {
  if (out == nullptr || !m_pAudioDevice) return 0;
  wchar_t name[kNameChars] = {};
  const HRESULT hr = capture ? m_pAudioDevice->GetCapDeviceInfo(index, name, kNameChars)
                             : m_pAudioDevice->GetPlayDeviceInfo(index, name, kNameChars);
  if (hr < 0) return 0;
  name[kNameChars - 1] = L'\0';
  *out = meetingcore::WideToUtf8(name, 255);
  return 1;
}

void CAvDataContainer::LoadAudioDevice() {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  DESKTOP_LOG("CAvDataContainer::LoadAudioDevice.\n");
  m_lsCapDevName.clear();
  m_lsPlayDevName.clear();
  if (!m_pAudioDevice) return;
  // Names are kept as UTF-8, the form of the configuration and of the
  // priority list they are compared with, so that names outside ASCII are
  // neither lost nor mismatched.
  const int cap = m_pAudioDevice->GetCapDevicesCount();
  DESKTOP_LOG("LoadAudioCapDevice::m_pAudioDevice->GetCapDevicesCount() = %d\n", cap);
  for (int i = 0; i < cap; ++i) {
    std::string name;
    GetAudioDeviceInfo(i, &name, true);
    m_lsCapDevName.push_back(name);
  }
  const int play = m_pAudioDevice->GetPlayDevicesCount();
  DESKTOP_LOG("LoadAudioPlayDevice::m_pAudioDevice->GetPlayDevicesCount() = %d\n", play);
  for (int i = 0; i < play; ++i) {
    std::string name;
    GetAudioDeviceInfo(i, &name, false);
    m_lsPlayDevName.push_back(name);
  }
}

int CAvDataContainer::GetAudioDeviceIndexByName(const std::string& name, bool capture) {
  return meetingcore::AudioDeviceIndexByName(capture ? m_lsCapDevName : m_lsPlayDevName, name);
}

int CAvDataContainer::SetAudioParam(const AudioParam& param, bool apply_volumes) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  if (!m_pAudioDevice) return 0;
  DESKTOP_LOG(
      "----->\nparam.nCapDevIndex:%d.param.strLastCapDevName:%s.param.nPlayDevIndex:%d.param.strLastPlayDevName:%s."
      "param.bAudioEngine:%d.param.nCapInput:%d.param.nCapVolume:%d.param.nPlayVolume:%d. <-----\n",
      param.nCapDevIndex, param.strLastCapDevName.c_str(), param.nPlayDevIndex, param.strLastPlayDevName.c_str(),
      param.bAudioEngine, param.nCapInput, param.nCapVolume, param.nPlayVolume);
  m_pAudioDevice->SetAudioEngine(param.bAudioEngine);
  m_pAudioDevice->SetCapInputType(param.nCapInput);
  if (apply_volumes) {
    m_pAudioDevice->SetCapVolume(param.nCapVolume);
    m_pAudioDevice->SetPlayVolume(param.nPlayVolume);
    m_pAudioDevice->SetCapMute(param.nCapVolume == 0);
    m_pAudioDevice->SetPlayMute(param.nPlayVolume == 0);
  }
  DESKTOP_LOG(
      "=======>\nparam.nAEC:%d.param.nANS:%d.param.nVAD:%d.param.nAGC:%d.param.nEncoderID:%d."
      "param.bCapVolumeAutoAdjust:%d. <======\n",
      param.nAEC, param.nANS, param.nVAD, param.nAGC, param.nEncoderID, param.bCapVolumeAutoAdjust);
  m_pAudioDevice->SetParam(AUDIO_PARAM_AEC, &param.nAEC, 4);
  m_pAudioDevice->SetParam(AUDIO_PARAM_ANS, &param.nANS, 4);
  m_pAudioDevice->SetParam(AUDIO_PARAM_VAD, &param.nVAD, 4);
  m_pAudioDevice->SetParam(AUDIO_PARAM_AGC, &param.nAGC, 4);
  m_pAudioDevice->SetParam(AUDIO_PARAM_ENCODER, &param.nEncoderID, 4);
  m_pAudioDevice->SetParam(AUDIO_PARAM_CAP_AUTO_VOLUME, &param.bCapVolumeAutoAdjust, 1);
  if (IMultiAVMP* transport = m_pHost != nullptr ? m_pHost->GetMultiAVMP() : nullptr)
    transport->EnableWinSizeAdaptive(MULTIAV_MEDIATYPE_AUDIO, 0, 1);
  return 0;
}

// ---- video ----

void CAvDataContainer::CreateVideoDeviceComponent(bool re_enumerate) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  IComponentFactory* factory = m_pHost != nullptr ? m_pHost->GetComponentFactory() : nullptr;
  if (factory == nullptr) return;
  ClientConfig config;
  if (!ReadClientConfig(m_pHost, &config) || !config.config.bEnableVideo) return;
  for (int position = 0;; ++position) {
    IVideoDevice* device = nullptr;
    const HRESULT hr =
        factory->CreateComponent(CLSID_VideoDevice, IID_IVideoDevice, nullptr, reinterpret_cast<void**>(&device));
    if (hr < 0 || device == nullptr) {
      DESKTOP_LOG("Create Video Device Component Failed.\n");
      return;
    }
    if (position == 0) {
      if (re_enumerate) device->NotifyCapDeviceChange();
      int count = device->GetCapDevicesCount();
      if (count <= 0) {
        device->Release();
        return;
      }
      if (count > kMaxCameras) count = kMaxCameras;
      if (!config.config.bEnableMultiVideo) count = 1;
      m_nCameraCount = count;
      std::memset(m_CameraInfo, 0, sizeof m_CameraInfo);
      const int infos = device->GetCapDeviceInfo(m_CameraInfo, kMaxCameraInfos);
      m_nCameraInfoCount = infos < 0 ? 0 : (infos > kMaxCameraInfos ? kMaxCameraInfos : infos);
    }
    if (position >= m_nCameraInfoCount) {
      // A camera counted but not described has no id to be kept under.
      device->Release();
      return;
    }
    const int id = static_cast<int>(m_CameraInfo[position].dwDeviceID);
    if (!AddVideoDevice(id, device)) {
      device->Release();
    } else {
      IVideoRenderManager* render = nullptr;
      if (device->QueryInterface(IID_IVideoRenderManager, reinterpret_cast<void**>(&render)) < 0 ||
          render == nullptr) {
        DESKTOP_LOG("Query Local VideoRenderManager Interface Failed.\n");
      } else if (!AddRenderManager(id, render)) {
        render->Release();
      }
    }
    if (m_mapVideoDevice.empty() || position + 1 >= m_nCameraCount) return;
  }
}

bool CAvDataContainer::AddVideoDevice(int id, IVideoDevice* device) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  if (device == nullptr || m_mapVideoDevice.count(id) != 0) return false;
  m_mapVideoDevice[id] = device;
  DESKTOP_LOG("Device Data Add VideoDevice ID = %d.\n", id);
  return true;
}

bool CAvDataContainer::AddRenderManager(int id, IVideoRenderManager* render) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  if (render == nullptr || m_mapRender.count(id) != 0) return false;
  m_mapRender[id] = render;
  DESKTOP_LOG("Device Data Add RenderManager ID = %d.\n", id);
  return true;
}

IVideoDevice* CAvDataContainer::GetVideoDevice(int position) {
  if (position < 0 || position >= static_cast<int>(m_mapVideoDevice.size())) return nullptr;
  return std::next(m_mapVideoDevice.begin(), position)->second;
}

int CAvDataContainer::GetDeviceIDByIndex(int position) {
  if (position < 0 || position >= static_cast<int>(m_mapVideoDevice.size())) return -1;
  return std::next(m_mapVideoDevice.begin(), position)->first;
}

IVideoRenderManager* CAvDataContainer::GetLocalRender(int position) {
  if (position < 0 || position >= static_cast<int>(m_mapRender.size())) return nullptr;
  return std::next(m_mapRender.begin(), position)->second;
}

IVideoDevice* CAvDataContainer::GetVideoDeviceByID(int id) {
  auto it = m_mapVideoDevice.find(id);
  return it == m_mapVideoDevice.end() ? nullptr : it->second;
}

IVideoRenderManager* CAvDataContainer::GetLocalRenderByID(int id) {
  auto it = m_mapRender.find(id);
  return it == m_mapRender.end() ? nullptr : it->second;
}

bool CAvDataContainer::GetVideoDeviceInfoByID(int id, VideoCapDeviceInfo* info) {
  for (int i = 0; i < m_nCameraInfoCount; ++i) {
    if (static_cast<int>(m_CameraInfo[i].dwDeviceID) != id) continue;
    if (info != nullptr) *info = m_CameraInfo[i];
    return true;
  }
  return false;
}

int CAvDataContainer::GetDeviceIDByName(const std::wstring& name) {
  std::vector<meetingcore::CameraName> cameras;
  for (int i = 0; i < m_nCameraInfoCount; ++i) {
    wchar_t display[256];
    meetingcore::CopyWideBounded(display, 256,
                                 std::wstring_view(m_CameraInfo[i].szDisplayName,
                                                   wcsnlen(m_CameraInfo[i].szDisplayName, 256)));
    cameras.push_back({static_cast<int>(m_CameraInfo[i].dwDeviceID), display});
  }
  return meetingcore::CameraIdByName(cameras, name);
}

void CAvDataContainer::EnableVideoDevice(bool on) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  for (auto& [id, device] : m_mapVideoDevice) device->Enable(on);
}

void CAvDataContainer::ReleaseAllVideoDevice() {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  for (auto& [id, device] : m_mapVideoDevice) {
    device->StopCapture();
    device->Release();
    DESKTOP_LOG("Device Data Release VideoDevice ID = %d.\n", id);
  }
  m_mapVideoDevice.clear();
  m_nCameraCount = 0;
  m_nCameraInfoCount = 0;
  std::memset(m_CameraInfo, 0, sizeof m_CameraInfo);
}

void CAvDataContainer::ReleaseAllLocalRender() {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  for (auto& [id, render] : m_mapRender) {
    render->Release();
    DESKTOP_LOG("Device Data Release RenderManager ID = %d.\n", id);
  }
  m_mapRender.clear();
}

void CAvDataContainer::ClearVideoDevice() {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  m_mapVideoDevice.clear();
  m_mapRender.clear();
}

void CAvDataContainer::GetVideoCapEncParam(const VideoParam& param, int id, Video_Param* out) {
  *out = Video_Param{};
  out->CapParam.nCapDevIndex = id;
  out->CapParam.nWidth = param.nWidth;
  out->CapParam.nHeight = param.nHeigth;
  out->CapParam.nFrameRate = param.nFrameRate;
  out->CapParam.nVideoInputIndex = param.nVideoInput;
  out->CapParam.nVideoStandand = param.nVideoStandand;
  out->CapParam.bVideoDenoise = param.bDenoise;
  out->CapParam.bVFlip = param.bVSlip;
  out->CapParam.nVideoCsp = param.nReserved1;
  out->EncParam.nEncoderID = param.nEncoderID;
  out->EncParam.nEncoderMode = param.nEncoderMode;
  out->EncParam.nFrameRate = param.nFrameRate;
  out->EncParam.nVBRQuality = param.nVBRQuality;
  out->EncParam.nQuality = 100;
  out->EncParam.nBitRate = param.nBitrate;
  out->EncParam.nKeyFrameInterval = param.nKeyFrameInterval;
  out->EncParam.nRotation = param.nReserved2;
}

void CAvDataContainer::CheckVideoParam(Video_Param& param, const RoomConfig& limits) {
  auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
  VideoCapParam& cap = param.CapParam;
  VideoEncParam& enc = param.EncParam;
  if (u(cap.nWidth) > limits.dwVideoWidth) cap.nWidth = static_cast<int32_t>(limits.dwVideoWidth);
  if (u(cap.nHeight) > limits.dwVideoHeight) cap.nHeight = static_cast<int32_t>(limits.dwVideoHeight);
  const uint64_t max_bitrate = static_cast<uint64_t>(limits.dwVideoBitrate) * 1000u;
  if (u(enc.nBitRate) > max_bitrate) enc.nBitRate = static_cast<int32_t>(max_bitrate);
  if (u(cap.nFrameRate) > limits.dwVideoFrameRate) {
    const uint32_t old_cap = u(cap.nFrameRate);
    const uint32_t old_enc = u(enc.nFrameRate);
    const uint32_t old_key = u(enc.nKeyFrameInterval);
    const double limit = limits.dwVideoFrameRate;
    cap.nFrameRate = static_cast<int32_t>(limits.dwVideoFrameRate);
    // The encoder rate keeps its ratio to the capture rate, the key-frame
    // interval its length in time. old_cap is above the limit, so never 0;
    // an encoder rate of 0 has no ratio to keep and leaves the interval.
    const double new_enc = limit * (static_cast<double>(old_enc) / old_cap);
    enc.nFrameRate = static_cast<int32_t>(static_cast<uint32_t>(new_enc));
    if (old_enc != 0)
      enc.nKeyFrameInterval =
          static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint32_t>(new_enc) * (static_cast<double>(old_key) / old_enc)));
  }
  enc.nEncoderMode = enc.nEncoderMode == 1 ? 1 : 2;
  param.nProfile = 0;
}

void CAvDataContainer::SetMaxParamToMultiAVMP(int id) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  IMultiAVMP* transport = m_pHost != nullptr ? m_pHost->GetMultiAVMP() : nullptr;
  ClientConfig config;
  if (transport == nullptr || !ReadClientConfig(m_pHost, &config)) return;
  transport->EnableWinSizeAdaptive(MULTIAV_MEDIATYPE_VIDEO, static_cast<uint8_t>(id), 1);
  const VideoMaxParam max{config.config.dwVideoWidth, config.config.dwVideoHeight, config.config.dwVideoFrameRate,
                          config.config.dwVideoBitrate * 1000u};
  transport->SetVideoSourceMaxParam(static_cast<uint8_t>(id), &max);
}

bool CAvDataContainer::SetVideoDeviceParam(int id) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  IVideoDevice* device = GetVideoDeviceByID(id);
  IConfConfig* conf = m_pHost != nullptr ? m_pHost->GetConfConfig() : nullptr;
  if (device == nullptr || conf == nullptr) return false;
  VideoParam param;
  conf->ReadVideoParam(param, static_cast<uint8_t>(id));
  ClientConfig config;
  conf->ReadClientConfig(config);
  Video_Param device_param;
  GetVideoCapEncParam(param, id, &device_param);
  CheckVideoParam(device_param, config.config);
  const HRESULT hr = device->SetParam(&device_param);
  DESKTOP_LOG("= SetVideoParam =====>\nresult:%d, Proflie:%d. nCapDevIndex:%d, nWidth:%d, nHeight:%d, nFrameRate:%d.\n",
              static_cast<int>(hr), device_param.nProfile, device_param.CapParam.nCapDevIndex,
              device_param.CapParam.nWidth, device_param.CapParam.nHeight, device_param.CapParam.nFrameRate);
  DESKTOP_LOG("EncParam.nEncoderID:%d, EncParam.nEncoderMode:%d, nFrameRate:%d, nBitRate:%d, nKeyFrameInterval:%d.\n",
              device_param.EncParam.nEncoderID, device_param.EncParam.nEncoderMode, device_param.EncParam.nFrameRate,
              device_param.EncParam.nBitRate, device_param.EncParam.nKeyFrameInterval);
  SetMaxParamToMultiAVMP(id);
  return hr >= 0;
}
