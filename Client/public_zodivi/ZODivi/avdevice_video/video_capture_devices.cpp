/*
 * Keeps a locked snapshot of the cameras the capture API reports, and creates and destroys the
 * capture sources that use them. A refresh builds a new snapshot and swaps it in; the list query
 * and the decision whether to recreate a source read that snapshot, so they know only what the
 * last refresh saw. The device count and the lookup of a single name ask the API directly instead.
 */
#include "Client/public_zodivi/ZODivi/avdevice_video/video_capture_devices.h"

#include <cwchar>
#include <memory>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/wvideo_api.h"
#include "Client/public_zodivi/ZODivi/WVideo/wvideo_log.h"

namespace av_device {

void CVideoCaptureDevices::UpdateVideoCaptureDevice() {
  WVIDEO_LOG("Call Interface CGlobalDeviceManager::UpdateVideoCaptureDevice\n");
  auto records = std::make_unique<VidDevInf[]>(kMaxCameras);
  // The devices are enumerated before the lock is taken, so readers of the old list are not held
  // up by it.
  const int n = WVideo_CapDS_GetDeviceInfo(records.get(), kMaxCameras);
  WBASELIB::WAutoLock hold(&lock_);
  std::vector<CameraListItem> fresh;
  // Both bounds matter: a negative result gives an empty list, and a count above kMaxCameras stops
  // at the end of the array.
  for (int i = 0; i < n && i < kMaxCameras; ++i) {
    const VidDevInf& r = records[static_cast<size_t>(i)];
    CameraListItem item;
    item.nIndex = static_cast<int32_t>(r.nIndex);
    item.nKind = r.nPluginType;
    item.pPlugin = r.pPlugin;
    // The limit of 255 leaves the last of the 256 characters for the terminator.
    std::wcsncpy(item.szIdentifier, r.szDevUniqueID, 255);
    std::wcsncpy(item.szName, r.szDevName, 255);
    std::wcsncpy(item.szDescription, r.szDevDesc, 255);
    // Carries the capture pointer over to the entry with the same index; without this, a refresh
    // would lose it.
    for (const CameraListItem& old : devices_)
      if (old.nIndex == item.nIndex) item.pCapture = old.pCapture;
    fresh.push_back(item);
  }
  devices_ = std::move(fresh);
}

int CVideoCaptureDevices::GetVideoCapDevCount() {
  const int n = static_cast<int>(WVideo_CapDS_GetDevicesCount());
  WVIDEO_LOG("Call Interface CGlobalDeviceManager::GetVideoCapDevCount[%d]\n", n);
  return n;
}

int32_t CVideoCaptureDevices::GetVideoCapDevInfo(int index, wchar_t* name, unsigned int size) {
  if (!name || size == 0) return static_cast<int32_t>(0x80070057);
  if (WVideo_CapDS_GetDeviceInfo(static_cast<unsigned int>(index), name, size) < 0) {
    WVIDEO_LOG("ERR:CGlobalDeviceManager::GetVideoCapDevInfo Fail!\n");
    return static_cast<int32_t>(0x80004005);
  }
  return 0;
}

// Copies as many entries as fit and returns that number. With three cameras and room for two, it
// fills two, logs the shortage and returns 2. A null array gives 0.
int CVideoCaptureDevices::GetVideoCapDevInfo(CameraDeviceInfo* out, unsigned int count) {
  WBASELIB::WAutoLock hold(&lock_);
  if (!out) return 0;
  unsigned int copied = 0;
  for (const CameraListItem& item : devices_) {
    if (copied >= count) {
      WVIDEO_LOG("ERR:CGlobalDeviceManager::GetVideoCapDevInfo array len[%d] too small!\n", count);
      break;
    }
    CameraDeviceInfo& d = out[copied++];
    d.nIndex = item.nIndex;
    d.nKind = item.nKind;
    d.pPlugin = item.pPlugin;
    std::wmemcpy(d.szIdentifier, item.szIdentifier, 256);
    std::wmemcpy(d.szName, item.szName, 256);
    std::wmemcpy(d.szDescription, item.szDescription, 256);
  }
  return static_cast<int>(copied);
}

int32_t CVideoCaptureDevices::NotifyCapDeviceChange() {
  WVIDEO_LOG("Call Interface CGlobalDeviceManager::NotifyCapDeviceChange.\n");
  // The API is told first, so the refresh that follows reads the list as it stands after the
  // change.
  WVideo_CapDS_NotifyDeviceChange();
  UpdateVideoCaptureDevice();
  return 0;
}

// On success the caller holds the source and gives it back through DestroyVideoCapture. On a
// negative result the source is already deleted and the output pointer is null.
int32_t CVideoCaptureDevices::CreateVideoCapture(uint32_t stmid, Video_Param* param, IVideoDataSink* sink,
                                                 IVideoCapture** out) {
  if (!param || !out) return static_cast<int32_t>(0x80004003);
  WVIDEO_LOG("INF:CGlobalDeviceManager::CreateVideoCapture stmid[%d] devid[%d] type[%d] name[%s].\n", stmid,
             param->CapParam.nCapDevIndex, 0, "");
  auto* capture = new CVideoCapture(stmid);
  *out = capture;
  const int32_t hr = capture->StartCapture(param, sink);
  if (hr < 0) {
    WVIDEO_LOG("ERR:CGlobalDeviceManager::CreateVideoCapture stmid[%d] StartCapture fail!\n", stmid);
    capture->StopCapture();
    capture->Release();
    *out = nullptr;
  }
  WVIDEO_LOG("INF:CGlobalDeviceManager::CreateVideoCapture stmid[%d] Type[%d].\n", stmid, 0);
  return hr;
}

void CVideoCaptureDevices::DestroyVideoCapture(IVideoCapture* capture) {
  WVIDEO_LOG("Call Interface CGlobalDeviceManager::DestroyVideoCapture pCapture[%p]\n", static_cast<void*>(capture));
  if (capture) capture->Release();
}

// Decides whether moving to another camera needs a new source. The same index or an unlisted
// target gives false; an unlisted old camera with a listed target gives true.
bool CVideoCaptureDevices::NeedRecreateVideoCapture(int old_index, int new_index) {
  WVIDEO_LOG("Call Interface CGlobalDeviceManager::NeedRecreateVideoCapture nOldDevIndex[%d] nNewDevIndex[%d]\n",
             old_index, new_index);
  if (old_index == new_index) return false;
  WBASELIB::WAutoLock hold(&lock_);
  // These point into devices_, so the lock must be held until the last use of them.
  const CameraListItem* old_item = nullptr;
  const CameraListItem* new_item = nullptr;
  for (const CameraListItem& item : devices_) {
    if (item.nIndex == old_index) old_item = &item;
    if (item.nIndex == new_index) new_item = &item;
  }
  if (!new_item) return false;
  if (!old_item) return true;
  // With both cameras listed, kinds 0 and 0 give false, while a nonzero kind on either side gives
  // true.
  return old_item->nKind != 0 || new_item->nKind != 0;
}

}  // namespace av_device
