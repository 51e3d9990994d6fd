// Chooses and drives a render's drawing view: reads the render type
// ("zodivi.video.mac.rendertype": 0 or absent OpenGL, anything else the
// accelerated view, which this platform serves with the OpenGL view too)
// and forwards to the platform view layer.
//
// Threads: the owning render target's (the proxy's thread or lock).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/render_view.h"

namespace wvideo {

class MacRenderView {
 public:
  // Reads the render type from the configuration center, when there is one.
  MacRenderView();
  explicit MacRenderView(int render_type);

  void MacRenderView_Create(void* parent_view);
  void MacRenderView_SetParent(void* parent_view);
  // 0 when the view took the picture, -1 without a view or for empty input.
  int MacRenderView_Draw(const uint8_t* pixels, uint32_t length, int width, int height);
  void MacRenderView_Destroy();
  bool MacRenderView_GetRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
  bool MacRenderView_GetMonitorSize(double* width, double* height);
  bool MacRenderView_GetScreenResolution(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);

  bool HasView() const { return view_.HasView(); }
  int render_type() const { return render_type_; }
  platform::ui::RenderView& view() { return view_; }

  // The render type the configuration names (0 when absent).
  static int ConfiguredRenderType();

 private:
  int render_type_;
  platform::ui::RenderView view_;
  bool reported_no_view_ = false;
  bool reported_draw_failure_ = false;
};

}  // namespace wvideo
