// The process-wide keeper of the capture device lists and of the media
// core's stream ids. The audio devices, the video devices and the render
// manager use it through its class functions; its IAVDevManager interface
// lists audio capture devices (asking the speech engine, which owns them),
// registers external capture plug-ins for audio (kept by the speech engine)
// and video (kept here), and hands out stream ids unique in the process.
//
// The video half here keeps the plug-in entries and the device-change
// decision; listing cameras and creating their capture sources belong to
// the camera layer (camera_layer.h), which fills the list through
// UpdateVideoCaptureDevice and makes the sources CreateVideoCapture hands out.
//
// Threads: any thread; the video list under the manager's lock, the audio
// operations under the speech engine's. MallocStmID is lock-free.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/waudio/devicemanager/camera_layer.h"
#include "Client/public_zodivi/ZODivi/waudio/speechengine/normal_speex_engine.h"
#include "Client/public_zodivi/include/zodivi/iav_plugin.h"
#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"
#include "vezororod/framework/frame_unknown.h"

// {02C99EAE-F379-4236-A677-82F040851A47}
inline constexpr _GUID CLSID_GlobalDeviceManager = {
    0x02c99eae, 0xf379, 0x4236, {0xa6, 0x77, 0x82, 0xf0, 0x40, 0x85, 0x1a, 0x47}};
// {B250B92C-992E-4A1E-9125-3863B452330B}
inline constexpr _GUID IID_IAVDevManager = {
    0xb250b92c, 0x992e, 0x4a1e, {0x91, 0x25, 0x38, 0x63, 0xb4, 0x52, 0x33, 0x0b}};

// One video capture device as handed out.
struct PluginCameraInfo {
  int32_t index;
  IAVPlugin* plugin;
  wchar_t identifier[256];
  wchar_t name[256];
  wchar_t description[256];
};

class IAVDevManager : public IUnknown {
 public:
  virtual HRESULT AddAudioPlugin(IAVPlugin* plugin, wchar_t* name) = 0;
  virtual HRESULT AddVideoPlugin(IAVPlugin* plugin, wchar_t* name) = 0;
  virtual HRESULT RemoveAudioPlugin(IAVPlugin* plugin) = 0;
  virtual HRESULT RemoveVideoPlugin(IAVPlugin* plugin) = 0;
  virtual int GetAudioCapDevCount() = 0;
  virtual HRESULT GetAudioCapDevInfo(int index, wchar_t* name, unsigned int length) = 0;
  virtual int GetVideoCapDevCount() = 0;
  virtual HRESULT GetVideoCapDevInfo(int index, wchar_t* name, unsigned int length) = 0;
  virtual int GetVideoCapDevInfo(PluginCameraInfo* devices, unsigned int count) = 0;
  virtual HRESULT NotifyCapDeviceChange() = 0;
  virtual HRESULT SetMaxNumVideoCapDevices(int count) = 0;
};

namespace av_device {

class CGlobalDeviceManager : public IAVDevManager, public FRAMEWORKSDK::CFrameUnknown {
 public:
  static constexpr int kMaxCameras = 64;

  // The instance (created on first use, with a reference for the caller's
  // result); null when no speech engine could be had.
  static IUnknown* CreateInstance(IUnknown* outer, IComponentFactory* factory, int* result);
  static CGlobalDeviceManager* GetInstance();
  // A new stream id: 1, 2, 3 ... never repeated in the process.
  static uint32_t MallocStmID();
  // Where the camera list comes from (the rest of the camera layer stays).
  static void SetCameraLister(CameraLister lister);

  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  HRESULT AddAudioPlugin(IAVPlugin* plugin, wchar_t* name) override;
  HRESULT AddVideoPlugin(IAVPlugin* plugin, wchar_t* name) override EXCLUDES(lock_);
  HRESULT RemoveAudioPlugin(IAVPlugin* plugin) override;
  HRESULT RemoveVideoPlugin(IAVPlugin* plugin) override EXCLUDES(lock_);
  int GetAudioCapDevCount() override;
  HRESULT GetAudioCapDevInfo(int index, wchar_t* name, unsigned int length) override;
  int GetVideoCapDevCount() override EXCLUDES(lock_);
  HRESULT GetVideoCapDevInfo(int index, wchar_t* name, unsigned int length) override EXCLUDES(lock_);
  int GetVideoCapDevInfo(PluginCameraInfo* devices, unsigned int count) override EXCLUDES(lock_);
  HRESULT NotifyCapDeviceChange() override EXCLUDES(lock_);
  HRESULT SetMaxNumVideoCapDevices(int count) override;

  void Initialize() EXCLUDES(lock_);
  void UpdateAudioDevice();
  void UpdateVideoCaptureDevice() EXCLUDES(lock_);
  bool NeedRecreateVideoCapture(int old_index, int new_index) EXCLUDES(lock_);
  // A started camera capture source for the stream (null params, sink or
  // out: 0x80004003; no camera layer: 0x80004005); *out is null on failure.
  int32_t CreateVideoCapture(uint32_t stmid, Video_Param* param, IVideoDataSink* sink, IVideoCapture** out);
  void DestroyVideoCapture(IVideoCapture* capture);
  bool FindCapDevItem(IAVPlugin* plugin) EXCLUDES(lock_);

 private:
  CGlobalDeviceManager(IUnknown* outer, IComponentFactory* factory, HRESULT* result);
  ~CGlobalDeviceManager() override;

  WBASELIB::WPlainLock lock_;
  std::vector<CapDevItem> devices_ GUARDED_BY(lock_);
  CNormalSpeexEngine* engine_ = nullptr;
};

}  // namespace av_device
