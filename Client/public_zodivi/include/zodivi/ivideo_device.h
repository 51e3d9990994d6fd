// The video device component: one object per camera. It captures and
// encodes, and answers IVideoRenderManager for its local preview renders.
// The conference core creates one per camera by class id (the first one also
// enumerates the cameras) and drives it.
//
// The operations after Enable have defaults so that the core's stand-ins
// need not spell them out; the device component answers every one. Results
// are negative on failure (0x80004005 for an operation that needs a running
// capture while none runs).
//
// Threads: the core calls it on the main thread, the media transport from
// its own threads; the device guards itself.
#pragma once

#include <cstdint>

#include "Client/public_zodivi/include/zodivi/video_param.h"
#include "vezororod/framework/frame_unknown.h"

// {9E2B7C44-1F6A-4D3B-8C5E-2A7D4B1E6F02}
inline constexpr _GUID CLSID_VideoDevice = {
    0x9e2b7c44, 0x1f6a, 0x4d3b, {0x8c, 0x5e, 0x2a, 0x7d, 0x4b, 0x1e, 0x6f, 0x02}};
// {180E0C5C-5987-4EE0-94CC-B7921044EFDC}
inline constexpr _GUID IID_IVideoDevice = {
    0x180e0c5c, 0x5987, 0x4ee0, {0x94, 0xcc, 0xb7, 0x92, 0x10, 0x44, 0xef, 0xdc}};

// Events a video device sends to the target of SetEventNotify (mode 5
// only), as callback(message id, event, value, 0, user value).
constexpr uint32_t kVideoEventWindowSize = 4098;    // value: address of {uint16 width, uint16 height}, valid during the call
constexpr uint32_t kVideoEventNetworkWeak = 4099;   // value: the stream id
constexpr uint32_t kVideoEventCaptureStart = 4100;  // value: camera index, sent before the camera opens
constexpr uint32_t kVideoEventCaptureStop = 4101;   // value: camera index of the stopped capture

class IVideoDataSink;
struct WBASE_NOTIFY;

// One camera as the device enumerates it.
struct VideoCapDeviceInfo {
  uint32_t dwDeviceID;
  wchar_t szDevicePath[256];
  wchar_t szDisplayName[256];
  wchar_t szDescription[256];
};

class IVideoDevice : public IUnknown {
 public:
  // The stream id of the capture stream (for the media transport's sources).
  virtual uint32_t GetStmID() = 0;
  virtual int GetCapDevicesCount() = 0;
  // Fills at most `max_count` records; answers how many it filled.
  virtual int GetCapDeviceInfo(VideoCapDeviceInfo* infos, int max_count) = 0;
  // Enumerates the cameras again.
  virtual HRESULT NotifyCapDeviceChange() = 0;
  virtual HRESULT SetParam(Video_Param* param) = 0;
  virtual HRESULT GetParam(Video_Param* param) = 0;
  virtual HRESULT StartCapture(Video_Param* param) = 0;
  virtual HRESULT StopCapture() = 0;
  virtual HRESULT Enable(bool on) = 0;

  // The camera's name by index into `name` (`length` characters).
  virtual HRESULT GetCapDeviceName(int /*index*/, wchar_t* /*name*/, unsigned int /*length*/) { return E_NOTIMPL; }
  // Encoded frames (each with its 8-byte header) to `sink` with `user_value`;
  // the first sink starts the capture, removing the last stops it.
  virtual HRESULT AddDataSink(IVideoDataSink* /*sink*/, uint64_t /*user_value*/) { return E_NOTIMPL; }
  virtual HRESULT RemoveDataSink(IVideoDataSink* /*sink*/) { return E_NOTIMPL; }
  // Pictures come from WriteVideoSample instead of the camera.
  virtual HRESULT SetUseExternalImageData(tagBITMAPINFOHEADER /*format*/) { return E_NOTIMPL; }
  virtual HRESULT ShowPropertyPage(void* /*owner*/) { return E_NOTIMPL; }
  virtual HRESULT ShowConfigPage(void* /*owner*/) { return E_NOTIMPL; }
  virtual HRESULT ShowCrossbar(void* /*owner*/) { return E_NOTIMPL; }
  virtual int GetVideoInputCount() { return 0; }
  // The same operations as IVideoInputs.
  virtual HRESULT GetVideoInputInfo(int /*index*/, wchar_t* /*name*/, int /*length*/, int* /*type*/) {
    return E_NOTIMPL;
  }
  virtual HRESULT GetVideoColor(int /*property*/, long* /*value*/) { return E_NOTIMPL; }
  virtual HRESULT SetVideoColor(int /*property*/, int /*value*/) { return E_NOTIMPL; }
  // index_flag non-zero: `value` is the input index; zero: it selects the
  // input type, applied again after every capture start.
  virtual HRESULT SetVideoInput(unsigned int /*index*/, int /*value*/, int8_t /*index_flag*/) { return E_NOTIMPL; }
  virtual HRESULT SetText(const wchar_t* /*text*/) { return E_NOTIMPL; }
  virtual HRESULT SetText2(const wchar_t* /*text*/, uint32_t /*colour*/, int /*num*/, int /*den*/, int /*x*/,
                           int /*y*/) {
    return E_NOTIMPL;
  }
  virtual HRESULT SetText3(int /*id*/, const wchar_t* /*text*/, uint32_t /*colour*/, int /*num*/, int /*den*/,
                           int /*x*/, int /*y*/) {
    return E_NOTIMPL;
  }
  // One external picture in the capture format (time in seconds, 0: now).
  virtual HRESULT WriteVideoSample(double /*time*/, uint8_t* /*picture*/, long /*length*/) { return E_NOTIMPL; }
  virtual HRESULT AdjustVideoParamByWndSize(uint16_t /*width*/, uint16_t /*height*/) { return E_NOTIMPL; }
  // Records the encoded stream into the data folder.
  virtual HRESULT StartRecordCapEnc() { return E_NOTIMPL; }
  virtual HRESULT StopRecordCapEnc() { return E_NOTIMPL; }
  virtual HRESULT SetEventNotify(const WBASE_NOTIFY* /*notify*/) { return E_NOTIMPL; }
  virtual HRESULT SetMinBitrate(uint32_t /*bps*/) { return E_NOTIMPL; }
};
