// The camera half of the process-wide device manager: the list of cameras
// (at most 64, in the camera layer's order), the creation of a stream's
// capture source and the test whether a device change needs a new source.
// The manager object (with the audio half and the plug-in entries) takes
// its camera list from here and creates capture sources through here.
//
// Thread safety: the list is read and changed under the lock from any
// thread; CreateVideoCapture takes no lock (the video device serialises
// its own calls).
#pragma once

#include <cstdint>
#include <vector>

#include "Client/public_zodivi/ZODivi/avdevice_video/video_capture.h"
#include "baselib/wlock.h"

namespace av_device {

struct CameraListItem {
  int32_t nIndex = 0;
  int32_t nKind = 0;
  void* pPlugin = nullptr;
  IVideoCapture* pCapture = nullptr;
  wchar_t szIdentifier[256] = {};
  wchar_t szName[256] = {};
  wchar_t szDescription[256] = {};
};

struct CameraDeviceInfo {
  int32_t nIndex = 0;
  int32_t nKind = 0;
  void* pPlugin = nullptr;
  wchar_t szIdentifier[256] = {};
  wchar_t szName[256] = {};
  wchar_t szDescription[256] = {};
};

class CVideoCaptureDevices {
 public:
  static constexpr int kMaxCameras = 64;

  void UpdateVideoCaptureDevice();
  int GetVideoCapDevCount();
  int32_t GetVideoCapDevInfo(int index, wchar_t* name, unsigned int size);
  int GetVideoCapDevInfo(CameraDeviceInfo* devices, unsigned int count);
  int32_t NotifyCapDeviceChange();
  int32_t CreateVideoCapture(uint32_t stmid, Video_Param* param, IVideoDataSink* sink, IVideoCapture** out);
  void DestroyVideoCapture(IVideoCapture* capture);
  bool NeedRecreateVideoCapture(int old_index, int new_index);

 private:
  WBASELIB::WLock lock_;
  std::vector<CameraListItem> devices_ GUARDED_BY(lock_);
};

}  // namespace av_device
