// The viewer window interface every window of the viewer implements (the
// platform window, the memory window and the null window), its callback
// back into the connection, and the receiver of the viewer's output when
// it renders without a view.
//
// The connection calls the window on the viewer thread; the window calls
// the callback's input operations on its own (the main) thread.
#pragma once

#include <cstdint>

#include "Client/public_zodivi/include/zodivi/ivnc_mp.h"
#include "rfb/InputHandler.h"
#include "rfb/PixelFormat.h"
#include "rfb/Rect.h"

namespace vncview {

struct ViewRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct ViewSize {
  int32_t cx = 0;
  int32_t cy = 0;
};

inline bool SameViewRect(const ViewRect& a, const ViewRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The two values a view-size change is reported with: (window width << 16)
// | window height, and (image width << 16) | (image height & 0xFFFF).
inline void PackWindowAndImageSize(int window_w, int window_h, int image_w, int image_h, uint64_t* window_size,
                                   int64_t* image_size) {
  *window_size = (static_cast<uint64_t>(static_cast<uint32_t>(window_w)) << 16) | static_cast<uint32_t>(window_h);
  *image_size = (static_cast<int64_t>(image_w) << 16) | (image_h & 0xFFFF);
}

// The same with the view rectangle as the image (windows whose view is the
// frame itself).
inline void PackViewSize(const ViewRect& view, int window_w, int window_h, uint64_t* window_size,
                         int64_t* view_size) {
  PackWindowAndImageSize(window_w, window_h, view.right - view.left, view.bottom - view.top, window_size, view_size);
}

class CViewWindow {
 public:
  class Callback : public rfb::InputHandler {
   public:
    virtual void DisplayChanged() {}
    virtual void PaintCompleted() = 0;
    virtual uint64_t SysCommand(uint64_t, int64_t) { return 0; }
    virtual void CloseWindow() = 0;
    virtual void RefreshMenu(bool) {}
  };

  virtual ~CViewWindow() = default;
  virtual void* GetImage() { return nullptr; }
  virtual void SetZoomPercent(int percent) = 0;
  virtual void SetBumpScroll(bool on) = 0;
  virtual rfb::PixelFormat GetNativePF() = 0;
  virtual void* GetHandle() = 0;
  virtual void SetName(const char* name) = 0;
  virtual void SetEmulate3(bool) {}
  virtual void SetPointerEventInterval(int ms) = 0;
  virtual void SetPF(const rfb::PixelFormat& pf) = 0;
  virtual rfb::PixelFormat GetPF() = 0;
  virtual void SetSize(int width, int height) = 0;
  // SetSize that tells whether the window's frame buffer holds a desktop
  // this large: false leaves everything as it was, and the caller must not
  // go on with that size. Windows without a buffer of their own take any.
  virtual bool Resize(int width, int height) {
    SetSize(width, height);
    return true;
  }
  virtual void SetColour(int index, int red, int green, int blue) = 0;
  virtual void SetCursor(int width, int height, const rfb::Point& hotspot, void* data, void* mask) = 0;
  virtual void ShowCursor() = 0;
  virtual void ServerCutText(const char* text, int length) = 0;
  virtual void FillRect(const rfb::Rect& r, uint32_t pixel) = 0;
  virtual void ImageRect(const rfb::Rect& r, void* pixels, int encoding) = 0;
  // The frame buffer's pixels of r when they are kept in the input format
  // (no translation), for decoders to write into directly; null otherwise.
  // *intact: nothing else was written since the previous direct write of r.
  virtual uint8_t* ImageTarget(const rfb::Rect&, int* /*stride_px*/, bool* /*intact*/) { return nullptr; }
  // The part of a rectangle handed out by ImageTarget that was rewritten.
  virtual void ImageWritten(const rfb::Rect& /*changed*/) {}
  virtual void CopyRect(const rfb::Rect& r, int src_x, int src_y) = 0;
  virtual void RefreshWindowPalette(int first, int count) = 0;
  virtual void SetWindowRect(const ViewRect& rect) = 0;
  virtual void GetWindowRect(ViewRect* rect) = 0;
  virtual void SetParentWnd(void* parent) = 0;
  virtual void GetWindowSize(ViewSize* size) = 0;
  // True when the view size changed since the last call.
  virtual bool CheckViewSize(uint64_t* window_size, int64_t* view_size) = 0;
  virtual void OnDraw() = 0;
  virtual void SetViewOption(uint8_t option) = 0;
};

// What the viewer hands out when it renders without a view. Results are
// ignored.
class IVNCDataSink {
 public:
  virtual int32_t OnImageData(int width, int height, uint32_t size, const uint8_t* i420) = 0;
  // An 8-byte frame header, then the frame's codec bytes.
  virtual int32_t OnH264Data(const uint8_t* buffer, uint32_t length) = 0;
  // An 18-byte rectangle header, then the pixels.
  virtual int32_t OnRectData(const uint8_t* buffer, uint32_t length) = 0;

 protected:
  virtual ~IVNCDataSink() = default;
};

namespace mem {

// Render mode 1: no view at all; H.264 goes to the data sink untouched.
class CViewWindowNull : public CViewWindow {
 public:
  CViewWindowNull(Callback* callback, void* parent) : callback_(callback), parent_(parent) {}
  void SetZoomPercent(int) override {}
  void SetBumpScroll(bool) override {}
  rfb::PixelFormat GetNativePF() override { return pf_; }
  void* GetHandle() override { return nullptr; }
  void SetName(const char*) override {}
  void SetPointerEventInterval(int) override {}
  void SetPF(const rfb::PixelFormat& pf) override { pf_ = pf; }
  rfb::PixelFormat GetPF() override { return pf_; }
  void SetSize(int, int) override {}
  void SetColour(int, int, int, int) override {}
  void SetCursor(int, int, const rfb::Point&, void*, void*) override {}
  void ShowCursor() override {}
  void ServerCutText(const char*, int) override {}
  void FillRect(const rfb::Rect&, uint32_t) override {}
  void ImageRect(const rfb::Rect&, void*, int) override {}
  void CopyRect(const rfb::Rect&, int, int) override {}
  void RefreshWindowPalette(int, int) override {}
  void SetWindowRect(const ViewRect&) override {}
  void GetWindowRect(ViewRect* rect) override { *rect = ViewRect{}; }
  void SetParentWnd(void* parent) override { parent_ = parent; }
  void GetWindowSize(ViewSize* size) override { *size = ViewSize{}; }
  bool CheckViewSize(uint64_t*, int64_t*) override { return false; }
  void OnDraw() override {}
  void SetViewOption(uint8_t) override {}
  Callback* callback() const { return callback_; }
  void* parent() const { return parent_; }

 private:
  Callback* callback_;
  void* parent_;
  rfb::PixelFormat pf_;
};

}  // namespace mem
}  // namespace vncview
