// The viewer window of render mode 0: the frame buffer in the display
// format and the render bridge to an image view on the main thread. The
// view's input reaches the connection through a context of this window
// alone, cleared when the window goes, so a view that outlives its window
// (its removal is posted) never calls a connection that is gone.
//
// Threads: the connection calls the window on the viewer thread; the view's
// input callbacks run on the main thread.
#pragma once

#include <memory>

#include "Client/public_zodivi/ZODivi/WVncMP/mac/render_bridge.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/pixel_buffer.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/view_window.h"
#include "baselib/wlock.h"

namespace vncview::mac {

// Where a view's input goes while its window lives.
struct InputContext {
  WBASELIB::WPlainLock lock;
  CViewWindow::Callback* target GUARDED_BY(lock) = nullptr;
};

class CViewWindowMac : public CViewWindow {
 public:
  CViewWindowMac(Callback* callback, void* parent, ViewerStopSignal* stop);
  ~CViewWindowMac() override;

  void SetZoomPercent(int) override {}
  void SetBumpScroll(bool) override {}
  rfb::PixelFormat GetNativePF() override { return DisplayFormat(); }
  void* GetHandle() override { return render_.view(); }
  void SetName(const char*) override {}
  void SetPointerEventInterval(int) override {}
  void SetPF(const rfb::PixelFormat& pf) override;
  rfb::PixelFormat GetPF() override { return buffer_.getPFIn(); }
  void SetSize(int width, int height) override { Resize(width, height); }
  bool Resize(int width, int height) override;
  void SetColour(int index, int red, int green, int blue) override { buffer_.setPaletteEntry(index, red, green, blue); }
  void SetCursor(int, int, const rfb::Point&, void*, void*) override {}
  void ShowCursor() override {}
  void ServerCutText(const char*, int) override {}
  void FillRect(const rfb::Rect& r, uint32_t pixel) override { buffer_.fillRect(r, pixel); }
  void ImageRect(const rfb::Rect& r, void* pixels, int) override { buffer_.imageRect(r, pixels); }
  uint8_t* ImageTarget(const rfb::Rect& r, int* stride_px, bool* intact) override {
    return buffer_.directTarget(r, stride_px, intact);
  }
  void ImageWritten(const rfb::Rect& changed) override { buffer_.markWritten(changed); }
  void CopyRect(const rfb::Rect& r, int src_x, int src_y) override;
  void RefreshWindowPalette(int, int) override {}
  void SetWindowRect(const ViewRect& rect) override { render_.SetDstRect(&rect); }
  void GetWindowRect(ViewRect* rect) override { render_.GetDstRect(rect); }
  void SetParentWnd(void* parent) override;
  void GetWindowSize(ViewSize* size) override;
  bool CheckViewSize(uint64_t* window_size, int64_t* view_size) override;
  void OnDraw() override;
  void SetViewOption(uint8_t) override {}

  const PixelBufferMac& buffer() const { return buffer_; }
  CViewRenderMac& render() { return render_; }

 private:
  void InstallCallbacks();

  std::shared_ptr<InputContext> input_;
  PixelBufferMac buffer_;
  CViewRenderMac render_;
  ViewRect last_view_;
};

// Makes render mode 0 use this window.
void RegisterViewWindow();

}  // namespace vncview::mac
