// The render manager component ("VideoRenderManager"): the component shell
// around a render-proxy manager. It maps render ids to stream ids (which
// label log lines), checks arguments and turns the proxies' boolean answers
// into result codes; the renders themselves live in the proxy manager.
// The conference core creates one for all remote video of a meeting.
//
// Threads: any thread (the main thread, and the media transport's receiving
// threads for Write). The component's lock guards only the stream-id map;
// the proxy manager serialises the render calls with its own lock.
#pragma once

#include <cstdint>
#include <map>

#include "Client/public_zodivi/ZODivi/WVideo/Render/render_proxy_manager.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/device_bridge.h"
#include "Client/public_zodivi/include/zodivi/ivideo_render_manager.h"
#include "baselib/wlock.h"
#include "vezororod/framework/frame_unknown.h"

namespace av_device {

class CGlobalDeviceManager;

class CVideoRenderManager : public IVideoRenderManager, public FRAMEWORKSDK::CFrameUnknown {
 public:
  // Null `result` gives null at once.
  static FRAMEWORKSDK::INonDelegatingUnknown* CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                             int32_t* result);
  CVideoRenderManager(IUnknown* outer, IComponentFactory* factory, int32_t* result);
  ~CVideoRenderManager() override;

  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  uint32_t GetRenderStmID(uint32_t render_id) override;
  HRESULT AddRender(void* parent_view, WBASE_NOTIFY* notify, uint32_t* render_id) override;
  HRESULT AddRender2(void* parent_view, WBASE_NOTIFY* notify, uint32_t* render_id, void* reserved) override;
  HRESULT SetSyncTime(uint32_t render_id, IPlaySyncTime* clock) override;
  HRESULT RemoveRender(uint32_t render_id) override;
  HRESULT Write(uint32_t render_id, const uint8_t* data, uint32_t length) override;
  HRESULT SetRenderPos(uint32_t render_id, const tagRECT* rect) override;
  HRESULT Show(uint32_t render_id, int8_t show) override;
  HRESULT ShowText(uint32_t render_id, const wchar_t* text) override;
  HRESULT OnDraw(uint32_t render_id) override;
  HRESULT SavePicture(uint32_t render_id, const wchar_t* path) override;
  HRESULT GetState(uint32_t render_id, VideoRender_State* state) override;
  HRESULT ShowText2(uint32_t render_id, const wchar_t* text, uint32_t colour, int32_t numerator,
                    int32_t denominator, int32_t x, int32_t y) override;
  HRESULT ShowText3(uint32_t render_id, int32_t index, const wchar_t* text, uint32_t colour, int32_t numerator,
                    int32_t denominator, int32_t x, int32_t y) override;
  HRESULT SetDisplayMode(uint32_t render_id, int32_t mode) override;
  HRESULT ReadLastFrame(uint32_t render_id, uint8_t* buffer, uint32_t* count) override;
  HRESULT SetRawDataCallback(uint32_t render_id, void* user, VideoRenderRawDataCallback callback) override;
  HRESULT SetRenderWnd(uint32_t render_id, void* parent_view) override;
  HRESULT GetRenderPos(uint32_t render_id, tagRECT* rect) override;
  HRESULT PauseRender(uint32_t render_id, int8_t pause) override;
  HRESULT GetRenderWinPos(uint32_t render_id, RenderWinRect* rect) override;
  HRESULT SetRenderWinPos(uint32_t render_id, const tagRECT* rect) override;
  HRESULT ReadLastFrame2(uint32_t render_id, uint8_t* buffer, uint64_t buffer_size, uint32_t* count,
                         tagBITMAPINFOHEADER* format) override;

  // The proxies, for the video device's previews and tests.
  wvideo::RenderProxyManager& proxies() { return proxies_; }

 private:
  WBASELIB::WLock lock_;
  std::map<uint32_t, uint32_t> stream_ids_ GUARDED_BY(lock_);
  wvideo::RenderProxyManager proxies_;
  CGlobalDeviceManager* device_manager_ = nullptr;
  ModuleObject counted_;
};

}  // namespace av_device
