/*
 * Sits between callers on various threads and the render target that draws. Window, mode and
 * redraw requests are recorded as bits in pending_ under op_lock_, and ProcessRenderOperate later
 * takes them and applies them to render_ under main_lock_. Queries go to the target directly under
 * main_lock_, and SetRender swaps the target and queues a new initialisation. The code here
 * releases one lock before taking the other, an order that changes must keep to avoid deadlock.
 * WritePicFile stands apart: it saves a picture as a 24-bit BMP using just its arguments.
 */
#include "Client/public_zodivi/ZODivi/WVideo/Render/render_proxy_base.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/Render/render_win_area.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/hwacc_controller.h"
#include "Client/public_zodivi/ZODivi/WVideo/tlibyuv_converter.h"
#include "Client/public_zodivi/ZODivi/WVideo/wvideo_log.h"
#include "vezororod/framework/config_center.h"

namespace wvideo {

namespace {

constexpr const char* kVisualResolutionKey = "zodivi.video.display.visualres";
constexpr uint32_t kBmpFileHeaderBytes = 14;
constexpr uint32_t kBmpInfoHeaderBytes = 40;
constexpr uint32_t kBmpPixelOffset = kBmpFileHeaderBytes + kBmpInfoHeaderBytes;

// The present flag lets ClampVisualResolution tell a missing setting from a stored 0.
int64_t ReadVisualResolution() {
  int64_t value = 0;
  bool present = false;
  if (IConfigCenter* center = g_hwAccController.GetConfigCenter()) {
    present = center->LocalGetInt64(kVisualResolutionKey, &value) != FALSE;
    center->Release();
  }
  return ClampVisualResolution(present, value);
}

// Values are written byte by byte because BMP fields are little-endian whatever the host: 24
// becomes 18 00 in hexadecimal.
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// 32-bit layouts turned into bottom-up 24-bit BMP rows by hand: the
// converter only converts to and from planar pictures.
bool Pack32To24(const uint8_t* picture, uint32_t length, const tagBITMAPINFOHEADER& format, uint32_t row_bytes,
                uint8_t* out) {
  const int64_t width = format.biWidth;
  const int64_t height = format.biHeight < 0 ? -static_cast<int64_t>(format.biHeight) : format.biHeight;
  // The whole picture is checked before a row pointer is formed, in 64 bits so that the product
  // cannot wrap. A 640 x 480 picture needs 1,228,800 bytes.
  if (static_cast<uint64_t>(width) * height * 4 > length) return false;
  // "BGRA" holds alpha, red, green, blue, top row first; plain 32-bit RGB
  // holds blue, green, red, unused, bottom row first (top first with a
  // negative height).
  const bool argb = format.biCompression == FOURCC_BGRA;
  const bool source_top_down = argb || format.biHeight < 0;
  for (int64_t y = 0; y < height; ++y) {
    // For a top-down picture of 3 rows, BMP row 0 comes from source row 2 and BMP row 2 from
    // source row 0.
    const int64_t source_row = source_top_down ? height - 1 - y : y;  // BMP rows run bottom-up
    const uint8_t* s = picture + source_row * width * 4;
    // Rows advance by the padded length, and the padding bytes keep the zeros the caller filled
    // the buffer with.
    uint8_t* d = out + y * row_bytes;
    for (int64_t x = 0; x < width; ++x, s += 4, d += 3) {
      if (argb) {
        d[0] = s[3], d[1] = s[2], d[2] = s[1];
      } else {
        d[0] = s[0], d[1] = s[1], d[2] = s[2];
      }
    }
  }
  return true;
}

// write may accept just part of the data, so the loop goes on from where it stopped. A call
// interrupted by a signal is repeated, and other errors end it.
bool WriteAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// The target is created here but not bound to the parent view; that waits for the first
// ProcessRenderOperate, so Init runs on the thread that makes that call. The notification settings
// are copied, so the caller's structure need not outlive the constructor.
RenderProxyBase::RenderProxyBase(uint32_t render_id, void* parent_view, const WBASE_NOTIFY* notify)
    : render_id_(render_id), visual_resolution_(ReadVisualResolution()) {
  if (notify != nullptr) {
    notify_ = *notify;
    has_notify_ = true;
  }
  {
    WBASELIB::WAutoLock hold(&op_lock_);
    parent_.Reset(platform::ui::ParentView::FromHandle(parent_view));
    pending_ = RENDER_OP_INIT;
  }
  WBASELIB::WAutoLock hold(&main_lock_);
  render_imp_ = RENDER_IMP_PLATFORM;
  render_ = RenderBase::CreateRender(RENDER_IMP_PLATFORM);
}

RenderProxyBase::~RenderProxyBase() {
  WBASELIB::WAutoLock hold(&main_lock_);
  if (render_) render_->Release();
  render_.reset();
}

void RenderProxyBase::Show(int8_t show) { show_.store(show); }

void RenderProxyBase::ShowText(const wchar_t* text) { text_writer_.SetText(text); }

void RenderProxyBase::ShowText2(const wchar_t* text, uint32_t colour, int32_t numerator, int32_t denominator,
                                int32_t x, int32_t y) {
  // Converting before dividing keeps the fraction, so 3 over 4 gives 0.75 rather than 0. A zero
  // denominator gives a ratio of 0.
  const float ratio = denominator != 0 ? static_cast<float>(numerator) / static_cast<float>(denominator) : 0.f;
  text_writer_.SetText2(text, colour, x, y, ratio);
}

void RenderProxyBase::ShowText3(int32_t index, const wchar_t* text, uint32_t colour, int32_t numerator,
                                int32_t denominator, int32_t x, int32_t y) {
  const float ratio = denominator != 0 ? static_cast<float>(numerator) / static_cast<float>(denominator) : 0.f;
  text_writer_.SetText3(index, text, colour, x, y, ratio);
}

void RenderProxyBase::OnDraw() {
  WBASELIB::WAutoLock hold(&op_lock_);
  // Repeated requests before the next ProcessRenderOperate merge into one bit and cause one
  // redraw.
  pending_ |= RENDER_OP_DRAW_LAST;
}

void RenderProxyBase::SetDisplayMode(int32_t mode) {
  // The mode is stored before its bit is set, so whoever picks up the bit reads this mode or a
  // newer one. Of several quick changes, the last wins.
  display_mode_.store(mode);
  WBASELIB::WAutoLock hold(&op_lock_);
  pending_ |= RENDER_OP_DISPLAY_MODE;
}

void RenderProxyBase::SetRenderWnd(void* parent_view) {
  WVIDEO_LOG("RenderProxyBase::SetRenderWnd: Begin\n");
  {
    WBASELIB::WAutoLock hold(&op_lock_);
    parent_.Reset(platform::ui::ParentView::FromHandle(parent_view));
    pending_ |= RENDER_OP_RENDER_WND;
  }
  // Called after op_lock_ is released, so that an implementation can take that lock itself.
  OnRenderWndChanged();
  WVIDEO_LOG("RenderProxyBase::SetRenderWnd: End\n");
}

void RenderProxyBase::SetRawDataCallback(void* user, VideoRenderRawDataCallback callback) {
  WBASELIB::WAutoLock hold(&main_lock_);
  raw_user_ = user;
  raw_callback_ = callback;
}

void RenderProxyBase::CallRawDataCallback(tagBITMAPINFOHEADER* format, uint8_t* picture, uint32_t length) {
  WBASELIB::WAutoLock hold(&main_lock_);
  // The callback runs under main_lock_, so a SetRawDataCallback on another thread waits for a
  // running call to end. The old callback and its user pointer are no longer used here once that
  // returns.
  if (raw_callback_ != nullptr) raw_callback_(raw_user_, format, picture, length);
}

void RenderProxyBase::GetRenderPos(tagRECT* rect) {
  if (rect == nullptr) return;
  WBASELIB::WAutoLock hold(&main_lock_);
  if (render_) render_->GetDrawRect(rect);
}

void RenderProxyBase::GetRenderWinPos(tagRECT* rect) {
  if (rect == nullptr) return;
  WBASELIB::WAutoLock hold(&main_lock_);
  // A rectangle set through SetRenderWinPos takes priority, and the target is not asked at all.
  if (fixed_win_) {
    *rect = fixed_win_rect_;
    return;
  }
  if (!render_) return;
  // Zeroed first because a target leaves the rectangle unchanged when it does not know its window.
  tagRECT window{};
  render_->GetWinRect(&window);
  // The cache is keyed on the window rectangle alone, so the screen and monitor are queried again
  // just when the window has moved or changed size.
  if (window == last_win_rect_) {
    *rect = last_win_answer_;
    return;
  }
  last_win_rect_ = window;
  WinAreaInput in;
  in.window = window;
  tagRECT display{};
  render_->GetDisplayRect(&display);
  in.display_width = display.right - display.left;
  in.display_height = display.bottom - display.top;
  render_->GetMonitorSize(&in.monitor_width, &in.monitor_height);
  in.visual_resolution = visual_resolution_;
  const WinAreaResult out = ComputeRenderWinArea(in);
  if (out.computed) {
    WVIDEO_LOG("RenderProxyBase::GetRenderWinPos: dbWndWidth[%f] dbWndHeight[%f] dbImageW[%f] dbImageH[%f] "
               "\tdbMonitorW[%f] dbMonitorH[%f] dbDistance[%f] \r\n",
               static_cast<double>(window.right - window.left), static_cast<double>(window.bottom - window.top),
               out.image_width, out.image_height, in.monitor_width, in.monitor_height, out.distance);
  }
  // Every answer is remembered, the unchanged window included, so that the
  // cache never returns an answer computed for another window.
  last_win_answer_ = out.area;
  *rect = out.area;
}

void RenderProxyBase::SetRenderWinPos(const tagRECT& rect) {
  WBASELIB::WAutoLock hold(&main_lock_);
  fixed_win_rect_ = rect;
  fixed_win_ = true;
}

// A snapshot: another thread may add or take operations as soon as the lock is released.
uint32_t RenderProxyBase::PendingOperations() {
  WBASELIB::WAutoLock hold(&op_lock_);
  return pending_;
}

RenderImp RenderProxyBase::render_imp() {
  WBASELIB::WAutoLock hold(&main_lock_);
  return render_imp_;
}

void RenderProxyBase::ProcessRenderOperate() {
  uint32_t ops;
  platform::ui::ParentViewRef parent;
  {
    WBASELIB::WAutoLock hold(&op_lock_);
    // Bits and parent are taken in one locked step, so they belong together. A request arriving
    // after this sets its bit anew and is handled by the next call.
    ops = pending_;
    pending_ = 0;
    parent = parent_;
  }
  if (ops == 0) return;
  WBASELIB::WAutoLock hold(&main_lock_);
  if (!render_) {
    WVIDEO_LOG("ProcessRenderOperate m_pRender is NULL \n");
    return;
  }
  void* view = parent ? parent->AsHandle() : nullptr;
  if (ops & RENDER_OP_DRAW_LAST) DoDrawLastFrame();
  if (ops & RENDER_OP_INIT) render_->Init(view);
  if (ops & RENDER_OP_RENDER_WND) render_->SetRenderWnd(view);
  if (ops & RENDER_OP_DISPLAY_MODE) render_->SetDisplayMode(display_mode_.load());
}

void RenderProxyBase::SetRender(RenderImp imp) {
  WVIDEO_LOG("RenderProxyBase::SetRender: begin.\n");
  // Requests queued so far are applied to the old target before it is replaced.
  ProcessRenderOperate();
  {
    WBASELIB::WAutoLock hold(&main_lock_);
    if (imp == render_imp_) return;
    render_imp_ = imp;
    if (render_) {
      WVIDEO_LOG("RenderProxyBase::SetRender: delete m_pRender.\n");
      // Release gives up the view and buffers before the object is deleted and before the new
      // target is made.
      render_->Release();
      render_.reset();
    }
    render_ = RenderBase::CreateRender(imp);
    if (!render_) {
      render_imp_ = RENDER_IMP_NULL;
      render_ = RenderBase::CreateRender(RENDER_IMP_NULL);
    }
  }
  {
    WBASELIB::WAutoLock hold(&op_lock_);
    // The new target has no view yet; this makes the next ProcessRenderOperate initialise it with
    // the parent kept in parent_.
    pending_ = RENDER_OP_INIT;
  }
  WVIDEO_LOG("RenderProxyBase::SetRender: end.\n");
}

// Calls back on the caller's thread without taking a lock here. Notification modes other than the
// callback one are ignored.
void RenderProxyBase::NotifyEvent(uint32_t event, uint32_t value) {
  if (!has_notify_ || notify_.nNotifyMode != WBASE_NOTIFYMODE_CALLBACK || notify_.pCallback == nullptr) return;
  notify_.pCallback(notify_.nMsgId, event, value, 0, notify_.nUserData);
}

bool RenderProxyBase::WritePicFile(const uint8_t* picture, uint32_t length, const tagBITMAPINFOHEADER& format,
                                   const char* path) {
  if (path == nullptr || picture == nullptr) return false;
  const int64_t width = format.biWidth;
  const int64_t height = format.biHeight < 0 ? -static_cast<int64_t>(format.biHeight) : format.biHeight;
  // The limit keeps the 32-bit sizes below from overflowing: 16384 x 16384 needs 805,306,368 bytes
  // of pixels.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
  // BMP rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes of pixels and a row
  // of 16.
  const uint32_t row_bytes = static_cast<uint32_t>((width * 3 + 3) / 4 * 4);
  const uint32_t image_bytes = row_bytes * static_cast<uint32_t>(height);
  // Zero filling also supplies the header fields not written below, among them the compression,
  // where 0 means uncompressed RGB, and the resolution and palette counts.
  std::vector<uint8_t> file(kBmpPixelOffset + image_bytes, 0);
  uint8_t* pixels = file.data() + kBmpPixelOffset;

  if (format.biBitCount == 32 && (format.biCompression == FOURCC_BGRA || format.biCompression == BI_RGB)) {
    if (!Pack32To24(picture, length, format, row_bytes, pixels)) return false;
  } else {
    tagBITMAPINFOHEADER out{};
    out.biSize = 40;
    out.biWidth = static_cast<int32_t>(width);
    out.biHeight = static_cast<int32_t>(height);  // bottom-up rows, as BMP files keep them
    out.biPlanes = 1;
    out.biBitCount = 24;
    out.biCompression = BI_RGB;
    out.biSizeImage = image_bytes;
    WImageFilter::TlibyuvConverter converter;
    if (!converter.SetBmpInfo(format, out, 0)) return false;
    // A planar picture's stride is that of its luma plane, one byte per pixel. Packed formats use
    // their pixel size, so 640 pixels of 16 bits give 1280.
    const int src_stride = WImageFilter::TlibyuvConverter::IsPlanar(format.biCompression)
                               ? static_cast<int>(width)
                               : static_cast<int>(width * format.biBitCount / 8);
    if (converter.Convert(picture, length, src_stride, pixels, static_cast<int>(row_bytes)) < 0) return false;
  }

  uint8_t* h = file.data();
  h[0] = 'B', h[1] = 'M';
  PutLe32(h + 2, kBmpPixelOffset + image_bytes);
  PutLe32(h + 10, kBmpPixelOffset);
  uint8_t* info = h + kBmpFileHeaderBytes;
  PutLe32(info + 0, kBmpInfoHeaderBytes);
  PutLe32(info + 4, static_cast<uint32_t>(width));
  // A positive height tells BMP readers that the rows run bottom-up, matching both conversion
  // paths above.
  PutLe32(info + 8, static_cast<uint32_t>(height));
  PutLe16(info + 12, 1);
  PutLe16(info + 14, 24);
  PutLe32(info + 20, image_bytes);

  // Opened only after the conversion has succeeded, so a rejected picture leaves an existing file
  // at this path untouched.
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    WVIDEO_LOG("ERR::RenderProxyBase::WritePicFile: Open file [%s] failed.\n", path);
    return false;
  }
  const bool ok = WriteAll(fd, file.data(), file.size());
  // The descriptor is closed even after a failed write, and the result counts because some file
  // systems report a write error only at close.
  const bool closed = close(fd) == 0;
  return ok && closed;
}

}  // namespace wvideo
