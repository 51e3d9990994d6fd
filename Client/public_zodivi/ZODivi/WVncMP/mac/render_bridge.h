// The bridge between the viewer window on the viewer thread and its render
// view on the main thread.
//
// The ViewRenderMac_* functions run the view's operations on the main
// thread with the run loop's post-and-wait, except ViewRenderMac_Draw (the
// view copies the frame on the calling thread) and ViewRenderMac_Destroy
// (posted without waiting from other threads). Every wait gives up at once
// when the viewer's stop signal is cancelled or the loop cancels its waits,
// so a main thread that stops the viewer never waits for a viewer thread
// that waits for it; a refused wait reads as a failure (no view, no size).
//
// CViewRenderMac, owned by the window, keeps the frame format and computes
// the letterbox that fits the frame into the view with its aspect kept.
#pragma once

#include <cstdint>
#include <functional>

#include "Client/public_zodivi/ZODivi/WVncMP/mac/vnc_render.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/stop_signal.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/view_window.h"
#include "Client/public_zodivi/include/zodivi/video_param.h"

namespace vncview::mac {

// The largest rectangle of the frame's aspect inside a view of W x H,
// centred (truncating as the view does).
ViewRect LetterboxRect(int view_w, int view_h, int image_w, int image_h);

// Makes the view on the main thread (parent: a platform::ui::ParentView
// handle or null). Replaceable for tests; the default is the image view.
using ViewCreator = NSVncRender* (*)(void* parent);
void SetViewCreator(ViewCreator creator);

// The context the bridge waits in: the viewer's stop signal (null: never
// cancelled) and, through it, the loop.
NSVncRender* ViewRenderMac_Create(ViewerStopSignal* stop, void* parent);
bool SetKeyAndMouseCallback(ViewerStopSignal* stop, NSVncRender* view, KeyCallback key, PointerCallback pointer);
bool ViewRenderMac_SetVideoFormat(ViewerStopSignal* stop, NSVncRender* view, int width, int height, int bpp);
bool ViewRenderMac_SetDstRect(ViewerStopSignal* stop, NSVncRender* view, const ViewRect* rect);
bool ViewRenderMac_SetDstBoudsRect(ViewerStopSignal* stop, NSVncRender* view, const ViewRect* rect);
bool ViewRenderMac_GetWindowSize(ViewerStopSignal* stop, NSVncRender* view, int* width, int* height);
// Rows [top, bottom) changed since the previous frame handed to the view.
void ViewRenderMac_Draw(NSVncRender* view, const uint8_t* data, uint32_t length, int top, int bottom);
void ViewRenderMac_Destroy(ViewerStopSignal* stop, NSVncRender* view);

class CViewRenderMac {
 public:
  explicit CViewRenderMac(ViewerStopSignal* stop, std::function<uint32_t()> clock = {});
  virtual ~CViewRenderMac();
  CViewRenderMac(const CViewRenderMac&) = delete;
  CViewRenderMac& operator=(const CViewRenderMac&) = delete;

  bool Init(void* parent);
  void Release();
  bool AdjustZoom();
  // Rows [top, bottom) changed since the previous call that returned true;
  // false when the frame did not reach a view.
  // data holds length bytes; a frame shorter than the set format is not
  // drawn (false).
  bool Draw(const uint8_t* data, size_t length, int top, int bottom);
  void SetDstRect(const ViewRect* r);
  bool GetWindowSize(int* width, int* height);
  void GetDstRect(ViewRect* r) const {
    if (r) *r = dst_;
  }
  void GetOriginalViewRect(ViewRect* r) const {
    if (r) *r = letterbox_;
  }
  bool SetVideoFormat(const tagBITMAPINFOHEADER& header);
  bool SetKeyAndMouseCB(void*, KeyCallback key, PointerCallback pointer);
  void GetRenderFormat(tagBITMAPINFOHEADER* out) const { *out = render_; }
  NSVncRender* view() const { return view_; }

 private:
  ViewerStopSignal* stop_;
  std::function<uint32_t()> clock_;
  ViewRect dst_, letterbox_;
  tagBITMAPINFOHEADER input_{}, render_{};
  void* parent_ = nullptr;
  NSVncRender* view_ = nullptr;
  uint32_t start_ = 0;
  int last_w_ = 0, last_h_ = 0;
  KeyCallback key_;
  PointerCallback pointer_;
};

}  // namespace vncview::mac
