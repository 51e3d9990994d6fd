#include "Client/public_zodivi/ZODivi/WVncMP/mac/view_window_mac.h"

#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/view_connection.h"

namespace vncview::mac {

namespace {

CViewWindow* MakeWindow(CViewWindow::Callback* callback, void* parent, ViewerStopSignal* stop) {
  return new CViewWindowMac(callback, parent, stop);
}

}  // namespace

void RegisterViewWindow() { CVNCViewConnection::SetPlatformWindowFactory(&MakeWindow); }

CViewWindowMac::CViewWindowMac(Callback* callback, void* parent, ViewerStopSignal* stop)
    : input_(std::make_shared<InputContext>()), render_(stop) {
  {
    WBASELIB::WAutoLock lock(&input_->lock);
    input_->target = callback;
  }
  if (render_.Init(parent)) InstallCallbacks();
}

CViewWindowMac::~CViewWindowMac() {
  {
    WBASELIB::WAutoLock lock(&input_->lock);
    input_->target = nullptr;
  }
  render_.Release();
}

void CViewWindowMac::InstallCallbacks() {
  std::shared_ptr<InputContext> ctx = input_;
  render_.SetKeyAndMouseCB(
      nullptr,
      [ctx](uint32_t key, bool down) {
        WBASELIB::WAutoLock lock(&ctx->lock);
        if (ctx->target) ctx->target->keyEvent(key, down);
      },
      [ctx](int x, int y, int mask) {
        WBASELIB::WAutoLock lock(&ctx->lock);
        if (ctx->target) ctx->target->pointerEvent(rfb::Point(x, y), mask);
      });
}

void CViewWindowMac::SetPF(const rfb::PixelFormat& pf) { buffer_.setPF(pf, DisplayFormat()); }

bool CViewWindowMac::Resize(int w, int h) {
  // The buffer takes any size while it has no format yet; the size must fit
  // the display format it is drawn in.
  if (!PixelBufferMac::FrameFits(w, h, DisplayFormat().bpp) || !buffer_.setSize(w, h)) {
    VNCMP_LOG("CViewWindowMac::Resize,w = %d,h = %d refused: larger than the frame buffer holds.\n", w, h);
    return false;
  }
  tagBITMAPINFOHEADER hdr;
  hdr.biSize = 40;
  hdr.biWidth = w;
  hdr.biHeight = h;
  hdr.biPlanes = 1;
  hdr.biBitCount = 32;
  hdr.biSizeImage = static_cast<uint32_t>(static_cast<uint64_t>(w) * h * 4);
  render_.SetVideoFormat(hdr);
  return true;
}

void CViewWindowMac::CopyRect(const rfb::Rect& r, int src_x, int src_y) {
  buffer_.copyRect(r, rfb::Point(r.tl.x - src_x, r.tl.y - src_y));
}

void CViewWindowMac::OnDraw() {
  int top = 0, bottom = 0;
  buffer_.dirtyRows(&top, &bottom);
  // Rows a view never received stay owed to the next draw.
  if (render_.Draw(buffer_.pixels(), buffer_.byteSize(), top, bottom)) buffer_.clearDirtyRows();
}

void CViewWindowMac::SetParentWnd(void* parent) {
  tagBITMAPINFOHEADER hdr;
  render_.GetRenderFormat(&hdr);
  if (render_.Init(parent)) {
    InstallCallbacks();
    if (hdr.biWidth > 0) SetSize(hdr.biWidth, hdr.biHeight);
  }
}

void CViewWindowMac::GetWindowSize(ViewSize* size) {
  int w = 0, h = 0;
  *size = render_.GetWindowSize(&w, &h) ? ViewSize{w, h} : ViewSize{};
}

bool CViewWindowMac::CheckViewSize(uint64_t* window_size, int64_t* view_size) {
  ViewRect r;
  render_.GetOriginalViewRect(&r);
  if (SameViewRect(r, last_view_)) return false;
  int w = 0, h = 0;
  if (!render_.GetWindowSize(&w, &h)) return false;
  last_view_ = r;
  // The owner learns the remote desktop's size (the frame it renders), not
  // the picture fitted into the view: it sizes the view from that size, and
  // a fitted size fed back would shrink the picture at every zoom below
  // 100 %.
  tagBITMAPINFOHEADER hdr;
  render_.GetRenderFormat(&hdr);
  PackWindowAndImageSize(w, h, hdr.biWidth, hdr.biHeight, window_size, view_size);
  VNCMP_LOG("View Size Changed,w = %d %d,h = %d %d.\n", r.right - r.left, w, r.bottom - r.top, h);
  return true;
}

}  // namespace vncview::mac
