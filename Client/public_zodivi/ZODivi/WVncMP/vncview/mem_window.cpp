#include "Client/public_zodivi/ZODivi/WVncMP/vncview/mem_window.h"

#include <cstring>

#include "Client/public_zodivi/ZODivi/WVideo/image_filter.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"

namespace vncview {
namespace mem {

namespace {

rfb::LogWriter vlog("PixerBufferMem");

}  // namespace

PixerBufferMem::PixerBufferMem() : mac::PixelBufferMac(&vlog) {}

CVncVideoRenderMem::~CVncVideoRenderMem() { TImage_Convert_Destroy(converter_); }

void CVncVideoRenderMem::ResetHeaders() {
  in_ = tagBITMAPINFOHEADER{};
  outh_ = tagBITMAPINFOHEADER{};
  outh_.biSize = 40;
  outh_.biPlanes = 1;
  outh_.biBitCount = 12;
  outh_.biCompression = FOURCC_I420;
}

bool CVncVideoRenderMem::Init(void* window) {
  ResetHeaders();
  window_ = window;
  return true;
}

void CVncVideoRenderMem::GetRenderFormat(tagBITMAPINFOHEADER* header) const {
  *header = outh_;
  header->biPlanes = 1;
  header->biBitCount = 16;
  header->biCompression = 0;
}

bool CVncVideoRenderMem::SetVideoFormat(const tagBITMAPINFOHEADER& in) {
  if (in.biWidth <= 0 || in.biHeight == 0) {
    VNCMP_LOG("CVncVideoRenderMem::SetVideoFormat failed,invalid input format.\n");
    return false;
  }
  if (std::memcmp(&in, &in_, sizeof in) == 0) {
    VNCMP_LOG("CVncVideoRenderMem::SetVideoFormat,format unchanged.\n");
    return true;
  }
  TImage_Convert_Destroy(converter_);
  int w = in.biWidth, h = in.biHeight < 0 ? -in.biHeight : in.biHeight;
  outh_.biWidth = w;
  outh_.biHeight = h;
  outh_.biSizeImage = static_cast<uint32_t>(static_cast<uint64_t>(w) * h * 12 / 8);
  if (in.biCompression != outh_.biCompression || in.biBitCount != outh_.biBitCount ||
      in.biPlanes != outh_.biPlanes) {
    converter_ = TImage_Convert_Create();
    if (!converter_) {
      VNCMP_LOG("CVncVideoRenderMem::SetVideoFormat,TImage_Convert_Create failed.\n");
      return false;
    }
    // Flag 1: the frame buffer is top-down although plain RGB headers
    // describe bottom-up pictures.
    if (!TImage_Convert_SetFormat(converter_, in, outh_, 1)) {
      TImage_Convert_Destroy(converter_);
      VNCMP_LOG("CVncVideoRenderMem::SetVideoFormat,TImage_Convert_SetFormat failed.\n");
      return false;
    }
    VNCMP_LOG(
        "TImage_Convert_SetFormat::SetVideoFormat,In compression = %u,bitcount = %d,render compression = %u,"
        "bitcount = %d.\n",
        in.biCompression, in.biBitCount, outh_.biCompression, outh_.biBitCount);
    if (out_.size() < outh_.biSizeImage) out_.resize(outh_.biSizeImage);
  }
  in_ = in;
  dst_ = ViewRect{0, 0, w, h};
  VNCMP_LOG("Set render video input format,width = %d,height = %d,bitcount = %d,compression = %u.\n", w, h,
            in.biBitCount, in.biCompression);
  return true;
}

void CVncVideoRenderMem::Draw(const uint8_t* frame, size_t frame_bytes, IVNCDataSink* sink) {
  if (!frame || in_.biWidth <= 0) return;
  // The converter reads what the format describes: a frame buffer that
  // holds less (a size it refused) is never handed to it.
  if (frame_bytes < in_.biSizeImage) {
    VNCMP_LOG("CVncVideoRenderMem::Draw,frame of %zu bytes is shorter than its format's %u.\n", frame_bytes,
              in_.biSizeImage);
    return;
  }
  const uint8_t* image = frame;
  if (in_.biCompression != outh_.biCompression || in_.biBitCount != outh_.biBitCount) {
    if (!converter_) return;
    if (TImage_Convert_Convert(converter_, const_cast<uint8_t*>(frame), static_cast<uint32_t>(frame_bytes),
                               in_.biBitCount / 8 * in_.biWidth, out_.data(), outh_.biWidth) != 0)
      return;
    image = out_.data();
  }
  if (sink) sink->OnImageData(outh_.biWidth, outh_.biHeight, outh_.biSizeImage, image);
}

bool CVncVideoRenderMem::GetWindowSize(int* w, int* h) const {
  *w = outh_.biWidth;
  *h = outh_.biHeight;
  return true;
}

void CVncVideoRenderMem::SetRenderWnd(void* window) {
  if (!window) return;
  tagBITMAPINFOHEADER kept = in_;
  ResetHeaders();
  window_ = window;
  SetVideoFormat(kept);
}

CViewWindowMem::CViewWindowMem(Callback* callback, void* parent, IVNCDataSink* sink)
    : callback_(callback), parent_(parent), sink_(sink) {
  VNCMP_LOG("Construct CViewWindowMem object.\n");
}

CViewWindowMem::~CViewWindowMem() { VNCMP_LOG("Deconstruct CViewWindowMem object.\n"); }

rfb::PixelFormat CViewWindowMem::GetRenderFormat() const {
  // The renderer's 16-bit plain RGB header: 5-6-5.
  return rfb::PixelFormat(16, 16, false, true, 31, 63, 31, 11, 5, 0);
}

void CViewWindowMem::SetPF(const rfb::PixelFormat& pf) {
  if (!pf.equal(buffer_.getPFIn())) SetCursor(0, 0, rfb::Point(), nullptr, nullptr);
  if (!started_)
    buffer_.setPFIn(pf);
  else
    buffer_.setPF(pf, GetRenderFormat());
}

bool CViewWindowMem::Resize(int w, int h) {
  // Before the render starts the buffer has no format yet and would take
  // any size; the size must fit the 16-bit frame it becomes.
  if (!mac::PixelBufferMac::FrameFits(w, h, GetRenderFormat().bpp) || !buffer_.setSize(w, h)) {
    VNCMP_LOG("CViewWindowMem::setSize,w = %d,h = %d refused: larger than the frame buffer holds.\n", w, h);
    return false;
  }
  if (started_) {
    tagBITMAPINFOHEADER hdr;
    render_.GetRenderFormat(&hdr);
    hdr.biWidth = w;
    hdr.biHeight = h;
    hdr.biSizeImage = static_cast<uint32_t>(static_cast<uint64_t>(w) * h * hdr.biBitCount / 8);
    render_.SetVideoFormat(hdr);
  } else {
    pending_w_ = w;
    pending_h_ = h;
  }
  VNCMP_LOG("CViewWindowMem::setSize,w = %d,h = %d.\n", w, h);
  return true;
}

void CViewWindowMem::SetCursor(int w, int h, const rfb::Point& hotspot, void* data, void* mask) {
  hotspot_ = hotspot;
  const rfb::PixelFormat& in = buffer_.getPFIn();
  if (in.bpp != 8 && in.bpp != 16 && in.bpp != 32) return;
  cursor_.setPF(in);
  cursor_.setSize(w, h);
  if (w <= 0 || h <= 0 || !data || !mask) return;
  cursor_.imageRect(cursor_.getRect(), data);
  std::memcpy(cursor_.mask, mask, static_cast<size_t>(cursor_.maskLen()));
  cursor_.hotspot = hotspot;
  cursor_.crop();
}

void CViewWindowMem::InitRender() {
  if (started_) return;
  started_ = true;
  render_.Init(parent_);
  tagBITMAPINFOHEADER hdr;
  render_.GetRenderFormat(&hdr);
  hdr.biWidth = pending_w_;
  hdr.biHeight = pending_h_;
  hdr.biSizeImage = static_cast<uint32_t>(static_cast<uint64_t>(pending_w_) * pending_h_ * 16 / 8);
  render_.SetVideoFormat(hdr);
  buffer_.setPF(buffer_.getPFIn(), GetRenderFormat());
}

void CViewWindowMem::FillRect(const rfb::Rect& r, uint32_t pixel) {
  InitRender();
  buffer_.fillRect(r, pixel);
}

void CViewWindowMem::ImageRect(const rfb::Rect& r, void* pixels, int) {
  InitRender();
  buffer_.imageRect(r, pixels, 0);
}

void CViewWindowMem::CopyRect(const rfb::Rect& r, int src_x, int src_y) {
  InitRender();
  buffer_.copyRect(r, rfb::Point(r.tl.x - src_x, r.tl.y - src_y));
}

void CViewWindowMem::OnDraw() {
  if (started_) render_.Draw(buffer_.pixels(), buffer_.byteSize(), sink_);
}

void CViewWindowMem::SetWindowRect(const ViewRect& rect) {
  if (!started_) {
    pending_rect_ = rect;
    return;
  }
  if (buffer_.pixels()) render_.Draw(buffer_.pixels(), buffer_.byteSize(), sink_);
}

void CViewWindowMem::GetWindowRect(ViewRect* rect) {
  if (started_)
    render_.GetDstRect(rect);
  else
    *rect = pending_rect_;
}

void CViewWindowMem::SetParentWnd(void* parent) {
  if (parent == parent_) return;
  parent_ = parent;
  render_.SetRenderWnd(parent);
  if (buffer_.pixels()) render_.Draw(buffer_.pixels(), buffer_.byteSize(), sink_);
}

void CViewWindowMem::GetWindowSize(ViewSize* size) {
  *size = ViewSize{};
  if (!started_) return;
  int w = 0, h = 0;
  render_.GetWindowSize(&w, &h);
  *size = ViewSize{w, h};
}

bool CViewWindowMem::CheckViewSize(uint64_t* window_size, int64_t* view_size) {
  if (!started_) return false;
  ViewRect r;
  render_.GetDstRect(&r);
  if (SameViewRect(r, last_view_)) return false;
  int w = 0, h = 0;
  if (!render_.GetWindowSize(&w, &h)) return false;
  last_view_ = r;
  PackViewSize(r, w, h, window_size, view_size);
  VNCMP_LOG("CViewWindowMem::View Size Changed,w = %d %d,h = %d %d.\n", r.right - r.left, w, r.bottom - r.top, h);
  return true;
}

}  // namespace mem
}  // namespace vncview
