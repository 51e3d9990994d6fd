// Owns the render proxies of one render manager (the remote-video component,
// or a video device's previews), hands out render ids (1, 2, 3 ... never
// reused while the manager lives) and forwards every render operation to
// the right proxy.
//
// Every operation holds the manager's lock for its whole run, so a call on
// one render and the destruction of another are serialised and no call ever
// reaches a proxy being destroyed. DestroyRender and a decoding proxy's Pause
// wait for the proxy's thread while holding it; proxy threads never take the
// manager's lock, so these waits end. An unknown render id gives false (or
// E_FAIL for ReadLastFrame2) and does nothing.
//
// Threads: any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "Client/public_zodivi/ZODivi/WVideo/Render/render_frame_pool.h"
#include "Client/public_zodivi/ZODivi/WVideo/Render/render_proxy_base.h"
#include "baselib/wlock.h"

namespace wvideo {

class RenderProxyManager {
 public:
  RenderProxyManager();
  // Destroys every render left, in id order.
  ~RenderProxyManager();
  RenderProxyManager(const RenderProxyManager&) = delete;
  RenderProxyManager& operator=(const RenderProxyManager&) = delete;

  // A decoding render for received video; its thread runs on return.
  uint32_t AddDecoderRender(void* parent_view, const WBASE_NOTIFY* notify, uint32_t stream_id);
  // A render of raw pictures (a camera's preview).
  uint32_t AddRawDataRender(void* parent_view, const WBASE_NOTIFY* notify);
  // Stops, destroys and forgets the render; an unknown id does nothing.
  void DestroyRender(uint32_t render_id);

  // An encoded frame to one render (no format). True when the render exists.
  bool Write(uint32_t render_id, const uint8_t* data, uint32_t length);
  // A picture with its format to every render, in id order. Always true.
  bool WriteAllRender(const uint8_t* data, uint32_t length, const tagBITMAPINFOHEADER* format);

  bool ShowText(uint32_t render_id, const wchar_t* text);
  bool ShowText2(uint32_t render_id, const wchar_t* text, uint32_t colour, int32_t numerator, int32_t denominator,
                 int32_t x, int32_t y);
  bool ShowText3(uint32_t render_id, int32_t index, const wchar_t* text, uint32_t colour, int32_t numerator,
                 int32_t denominator, int32_t x, int32_t y);
  bool OnDraw(uint32_t render_id);
  bool Show(uint32_t render_id, int8_t show);
  bool SetDisplayMode(uint32_t render_id, int32_t mode);
  bool SetSyncTime(uint32_t render_id, IPlaySyncTime* clock);
  // False for a null record before looking the render up.
  bool GetState(uint32_t render_id, VideoRender_State* state);
  bool GetRenderPos(uint32_t render_id, tagRECT* rect);
  bool GetRenderWinPos(uint32_t render_id, tagRECT* rect);
  bool SetRenderWinPos(uint32_t render_id, const tagRECT* rect);
  // The proxy's own answer.
  bool SavePicture(uint32_t render_id, const wchar_t* path);
  bool ReadLastFrame(uint32_t render_id, uint8_t* buffer, uint32_t* count);
  bool PauseRender(uint32_t render_id, int8_t pause);
  HRESULT ReadLastFrame2(uint32_t render_id, uint8_t* buffer, uint64_t buffer_size, uint32_t* count,
                         tagBITMAPINFOHEADER* format);
  void SetRawDataCallback(uint32_t render_id, void* user, VideoRenderRawDataCallback callback);
  void SetRenderWnd(uint32_t render_id, void* parent_view);

  size_t GetCount();

  RenderFramePool* frame_pool() { return &pool_; }

 private:
  RenderProxyBase* FindLocked(uint32_t render_id) REQUIRES(lock_);
  // Runs `call` on the render under the manager's lock; false for an
  // unknown id.
  template <class Call>
  bool WithProxy(uint32_t render_id, Call&& call) {
    WBASELIB::WAutoLock hold(&lock_);
    RenderProxyBase* proxy = FindLocked(render_id);
    if (proxy == nullptr) return false;
    call(proxy);
    return true;
  }

  // The pool outlives every proxy that borrows from it.
  RenderFramePool pool_{kRenderFramePoolBlock};
  WBASELIB::WLock lock_;
  std::map<uint32_t, std::unique_ptr<RenderProxyBase>> renders_ GUARDED_BY(lock_);
  uint32_t next_id_ GUARDED_BY(lock_) = 1;
};

}  // namespace wvideo
