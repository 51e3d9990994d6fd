// What the device manager asks of the camera layer, and what the video
// device asks of the device manager, in types that neither side's headers
// clash over: the camera layer installs its list, device-change notice and
// capture-source factory here once (the device module does, before it
// creates the manager); the video device reaches the manager's camera half
// through the free functions below.
//
// Threads: any; the hooks are swapped and called under their own lock, the
// manager's list under the manager's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Client/public_zodivi/include/zodivi/video_param.h"
#include "baselib/wbasetype.h"

class IVideoDataSink;

namespace av_device {

class IVideoCapture;

// One video capture device: a camera (kind 0) of the camera layer, or a
// plug-in (index -1).
struct CapDevItem {
  int32_t index = -1;
  int32_t kind = 0;
  void* plugin = nullptr;
  void* capture = nullptr;  // the capture source bound to the entry; kept across refreshes
  std::wstring identifier;
  std::wstring name;
  std::wstring description;
};

// The cameras as the camera layer lists them (at most 64).
using CameraLister = std::function<std::vector<CapDevItem>()>;

struct CameraLayer {
  CameraLister list;
  // Tells the camera layer that devices came or went (before listing again).
  std::function<void()> device_change;
  // Creates and starts a capture source (negative: nothing is left behind).
  std::function<int32_t(uint32_t stmid, Video_Param* param, IVideoDataSink* sink, IVideoCapture** out)> create;
  std::function<void(IVideoCapture* capture)> destroy;
};

// Installs the whole camera layer; an empty record takes it away.
void SetCameraLayer(CameraLayer layer);

// The camera half of the device manager for the video device. Without a
// manager: count 0, an empty list, false, and 0x80004005 (0x8000FFFF for the
// name) for the rest.
namespace devmgr {
bool Available();
int VideoCapDevCount();
HRESULT VideoCapDevName(int index, wchar_t* name, unsigned int length);
std::vector<CapDevItem> VideoCapDevices();
HRESULT NotifyCapDeviceChange();
bool NeedRecreateVideoCapture(int old_index, int new_index);
int32_t CreateVideoCapture(uint32_t stmid, Video_Param* param, IVideoDataSink* sink, IVideoCapture** out);
void DestroyVideoCapture(IVideoCapture* capture);
}  // namespace devmgr

}  // namespace av_device
