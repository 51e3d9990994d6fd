// The target that accepts everything and draws nowhere: the fall-back when
// no other target can be made.
#pragma once

#include "Client/public_zodivi/ZODivi/WVideo/Render/render_base.h"

namespace wvideo {

class CNullRender final : public RenderBase {
 public:
  int Init(void*) override { return 1; }
  void Draw(const uint8_t*, uint32_t) override {}
  int Release() override { return 0; }
  int SetSourceFormat(const tagBITMAPINFOHEADER&) override { return 1; }
  void SetRenderWnd(void*) override {}
  void SetDisplayMode(int32_t) override {}
  void GetDrawRect(tagRECT*) override {}
  void GetWinRect(tagRECT*) override {}
  void GetDisplayRect(tagRECT*) override {}
  void GetMonitorSize(double*, double*) override {}
  void GetVideoOrg(tagPOINT*) override {}
  void GetDisplayOrg(tagPOINT*) override {}
};

}  // namespace wvideo
