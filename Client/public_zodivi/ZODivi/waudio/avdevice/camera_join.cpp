// The camera layer joined to the device manager: the manager lists the
// cameras of the video engine and makes their capture sources through it.
#include <memory>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/wvideo_api.h"
#include "Client/public_zodivi/ZODivi/avdevice_video/video_capture_devices.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/avdevice_log.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/device_bridge.h"
#include "Client/public_zodivi/ZODivi/waudio/devicemanager/camera_layer.h"

namespace av_device {
namespace {

CVideoCaptureDevices& Cameras() {
  static CVideoCaptureDevices cameras;
  return cameras;
}

std::vector<CapDevItem> ListCameras() {
  CVideoCaptureDevices& cameras = Cameras();
  cameras.UpdateVideoCaptureDevice();
  auto records = std::make_unique<CameraDeviceInfo[]>(CVideoCaptureDevices::kMaxCameras);
  const int n = cameras.GetVideoCapDevInfo(records.get(), CVideoCaptureDevices::kMaxCameras);
  std::vector<CapDevItem> out;
  for (int i = 0; i < n; ++i) {
    const CameraDeviceInfo& r = records[static_cast<size_t>(i)];
    CapDevItem item;
    item.index = r.nIndex;
    item.kind = r.nKind;
    item.plugin = r.pPlugin;
    item.identifier = r.szIdentifier;
    item.name = r.szName;
    item.description = r.szDescription;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

void AttachCameraLayer(void* module, IComponentFactory* factory) {
  WVideo_Initialize(module, &AVDevice_LogPrint, factory);
  CameraLayer layer;
  layer.list = &ListCameras;
  layer.device_change = [] { WVideo_CapDS_NotifyDeviceChange(); };
  layer.create = [](uint32_t stmid, Video_Param* param, IVideoDataSink* sink, IVideoCapture** out) {
    return Cameras().CreateVideoCapture(stmid, param, sink, out);
  };
  layer.destroy = [](IVideoCapture* capture) { Cameras().DestroyVideoCapture(capture); };
  SetCameraLayer(std::move(layer));
}

void DetachCameraLayer() {
  SetCameraLayer(CameraLayer{});
  WVideo_Release();
}

}  // namespace av_device
