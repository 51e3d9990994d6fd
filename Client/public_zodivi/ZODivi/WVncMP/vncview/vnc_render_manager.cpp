/*
 * Keeps sharing viewers under numeric ids and forwards calls to them. AddRender2 creates a viewer
 * through the component factory, starts it and hands back its id; the other calls look that id up
 * in renders_, and RemoveRender or the destructor stops and releases the viewer. lock_ guards
 * renders_ and next_id_. Forwarded calls run with it held, while a viewer is stopped only after it
 * has left the map and the lock is free.
 */
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/vnc_render_manager.h"

#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/vnc_view_mp.h"

namespace vncview {

namespace {
}  // namespace

CVNCRenderManager::CVNCRenderManager(IUnknown* outer, IComponentFactory* factory)
    : CFrameUnknown("VideoRenderManager", outer, factory), logger_use_(factory) {
  VNCMP_LOG("Enter fun CVNCRenderManager::CVNCRenderManager\n");
}

CVNCRenderManager::~CVNCRenderManager() {
  VNCMP_LOG("Enter fun CVNCRenderManager::~CVNCRenderManager\n");
  // Viewers left in the map would keep their threads running after the
  // manager is gone: stop and release them.
  std::map<uint32_t, IVncViewMP*> left;
  {
    WBASELIB::WAutoLock lock(&lock_);
    // Swapping empties the map under the lock, so the loop below can stop the viewers without
    // holding it.
    left.swap(renders_);
  }
  for (auto& [id, viewer] : left) {
    viewer->StopView();
    viewer->Release();
  }
}

FRAMEWORKSDK::INonDelegatingUnknown* CVNCRenderManager::CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                                       int32_t* result) {
  VNCMP_LOG("Call Interface CVNCRenderManager::CreateInstance\n");
  if (result == nullptr) return nullptr;
  *result = S_OK;
  return new CVNCRenderManager(outer, factory);
}

// Both ids yield the IVideoRenderManager pointer, so a caller that asks with IID_IVncViewMP must
// still use the result as an IVideoRenderManager.
HRESULT CVNCRenderManager::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  // The media transport asks for the sharing render manager under the
  // viewer's interface id: the manager is the viewer's face towards it.
  if (iid == IID_IVideoRenderManager || iid == IID_IVncViewMP)
    return GetComponentInterface(static_cast<IVideoRenderManager*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

size_t CVNCRenderManager::renderCount() {
  WBASELIB::WAutoLock lock(&lock_);
  return renders_.size();
}

HRESULT CVNCRenderManager::AddRender2(void* window, WBASE_NOTIFY* notify, uint32_t* render_id, void* data) {
  {
    WBASELIB::WAutoLock lock(&lock_);
    VNCMP_LOG("Call Interface CVNCRenderManager::AddRender hWnd[%p] pNotify[%p], renderID[%d]\n", window,
              static_cast<void*>(notify), next_id_);
  }
  if (!notify || !render_id || !data) return E_FAIL;
  IComponentFactory* factory = GetFactory();
  IVncViewMP* viewer = nullptr;
  if (!factory ||
      factory->CreateComponent(CLSID_VncViewMP, IID_IVncViewMP, nullptr, reinterpret_cast<void**>(&viewer)) < 0 ||
      !viewer)
    return E_FAIL;
  WBASELIB::WAutoLock lock(&lock_);
  // The map takes over the reference from CreateComponent; RemoveRender or the destructor releases
  // it. If next_id_ is 5, the viewer is stored under 5, the caller gets 5 and the next viewer gets
  // 6.
  renders_[next_id_] = viewer;
  *render_id = next_id_++;
  // lock_ is still held here, so a call that uses the new id waits until the viewer has been
  // started.
  viewer->Initialize(nullptr, notify);
  viewer->StartNoNetView(static_cast<const VNCViewConfig_S*>(data));
  return S_OK;
}

HRESULT CVNCRenderManager::RemoveRender(uint32_t render_id) {
  VNCMP_LOG("DestroyRender renderid:%d \n", render_id);
  IVncViewMP* viewer = nullptr;
  {
    WBASELIB::WAutoLock lock(&lock_);
    auto it = renders_.find(render_id);
    // An unknown id counts as already removed, so a repeated removal does nothing and succeeds,
    // whereas the forwarding calls return E_FAIL for it.
    if (it == renders_.end()) return S_OK;
    viewer = it->second;
    renders_.erase(it);
  }
  // Stopped outside the lock: the stop joins the viewer's thread.
  if (viewer) {
    viewer->StopView();
    viewer->Release();
  }
  return S_OK;
}

// Runs body with lock_ held, so RemoveRender cannot take out and release the viewer in the middle
// of a call. The return statements leave the enclosing method, which must therefore return
// HRESULT. Commas in body must sit inside parentheses, since braces do not stop the preprocessor
// from splitting arguments there.
#define WITH_VIEWER(id, body)                                \
  do {                                                       \
    WBASELIB::WAutoLock lock(&lock_);                        \
    auto it = renders_.find(id);                             \
    if (it == renders_.end() || !it->second) return E_FAIL;   \
    IVncViewMP* viewer = it->second;                         \
    body;                                                    \
  } while (0)

HRESULT CVNCRenderManager::Write(uint32_t render_id, const uint8_t* data, uint32_t length) {
  WITH_VIEWER(render_id, {
    viewer->WriteVncData(data, length);
    return S_OK;
  });
}

// The downcast relies on AddRender2 creating each entry as CLSID_VncViewMP.
HRESULT CVNCRenderManager::GetState(uint32_t render_id, VideoRender_State* state) {
  WITH_VIEWER(render_id, {
    static_cast<CVncViewMP*>(viewer)->GetVideoState(state);
    return S_OK;
  });
}

HRESULT CVNCRenderManager::AddCommonDataSink(uint32_t render_id, ICommonDataSink* sink) {
  WITH_VIEWER(render_id, return viewer->SetCommonDataSink(sink));
}

// The untyped pointer is taken as a VNCViewConfig_S, the type AddRender2 also expects in data.
HRESULT CVNCRenderManager::SetConfig(uint32_t render_id, const void* config) {
  WITH_VIEWER(render_id, return viewer->SetConfig(static_cast<const VNCViewConfig_S*>(config)));
}

HRESULT CVNCRenderManager::GetConfig(uint32_t render_id, void* config) {
  WITH_VIEWER(render_id, return viewer->GetConfig(static_cast<VNCViewConfig_S*>(config)));
}

// Clears the sink before ByeFromServer; the viewer stays registered under its id until
// RemoveRender.
HRESULT CVNCRenderManager::RemoveCommonDataSink(uint32_t render_id) {
  WITH_VIEWER(render_id, {
    auto* v = static_cast<CVncViewMP*>(viewer);
    v->ClearCommonDataSink();
    v->ByeFromServer();
    return S_OK;
  });
}

#undef WITH_VIEWER

}  // namespace vncview
