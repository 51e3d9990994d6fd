/*
 * Maps each render id to the proxy it owns, looks the id up under one lock and runs the proxy's
 * method with that lock still held. Adding a render takes the next id, stores the proxy and then
 * opens it; destroying one takes it out of the map before stopping it. Calls that go through
 * WithProxy report only whether the id exists, while saving, reading and pausing hand back the
 * proxy's own answer.
 */
#include "Client/public_zodivi/ZODivi/WVideo/Render/render_proxy_manager.h"

#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/Render/render_proxy_codec_video.h"
#include "Client/public_zodivi/ZODivi/WVideo/Render/render_proxy_raw_video.h"
#include "Client/public_zodivi/ZODivi/WVideo/wvideo_log.h"

namespace wvideo {

RenderProxyManager::RenderProxyManager() = default;

RenderProxyManager::~RenderProxyManager() {
  // The ids are copied first because DestroyRender erases from the map, which would break a loop
  // still walking it.
  std::vector<uint32_t> ids;
  {
    WBASELIB::WAutoLock hold(&lock_);
    for (const auto& entry : renders_) ids.push_back(entry.first);
  }
  for (uint32_t id : ids) DestroyRender(id);
}

// The pointer holds good only while the caller keeps the lock; once it is let go, DestroyRender
// may free the proxy.
RenderProxyBase* RenderProxyManager::FindLocked(uint32_t render_id) {
  auto it = renders_.find(render_id);
  return it != renders_.end() ? it->second.get() : nullptr;
}

uint32_t RenderProxyManager::AddDecoderRender(void* parent_view, const WBASE_NOTIFY* notify, uint32_t stream_id) {
  WBASELIB::WAutoLock hold(&lock_);
  const uint32_t id = next_id_++;
  WVIDEO_LOG("AddDecoderRender enter hwnd:%d, stdmid:%d, renderid:%d \n",
             static_cast<int>(reinterpret_cast<uintptr_t>(parent_view)), static_cast<int>(stream_id),
             static_cast<int>(id));
  // The proxy borrows the pool. pool_ is declared before renders_, so it is also destroyed after
  // it.
  auto proxy = std::make_unique<RenderProxyCodecVideo>(id, parent_view, notify, &pool_, stream_id);
  // Taken before the move, which leaves `proxy` null and the map as the owner.
  RenderProxyBase* raw = proxy.get();
  renders_[id] = std::move(proxy);
  raw->Open();
  return id;
}

uint32_t RenderProxyManager::AddRawDataRender(void* parent_view, const WBASE_NOTIFY* notify) {
  WBASELIB::WAutoLock hold(&lock_);
  const uint32_t id = next_id_++;
  WVIDEO_LOG("AddRawDataRender enter hwnd:%d, renderid:%d \n",
             static_cast<int>(reinterpret_cast<uintptr_t>(parent_view)), static_cast<int>(id));
  auto proxy = std::make_unique<RenderProxyRawVideo>(id, parent_view, notify);
  RenderProxyBase* raw = proxy.get();
  renders_[id] = std::move(proxy);
  raw->Open();
  return id;
}

void RenderProxyManager::DestroyRender(uint32_t render_id) {
  WBASELIB::WAutoLock hold(&lock_);
  WVIDEO_LOG("DestroyRender renderid:%d \n", static_cast<int>(render_id));
  auto it = renders_.find(render_id);
  if (it == renders_.end()) return;
  // The entry leaves the map before the shutdown starts, so a lookup made while Destroy runs no
  // longer finds this render.
  std::unique_ptr<RenderProxyBase> proxy = std::move(it->second);
  renders_.erase(it);
  // The raw proxy's destructor calls Destroy again, so Destroy has to accept a second call.
  proxy->Destroy();
  proxy.reset();
}

bool RenderProxyManager::Write(uint32_t render_id, const uint8_t* data, uint32_t length) {
  WBASELIB::WAutoLock hold(&lock_);
  RenderProxyBase* proxy = FindLocked(render_id);
  if (proxy == nullptr) return false;
  // A raw proxy drops the data here, as its Write returns at once on a null format. The proxy's
  // answer is not passed on.
  proxy->Write(data, length, nullptr);
  return true;
}

bool RenderProxyManager::WriteAllRender(const uint8_t* data, uint32_t length, const tagBITMAPINFOHEADER* format) {
  WBASELIB::WAutoLock hold(&lock_);
  // Decoding proxies are in the same map, so they are handed the picture too. The lock spans the
  // whole loop, so no other thread can add or remove a render midway.
  for (auto& entry : renders_) entry.second->Write(data, length, format);
  return true;
}


// Capturing by reference works here and below because WithProxy runs the lambda before it returns,
// while the arguments still exist.
bool RenderProxyManager::ShowText(uint32_t id, const wchar_t* text) { return WithProxy(id, [&](RenderProxyBase* proxy) { proxy->ShowText(text); }); }

bool RenderProxyManager::ShowText2(uint32_t id, const wchar_t* text, uint32_t colour, int32_t numerator,
                                   int32_t denominator, int32_t x, int32_t y) {
  return WithProxy(id, [&](RenderProxyBase* proxy) { proxy->ShowText2(text, colour, numerator, denominator, x, y); });
}

bool RenderProxyManager::ShowText3(uint32_t id, int32_t index, const wchar_t* text, uint32_t colour,
                                   int32_t numerator, int32_t denominator, int32_t x, int32_t y) {
  return WithProxy(id, [&](RenderProxyBase* proxy) { proxy->ShowText3(index, text, colour, numerator, denominator, x, y); });
}

bool RenderProxyManager::OnDraw(uint32_t id) { return WithProxy(id, [&](RenderProxyBase* proxy) { proxy->OnDraw(); }); }
bool RenderProxyManager::Show(uint32_t id, int8_t show) { return WithProxy(id, [&](RenderProxyBase* proxy) { proxy->Show(show); }); }
// The base keeps the mode as a pending operation, so true means the render was found, not that the
// picture already shows the new mode.
bool RenderProxyManager::SetDisplayMode(uint32_t id, int32_t mode) { return WithProxy(id, [&](RenderProxyBase* proxy) { proxy->SetDisplayMode(mode); }); }
bool RenderProxyManager::SetSyncTime(uint32_t id, IPlaySyncTime* clock) {
  return WithProxy(id, [&](RenderProxyBase* proxy) { proxy->SetSyncTime(clock); });
}

bool RenderProxyManager::GetState(uint32_t id, VideoRender_State* state) {
  if (state == nullptr) return false;
  return WithProxy(id, [&](RenderProxyBase* proxy) { proxy->GetState(state); });
}

bool RenderProxyManager::GetRenderPos(uint32_t id, tagRECT* rect) {
  if (rect == nullptr) return false;
  // For an unknown id the rectangle keeps what the caller had in it.
  return WithProxy(id, [&](RenderProxyBase* proxy) { proxy->GetRenderPos(rect); });
}

bool RenderProxyManager::GetRenderWinPos(uint32_t id, tagRECT* rect) {
  if (rect == nullptr) return false;
  return WithProxy(id, [&](RenderProxyBase* proxy) { proxy->GetRenderWinPos(rect); });
}

bool RenderProxyManager::SetRenderWinPos(uint32_t id, const tagRECT* rect) {
  // The proxy takes a reference, so a null pointer has to stop before it is dereferenced below.
  if (rect == nullptr) return false;
  return WithProxy(id, [&](RenderProxyBase* proxy) { proxy->SetRenderWinPos(*rect); });
}

bool RenderProxyManager::SavePicture(uint32_t id, const wchar_t* path) {
  WBASELIB::WAutoLock hold(&lock_);
  RenderProxyBase* proxy = FindLocked(id);
  // False means an unknown id or a refusal by the proxy. True from a raw proxy means the request
  // was stored; the file is written with the next picture drawn.
  return proxy != nullptr && proxy->SavePicture(path);
}

bool RenderProxyManager::ReadLastFrame(uint32_t id, uint8_t* buffer, uint32_t* count) {
  WBASELIB::WAutoLock hold(&lock_);
  RenderProxyBase* proxy = FindLocked(id);
  // An unknown id leaves `count` unwritten, whereas the decoding proxy sets it to 0 when it fails.
  return proxy != nullptr && proxy->ReadLastFrame(buffer, count);
}

bool RenderProxyManager::PauseRender(uint32_t id, int8_t pause) {
  WBASELIB::WAutoLock hold(&lock_);
  RenderProxyBase* proxy = FindLocked(id);
  // False covers both an unknown id and a render already in the wanted state.
  return proxy != nullptr && proxy->Pause(pause);
}

HRESULT RenderProxyManager::ReadLastFrame2(uint32_t id, uint8_t* buffer, uint64_t buffer_size, uint32_t* count,
                                           tagBITMAPINFOHEADER* format) {
  WBASELIB::WAutoLock hold(&lock_);
  RenderProxyBase* proxy = FindLocked(id);
  // The decoding proxy also answers E_FAIL, so this code alone does not show that the id is
  // unknown.
  return proxy != nullptr ? proxy->ReadLastFrame2(buffer, buffer_size, count, format) : E_FAIL;
}

void RenderProxyManager::SetRawDataCallback(uint32_t id, void* user, VideoRenderRawDataCallback callback) {
  WBASELIB::WAutoLock hold(&lock_);
  // A raw proxy runs the callback inside Write. For a picture sent through WriteAllRender the
  // manager's lock is held then, so a slow callback holds up calls on the other renders.
  if (RenderProxyBase* proxy = FindLocked(id)) proxy->SetRawDataCallback(user, callback);
}

void RenderProxyManager::SetRenderWnd(uint32_t id, void* parent_view) {
  WBASELIB::WAutoLock hold(&lock_);
  if (RenderProxyBase* proxy = FindLocked(id)) proxy->SetRenderWnd(parent_view);
}

size_t RenderProxyManager::GetCount() {
  WBASELIB::WAutoLock hold(&lock_);
  return renders_.size();
}

}  // namespace wvideo
