// The memory render path: a viewer window without a view that keeps the
// desktop in a 16-bit 5-6-5 frame buffer and, at every drawn update, hands
// the whole frame as an I420 picture to the data sink, converted by the
// video engine's picture converter. Everything runs on the viewer thread.
#pragma once

#include <cstdint>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/vncview/pixel_buffer.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/view_window.h"
#include "Client/public_zodivi/include/zodivi/video_param.h"
#include "rfb/Cursor.h"

namespace vncview {
namespace mem {

class PixerBufferMem : public mac::PixelBufferMac {
 public:
  PixerBufferMem();
};

// Converts the 16-bit frame to I420 and hands it to the sink.
class CVncVideoRenderMem {
 public:
  CVncVideoRenderMem() = default;
  virtual ~CVncVideoRenderMem();
  CVncVideoRenderMem(const CVncVideoRenderMem&) = delete;
  CVncVideoRenderMem& operator=(const CVncVideoRenderMem&) = delete;

  bool Init(void* window);
  // The format the frame buffer must hold: 16 bits, plain RGB.
  void GetRenderFormat(tagBITMAPINFOHEADER* header) const;
  bool SetVideoFormat(const tagBITMAPINFOHEADER& in);
  // frame holds frame_bytes bytes; a frame shorter than the set format is
  // not drawn.
  void Draw(const uint8_t* frame, size_t frame_bytes, IVNCDataSink* sink);
  void GetDstRect(ViewRect* r) const {
    if (r) *r = dst_;
  }
  bool GetWindowSize(int* w, int* h) const;
  void SetRenderWnd(void* window);

 private:
  void ResetHeaders();

  ViewRect dst_;
  void* window_ = nullptr;
  void* converter_ = nullptr;
  std::vector<uint8_t> out_;
  tagBITMAPINFOHEADER in_{};
  tagBITMAPINFOHEADER outh_{};
};

class CViewWindowMem : public CViewWindow {
 public:
  CViewWindowMem(Callback* callback, void* parent, IVNCDataSink* sink);
  ~CViewWindowMem() override;

  void SetZoomPercent(int) override {}
  void SetBumpScroll(bool) override {}
  rfb::PixelFormat GetNativePF() override { return GetRenderFormat(); }
  void* GetHandle() override { return nullptr; }
  void SetName(const char*) override {}
  void SetPointerEventInterval(int) override {}
  void SetPF(const rfb::PixelFormat& pf) override;
  rfb::PixelFormat GetPF() override { return buffer_.getPFIn(); }
  void SetSize(int width, int height) override { Resize(width, height); }
  bool Resize(int width, int height) override;
  void SetColour(int index, int red, int green, int blue) override { buffer_.setPaletteEntry(index, red, green, blue); }
  void SetCursor(int width, int height, const rfb::Point& hotspot, void* data, void* mask) override;
  void ShowCursor() override {}
  void ServerCutText(const char*, int) override {}
  void FillRect(const rfb::Rect& r, uint32_t pixel) override;
  void ImageRect(const rfb::Rect& r, void* pixels, int encoding) override;
  void CopyRect(const rfb::Rect& r, int src_x, int src_y) override;
  void RefreshWindowPalette(int, int) override {}
  void SetWindowRect(const ViewRect& rect) override;
  void GetWindowRect(ViewRect* rect) override;
  void SetParentWnd(void* parent) override;
  void GetWindowSize(ViewSize* size) override;
  bool CheckViewSize(uint64_t* window_size, int64_t* view_size) override;
  void OnDraw() override;
  void SetViewOption(uint8_t) override {}

  const PixerBufferMem& buffer() const { return buffer_; }
  Callback* callback() const { return callback_; }

 private:
  void InitRender();
  rfb::PixelFormat GetRenderFormat() const;

  Callback* callback_;
  void* parent_;
  IVNCDataSink* sink_;
  rfb::Cursor cursor_;
  rfb::Point hotspot_;
  PixerBufferMem buffer_;
  CVncVideoRenderMem render_;
  ViewRect last_view_;
  bool started_ = false;
  int pending_w_ = 0, pending_h_ = 0;
  ViewRect pending_rect_;
};

}  // namespace mem
}  // namespace vncview
