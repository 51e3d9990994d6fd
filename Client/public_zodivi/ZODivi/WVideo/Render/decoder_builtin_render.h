// The target of a decoder that draws by itself: forwards its few requests to
// the decoder plug-in's drawing entries. No built-in plug-in has them, so
// with today's plug-ins every request does nothing.
#pragma once

#include "Client/public_zodivi/ZODivi/WVideo/Render/render_base.h"

namespace wvideo {

class CDecoderBuiltInRender final : public RenderBase {
 public:
  int Init(void* parent_view) override;
  void Draw(const uint8_t* picture, uint32_t length) override;
  int Release() override { return 0; }
  int SetSourceFormat(const tagBITMAPINFOHEADER& format) override;
  void SetRenderWnd(void* parent_view) override;
  void SetDisplayMode(int32_t mode) override;
  void GetDrawRect(tagRECT* rect) override;
  void GetWinRect(tagRECT* rect) override;
  // 0, 0, 1920, 1080.
  void GetDisplayRect(tagRECT* rect) override;
  // 0 x 0.
  void GetMonitorSize(double* width, double* height) override;
  void GetVideoOrg(tagPOINT*) override {}
  void GetDisplayOrg(tagPOINT*) override {}
};

}  // namespace wvideo
