/*
 * Accepts frames without decoding or drawing them: Write reports success and drops the data, while
 * the save and read calls report failure. The pool and stream id are kept but not used. Pause
 * changes only a flag, and Destroy releases the render target under the main lock.
 */
#include "Client/public_zodivi/ZODivi/WVideo/Render/render_proxy_codec_video.h"

namespace wvideo {

RenderProxyCodecVideo::RenderProxyCodecVideo(uint32_t render_id, void* parent_view, const WBASE_NOTIFY* notify,
                                             RenderFramePool* pool, uint32_t stream_id)
    : RenderProxyBase(render_id, parent_view, notify), pool_(pool), stream_id_(stream_id) {}

RenderProxyCodecVideo::~RenderProxyCodecVideo() = default;

// No thread is started, so Destroy has none to wait for.
bool RenderProxyCodecVideo::Open() { return true; }
void RenderProxyCodecVideo::Destroy() {
  WBASELIB::WAutoLock hold(&main_lock_);
  if (render_) render_->Release();
}
bool RenderProxyCodecVideo::Write(const uint8_t*, uint32_t, const tagBITMAPINFOHEADER*) { return true; }
bool RenderProxyCodecVideo::SavePicture(const wchar_t*) { return false; }
// Any nonzero value means paused: on a running render Pause(2) returns true, and Pause(1) after it
// returns false.
bool RenderProxyCodecVideo::Pause(int8_t pause) {
  const bool want = pause != 0;
  if (want == paused_) return false;
  paused_ = want;
  return true;
}
bool RenderProxyCodecVideo::ReadLastFrame(uint8_t*, uint32_t* count) {
  if (count) *count = 0;
  return false;
}
HRESULT RenderProxyCodecVideo::ReadLastFrame2(uint8_t*, uint64_t, uint32_t*, tagBITMAPINFOHEADER*) { return E_FAIL; }
void RenderProxyCodecVideo::SetSyncTime(IPlaySyncTime*) {}
void RenderProxyCodecVideo::GetState(VideoRender_State* state) {
  if (state) *state = VideoRender_State{};
}
void RenderProxyCodecVideo::DoDrawLastFrame() {}

}  // namespace wvideo
