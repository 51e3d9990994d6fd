// The proxy of received video: paces encoded frames by a play clock, decodes
// them and draws the pictures.
//
// Placeholder until the decoding path lands: it accepts frames and drops
// them, so a render manager can already hand out decoding renders.
#pragma once

#include <cstdint>

#include "Client/public_zodivi/ZODivi/WVideo/Render/render_frame_pool.h"
#include "Client/public_zodivi/ZODivi/WVideo/Render/render_proxy_base.h"

namespace wvideo {

class RenderProxyCodecVideo : public RenderProxyBase {
 public:
  RenderProxyCodecVideo(uint32_t render_id, void* parent_view, const WBASE_NOTIFY* notify, RenderFramePool* pool,
                        uint32_t stream_id);
  ~RenderProxyCodecVideo() override;

  bool Open() override;
  void Destroy() override;
  bool Write(const uint8_t* data, uint32_t length, const tagBITMAPINFOHEADER* format) override;
  bool SavePicture(const wchar_t* path) override;
  bool Pause(int8_t pause) override;
  bool ReadLastFrame(uint8_t* buffer, uint32_t* count) override;
  HRESULT ReadLastFrame2(uint8_t* buffer, uint64_t buffer_size, uint32_t* count,
                         tagBITMAPINFOHEADER* format) override;
  void SetSyncTime(IPlaySyncTime* clock) override;
  void GetState(VideoRender_State* state) override;
  void DoDrawLastFrame() override;

 private:
  [[maybe_unused]] RenderFramePool* pool_;
  [[maybe_unused]] uint32_t stream_id_;
  bool paused_ = false;
};

}  // namespace wvideo
