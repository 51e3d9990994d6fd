/*
 * Turns render calls made through the component interface into calls on the proxy manager, adding
 * argument checks and result codes on the way. A render's life starts in AddRender, which draws a
 * stream id, has the proxies build a decoder render and hands back the render id that later calls
 * use as their key. RemoveRender ends it by destroying the render and then dropping its map entry.
 * The map lock is taken only around map access and never held across a call into the proxies, so
 * the two locks never nest here.
 */
#include "Client/public_zodivi/ZODivi/waudio/avdevice/video_render_manager.h"

#include <cwchar>

#include "Client/public_zodivi/ZODivi/waudio/avdevice/avdevice_log.h"
#include "Client/public_zodivi/ZODivi/waudio/devicemanager/global_device_manager.h"

namespace av_device {

namespace {

// Folds a false answer into E_FAIL, so the caller learns that the proxies refused but not why.
HRESULT FromBool(bool ok) { return ok ? S_OK : E_FAIL; }

// Longest picture path a render takes, in characters (its narrow copy holds
// 512 bytes).
constexpr size_t kMaxPicturePath = 511;

}  // namespace

// The constructor reports through `result`, so a null one is turned away before anything is built.
// On success the caller receives the non-delegating interface, which lets an outer object
// aggregate this one.
FRAMEWORKSDK::INonDelegatingUnknown* CVideoRenderManager::CreateInstance(IUnknown* outer,
                                                                         IComponentFactory* factory,
                                                                         int32_t* result) {
  AVDEV_LOG("Call Interface CVideoRenderManager::CreateInstance\n");
  if (result == nullptr) return nullptr;
  auto* manager = new CVideoRenderManager(outer, factory, result);
  // A negative HRESULT means failure. No pointer has been handed out yet, so the object is deleted
  // directly and `result` keeps the error code.
  if (*result < 0) {
    delete manager;
    return nullptr;
  }
  return static_cast<FRAMEWORKSDK::INonDelegatingUnknown*>(manager);
}

CVideoRenderManager::CVideoRenderManager(IUnknown* outer, IComponentFactory* factory, int32_t* result)
    : CFrameUnknown("VideoRenderManager", outer, factory) {
  AVDEV_LOG("Enter fun CVideoRenderManager::CVideoRenderManager\n");
  device_manager_ = CGlobalDeviceManager::GetInstance();
  *result = S_OK;
}

CVideoRenderManager::~CVideoRenderManager() {
  AVDEV_LOG("Enter fun CVideoRenderManager::~CVideoRenderManager\n");
  // The guard is released at the end of this body, before the members, including the lock itself,
  // are destroyed.
  WBASELIB::WAutoLock hold(&lock_);
  stream_ids_.clear();
}

HRESULT CVideoRenderManager::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // The cast selects the IVideoRenderManager base; with several bases, a pointer to the object
  // itself could carry the wrong vtable.
  if (iid == IID_IVideoRenderManager) return GetComponentInterface(static_cast<IVideoRenderManager*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

uint32_t CVideoRenderManager::GetRenderStmID(uint32_t render_id) {
  WBASELIB::WAutoLock hold(&lock_);
  auto it = stream_ids_.find(render_id);
  // Zero means that no stream id is recorded. Using find rather than operator[] keeps a query for
  // an unknown id from inserting an entry.
  return it != stream_ids_.end() ? it->second : 0;
}

HRESULT CVideoRenderManager::AddRender(void* parent_view, WBASE_NOTIFY* notify, uint32_t* render_id) {
  AVDEV_LOG("Call Interface CVideoRenderManager::AddRender hWnd[%p] pNotify[%p]\n", parent_view,
            static_cast<void*>(notify));
  // A null parent view is not refused here; it goes on to the proxies.
  if (notify == nullptr || render_id == nullptr) return E_FAIL;
  // Without a device manager the render gets stream id 0 and no map entry, so GetRenderStmID
  // answers 0 in that case too.
  const uint32_t stream_id = device_manager_ != nullptr ? CGlobalDeviceManager::MallocStmID() : 0;
  const uint32_t id = proxies_.AddDecoderRender(parent_view, notify, stream_id);
  if (device_manager_ != nullptr) {
    WBASELIB::WAutoLock hold(&lock_);
    // Recorded before the id is written to `render_id`, so a caller that holds the id can already
    // look up its stream id.
    stream_ids_[id] = stream_id;
  }
  *render_id = id;
  return S_OK;
}

HRESULT CVideoRenderManager::AddRender2(void* parent_view, WBASE_NOTIFY* notify, uint32_t* render_id, void*) {
  return AddRender(parent_view, notify, render_id);
}

HRESULT CVideoRenderManager::SetSyncTime(uint32_t render_id, IPlaySyncTime* clock) {
  AVDEV_LOG("Call Interface CVideoRenderManager::SetSyncTime dwRenderID[%d]\n", render_id);
  return FromBool(proxies_.SetSyncTime(render_id, clock));
}

HRESULT CVideoRenderManager::RemoveRender(uint32_t render_id) {
  AVDEV_LOG("Call Interface CVideoRenderManager::RemoveRender dwRenderID[%d]\n", render_id);
  // The map entry outlives the render: GetRenderStmID still answers while the proxies destroy it.
  // Removing an unknown id erases nothing here and still returns S_OK.
  proxies_.DestroyRender(render_id);
  WBASELIB::WAutoLock hold(&lock_);
  stream_ids_.erase(render_id);
  return S_OK;
}

HRESULT CVideoRenderManager::Write(uint32_t render_id, const uint8_t* data, uint32_t length) {
  return FromBool(proxies_.Write(render_id, data, length));
}

// Accepts any id and rectangle, even null, without reaching the proxies; SetRenderWinPos is the
// call that forwards a rectangle.
HRESULT CVideoRenderManager::SetRenderPos(uint32_t, const tagRECT*) { return S_OK; }

HRESULT CVideoRenderManager::Show(uint32_t render_id, int8_t show) {
  AVDEV_LOG("Call Interface CVideoRenderManager::Show dwRenderID[%d] bShow[%d]\n", render_id, show);
  return FromBool(proxies_.Show(render_id, show));
}

HRESULT CVideoRenderManager::ShowText(uint32_t render_id, const wchar_t* text) {
  return FromBool(proxies_.ShowText(render_id, text));
}

HRESULT CVideoRenderManager::OnDraw(uint32_t render_id) { return FromBool(proxies_.OnDraw(render_id)); }

HRESULT CVideoRenderManager::SavePicture(uint32_t render_id, const wchar_t* path) {
  AVDEV_LOG("Call Interface CVideoRenderManager::SavePicture dwRenderID[%d]\n", render_id);
  // Null is tested first because wcslen needs a real string. A path of 511 characters passes, one
  // of 512 fails before the proxies see it.
  if (path == nullptr || std::wcslen(path) > kMaxPicturePath) return E_FAIL;
  return FromBool(proxies_.SavePicture(render_id, path));
}

HRESULT CVideoRenderManager::GetState(uint32_t render_id, VideoRender_State* state) {
  // A null output pointer gives E_POINTER while a refusal by the proxies gives E_FAIL, so callers
  // can tell the two apart.
  if (state == nullptr) return E_POINTER;
  return FromBool(proxies_.GetState(render_id, state));
}

HRESULT CVideoRenderManager::ShowText2(uint32_t render_id, const wchar_t* text, uint32_t colour, int32_t numerator,
                                       int32_t denominator, int32_t x, int32_t y) {
  return FromBool(proxies_.ShowText2(render_id, text, colour, numerator, denominator, x, y));
}

HRESULT CVideoRenderManager::ShowText3(uint32_t render_id, int32_t index, const wchar_t* text, uint32_t colour,
                                       int32_t numerator, int32_t denominator, int32_t x, int32_t y) {
  return FromBool(proxies_.ShowText3(render_id, index, text, colour, numerator, denominator, x, y));
}

HRESULT CVideoRenderManager::SetDisplayMode(uint32_t render_id, int32_t mode) {
  AVDEV_LOG("Call Interface CVideoRenderManager::SetDisplayMode dwRenderID[%d] mode[%d]\n", render_id, mode);
  return FromBool(proxies_.SetDisplayMode(render_id, mode));
}

HRESULT CVideoRenderManager::ReadLastFrame(uint32_t render_id, uint8_t* buffer, uint32_t* count) {
  // Only `count` is checked here; `buffer` is passed on as given, null included.
  if (count == nullptr) return E_POINTER;
  return FromBool(proxies_.ReadLastFrame(render_id, buffer, count));
}

HRESULT CVideoRenderManager::SetRawDataCallback(uint32_t render_id, void* user, VideoRenderRawDataCallback callback) {
  AVDEV_LOG("Call Interface CVideoRenderManager::SetRawDataCallback dwRenderID[%d]\n", render_id);
  // No answer from the proxies is used, so S_OK does not tell the caller that the render id was
  // known.
  proxies_.SetRawDataCallback(render_id, user, callback);
  return S_OK;
}

HRESULT CVideoRenderManager::SetRenderWnd(uint32_t render_id, void* parent_view) {
  AVDEV_LOG("Call Interface CVideoRenderManager::SetRenderWnd dwRenderID[%d] hWnd[%p]\n", render_id, parent_view);
  proxies_.SetRenderWnd(render_id, parent_view);
  return S_OK;
}

HRESULT CVideoRenderManager::GetRenderPos(uint32_t render_id, tagRECT* rect) {
  if (rect == nullptr) return E_POINTER;
  return FromBool(proxies_.GetRenderPos(render_id, rect));
}

HRESULT CVideoRenderManager::PauseRender(uint32_t render_id, int8_t pause) {
  AVDEV_LOG("Call Interface CVideoRenderManager::PauseRender dwRenderID[%d] bPause[%d]\n", render_id, pause);
  return FromBool(proxies_.PauseRender(render_id, pause));
}

HRESULT CVideoRenderManager::GetRenderWinPos(uint32_t render_id, RenderWinRect* rect) {
  if (rect == nullptr) return E_POINTER;
  return FromBool(proxies_.GetRenderWinPos(render_id, rect));
}

HRESULT CVideoRenderManager::SetRenderWinPos(uint32_t render_id, const tagRECT* rect) {
  if (rect == nullptr) return E_POINTER;
  return FromBool(proxies_.SetRenderWinPos(render_id, rect));
}

HRESULT CVideoRenderManager::ReadLastFrame2(uint32_t render_id, uint8_t* buffer, uint64_t buffer_size,
                                            uint32_t* count, tagBITMAPINFOHEADER* format) {
  // Unlike its neighbours, this returns the proxies' own result code unchanged, and it leaves
  // every pointer check to them.
  return proxies_.ReadLastFrame2(render_id, buffer, buffer_size, count, format);
}

}  // namespace av_device
