/*
 * Fits a remote desktop's frames into a native view and hands them over. Control goes from
 * CViewRenderMac through a ViewRenderMac_* function to OnMain, which runs a small lambda on the
 * loop's thread. Init must come before SetVideoFormat, because the Release it starts with wipes
 * both formats. Each Draw measures the view, refits the picture if the size changed, then passes
 * the pixels on. The stop signal is a bare pointer still used by the destructor, so it must
 * outlive the object.
 */
#include "Client/public_zodivi/ZODivi/WVncMP/mac/render_bridge.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "Client/public_zodivi/ZODivi/WVncMP/mac/image_view.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"
#include "baselib/wbase_time.h"

namespace vncview::mac {

namespace {

NSVncRender* CreateImageView(void* parent) { return NSImageVncView::Create(parent); }

// Atomic because the thread that sets the creator need not be the one that loads it in
// ViewRenderMac_Create.
std::atomic<ViewCreator> g_creator{&CreateImageView};

// Runs fn on the loop's thread and waits; false when the wait was refused.
bool OnMain(ViewerStopSignal* stop, const std::function<void()>& fn) {
  if (stop && stop->cancelled()) return false;
  platform::MainRunLoop::Handle loop = stop ? stop->Loop() : platform::MainRunLoop::Main();
  return loop.PostAndWait(fn) == platform::MainRunLoop::WaitResult::kDone;
}

// ViewRect holds edges, ViewRectF a corner and a size: {0, 75, 800, 525} becomes {0, 75, 800,
// 450}.
ViewRectF ToF(const ViewRect& r) { return ViewRectF{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

}  // namespace

// The smaller scale decides and the rest becomes two equal bars. A 1600 x 900 frame in 800 x 600
// has scales 0.5 and 0.67: 450 rows, bars of 75. The margin is truncated, so the result can exceed
// `scaled` by one: 303 rows in 500 give a margin of 98 and 304 rows.
ViewRect LetterboxRect(int W, int H, int w, int h) {
  ViewRect r{0, 0, W, H};
  if (w <= 0 || h <= 0) return r;
  double sx = static_cast<double>(W) / w, sy = static_cast<double>(H) / h;
  if (sy > sx) {
    int scaled = static_cast<int>(sx * h);
    int m = std::abs((scaled - H) / 2);
    r.top = m;
    r.bottom = H - m;
  } else {
    int scaled = static_cast<int>(sy * w);
    int m = std::abs((scaled - W) / 2);
    r.left = m;
    r.right = W - m;
  }
  return r;
}

void SetViewCreator(ViewCreator creator) { g_creator = creator ? creator : &CreateImageView; }

NSVncRender* ViewRenderMac_Create(ViewerStopSignal* stop, void* parent) {
  NSVncRender* view = nullptr;
  ViewCreator creator = g_creator.load();
  OnMain(stop, [&] { view = creator(parent); });
  return view;
}

bool SetKeyAndMouseCallback(ViewerStopSignal* stop, NSVncRender* view, KeyCallback key, PointerCallback pointer) {
  if (!view) return false;
  return OnMain(stop, [&] { view->setCallback(key, pointer); });
}

bool ViewRenderMac_SetVideoFormat(ViewerStopSignal* stop, NSVncRender* view, int width, int height, int bpp) {
  if (!view) return false;
  return OnMain(stop, [&] { view->setVideoWidth(width, height, bpp); });
}

bool ViewRenderMac_SetDstRect(ViewerStopSignal* stop, NSVncRender* view, const ViewRect* rect) {
  if (!view || !rect) return false;
  ViewRectF r = ToF(*rect);
  return OnMain(stop, [&] { view->setDstRect(r); });
}

bool ViewRenderMac_SetDstBoudsRect(ViewerStopSignal* stop, NSVncRender* view, const ViewRect* rect) {
  if (!view || !rect) return false;
  ViewRectF r = ToF(*rect);
  return OnMain(stop, [&] { view->setDstBoudsRect(r); });
}

// The outputs are written only on success; a refused wait or a view without a size leaves them as
// they were.
bool ViewRenderMac_GetWindowSize(ViewerStopSignal* stop, NSVncRender* view, int* width, int* height) {
  if (!view) return false;
  bool ok = false;
  int w = 0, h = 0;
  if (!OnMain(stop, [&] { ok = view->getWindowSize(&w, &h); }) || !ok) return false;
  *width = w;
  *height = h;
  return true;
}

void ViewRenderMac_Draw(NSVncRender* view, const uint8_t* data, uint32_t length, int top, int bottom) {
  if (view && data) view->render(data, length, top, bottom);
}

// The caller must drop its pointer after this call: from another thread the view is destroyed
// later, through the copy the lambda holds.
void ViewRenderMac_Destroy(ViewerStopSignal* stop, NSVncRender* view) {
  if (!view) return;
  platform::MainRunLoop::Handle loop = stop ? stop->Loop() : platform::MainRunLoop::Main();
  if (loop.IsLoopThread()) {
    view->destroy();
    return;
  }
  // Without waiting: the main thread may be the one stopping this viewer.
  // A loop that is gone refuses the post; the view then belongs to no one
  // who could touch it safely, and is left to the application's teardown.
  loop.Post([view] { view->destroy(); });
}

CViewRenderMac::CViewRenderMac(ViewerStopSignal* stop, std::function<uint32_t()> clock)
    : stop_(stop), clock_(clock ? std::move(clock) : std::function<uint32_t()>([] { return WBASELIB::GetTickCount(); })) {}

CViewRenderMac::~CViewRenderMac() { Release(); }

bool CViewRenderMac::Init(void* parent) {
  Release();
  view_ = ViewRenderMac_Create(stop_, parent);
  if (!view_) {
    VNCMP_LOG("CreateNativeWindow failed.\n");
    return false;
  }
  parent_ = parent;
  render_.biSize = 40;
  render_.biPlanes = 1;
  render_.biBitCount = 32;
  render_.biCompression = 0;
  start_ = clock_();
  // Callbacks may have been set before there was a view, so a new one is given the kept pair.
  if (key_ || pointer_) SetKeyAndMouseCallback(stop_, view_, key_, pointer_);
  AdjustZoom();
  return true;
}

void CViewRenderMac::Release() {
  // With input_ cleared, the same header set after a new Init is not taken for unchanged, and so
  // reaches the new view.
  input_ = tagBITMAPINFOHEADER{};
  render_ = tagBITMAPINFOHEADER{};
  if (view_) {
    // The view's callbacks reach this window's connection: they go first.
    SetKeyAndMouseCallback(stop_, view_, nullptr, nullptr);
    ViewRenderMac_Destroy(stop_, view_);
    view_ = nullptr;
  }
}

bool CViewRenderMac::AdjustZoom() {
  int W = 0, H = 0;
  if (input_.biWidth <= 0 || input_.biHeight <= 0 || !view_ || !ViewRenderMac_GetWindowSize(stop_, view_, &W, &H))
    return false;
  ViewRect r = LetterboxRect(W, H, input_.biWidth, input_.biHeight);
  dst_ = letterbox_ = r;
  ViewRenderMac_SetDstRect(stop_, view_, &r);
  last_w_ = W;
  last_h_ = H;
  return true;
}

bool CViewRenderMac::Draw(const uint8_t* data, size_t length, int top, int bottom) {
  // The view reads what the format describes: never more than the buffer.
  if (length < input_.biSizeImage) {
    VNCMP_LOG("CViewRenderMac::Draw,frame of %zu bytes is shorter than its format's %u.\n", length,
              input_.biSizeImage);
    return false;
  }
  if (!view_) {
    // The unsigned difference stays right when the tick count wraps: 5 - 0xFFFFFFF0 is 21.
    if (parent_ && clock_() - start_ < 15001u) {
      view_ = ViewRenderMac_Create(stop_, parent_);
      if (view_ && (key_ || pointer_)) SetKeyAndMouseCallback(stop_, view_, key_, pointer_);
    }
    if (!view_) return false;
  }
  int W = 0, H = 0;
  if (!ViewRenderMac_GetWindowSize(stop_, view_, &W, &H)) return false;
  if (!(W == last_w_ && H == last_h_) && !AdjustZoom()) return false;
  // The format's size is passed, not `length`, so surplus bytes in the buffer are ignored.
  ViewRenderMac_Draw(view_, data, input_.biSizeImage, top, bottom);
  return true;
}

void CViewRenderMac::SetDstRect(const ViewRect* r) {
  if (!r) return;
  VNCMP_LOG("SetDstRect: %d %d %d %d.\n", r->left, r->top, r->right, r->bottom);
  // dst_ holds the fitted picture once AdjustZoom has run, not the rectangle last asked for: {0,
  // 0, 800, 600} with a 320 x 120 frame can leave {0, 150, 800, 450}.
  if (SameViewRect(*r, dst_)) return;
  dst_ = *r;
  ViewRenderMac_SetDstBoudsRect(stop_, view_, r);
  AdjustZoom();
}

bool CViewRenderMac::GetWindowSize(int* width, int* height) {
  return view_ && ViewRenderMac_GetWindowSize(stop_, view_, width, height);
}

bool CViewRenderMac::SetVideoFormat(const tagBITMAPINFOHEADER& header) {
  if (header.biWidth == 0 || header.biHeight == 0) {
    VNCMP_LOG("CViewRenderMac::SetVideoFormat failed,invalid input format.\n");
    return false;
  }
  if (std::memcmp(&header, &input_, sizeof header) == 0) {
    VNCMP_LOG("CViewRenderMac::SetVideoFormat,format unchanged.\n");
    return true;
  }
  render_.biWidth = header.biWidth;
  render_.biHeight = header.biHeight;
  // The product is taken in 64 bits because it counts bits before the division: 16384 x 16384 x 32
  // is 2^33, though the 2^30 bytes fit.
  render_.biSizeImage =
      static_cast<uint32_t>(static_cast<uint64_t>(header.biWidth) * std::abs(header.biHeight) * render_.biBitCount / 8);
  input_ = header;
  ViewRenderMac_SetVideoFormat(stop_, view_, input_.biWidth, input_.biHeight, input_.biBitCount);
  int W = 0, H = 0;
  // The whole view is the fallback that dst_ and letterbox_ keep when AdjustZoom returns without
  // fitting.
  if (view_ && ViewRenderMac_GetWindowSize(stop_, view_, &W, &H)) dst_ = ViewRect{0, 0, W, H};
  AdjustZoom();
  letterbox_ = dst_;
  VNCMP_LOG("Set render video input format,width = %d,height = %d,bitcount = %d,compression = %u.\n",
            input_.biWidth, input_.biHeight, input_.biBitCount, input_.biCompression);
  return true;
}

bool CViewRenderMac::SetKeyAndMouseCB(void*, KeyCallback key, PointerCallback pointer) {
  // Copies are kept before the originals are moved away, for views made later by Init or Draw.
  key_ = key;
  pointer_ = pointer;
  if (view_) SetKeyAndMouseCallback(stop_, view_, std::move(key), std::move(pointer));
  return true;
}

}  // namespace vncview::mac
