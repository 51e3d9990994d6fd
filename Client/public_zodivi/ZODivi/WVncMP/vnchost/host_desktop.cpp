#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_desktop.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"
#include "rfb/Region.h"

namespace rfb::x11 {

namespace {
std::atomic<uint64_t> g_delivered_input{0};
std::atomic<uint64_t> g_received_clipboard{0};
}  // namespace

uint64_t DeliveredInputEvents() { return g_delivered_input.load(std::memory_order_relaxed); }
uint64_t ReceivedClipboardTexts() { return g_received_clipboard.load(std::memory_order_relaxed); }

rfb::PixelFormat HostPixelFormat() { return rfb::PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0); }

HostPixelBuffer::HostPixelBuffer(SCustomDesktop* desktop, int width, int height)
    : rfb::FullFramePixelBuffer(HostPixelFormat(), width, height, nullptr),
      desktop_(desktop),
      own_(static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)) * 4, 0) {
  data = own_.data();
}

void HostPixelBuffer::grabRegion(const rfb::Region&) {
  // Coded frames cover the whole buffer, so the whole share is grabbed.
  if (width_ <= 0 || height_ <= 0) return;
  int stride = 0;
  if (const uint8_t* pixels = desktop_->GrabInPlace(width_, height_, &stride);
      pixels != nullptr && stride % 4 == 0 && stride / 4 >= width_) {
    data = const_cast<rdr::U8*>(pixels);
    setExplicitStride(stride / 4);
    return;
  }
  // The last pixels stay when the screen cannot be read.
  if (data != own_.data()) std::memcpy(own_.data(), data, own_.size());
  data = own_.data();
  setExplicitStride(0);
  desktop_->Grab(own_.data(), width_, height_);
}

SCustomDesktop::SCustomDesktop() = default;

SCustomDesktop::~SCustomDesktop() {
  x_.Close();
  grabber_.Close();
}

bool SCustomDesktop::EnsureOpen() {
  const char* name = display_name_.empty() ? nullptr : display_name_.c_str();
  if (!x_.IsOpen() && !x_.Open(name)) return false;
  if (!grabber_.IsOpen() && !grabber_.Open(name)) return false;
  return true;
}

bool SCustomDesktop::DisplaySize(int* width, int* height) {
  if (!EnsureOpen()) return false;
  return x_.ScreenSize(width, height);
}

int SCustomDesktop::GrabScale() {
  int w = 0, h = 0;
  if (frame_.width() <= 0 || !DisplaySize(&w, &h)) return 1;
  return std::max(1, w / frame_.width());
}

void SCustomDesktop::start(rfb::VNCServerST* server) {
  server_ = server;
  if (EnsureOpen()) {
    x_.SuspendScreenSaver(true);
    damage_.clear();
    x_.DrainDamage(damage_);  // starts from a clean slate
    damage_.clear();
  } else {
    VNCMP_LOG("SCustomDesktop::start cannot open the display.\n");
  }
  recreatePixelBuffer();
}

void SCustomDesktop::stop() {
  x_.SuspendScreenSaver(false);
  if (server_ != nullptr) server_->setPixelBuffer(nullptr);
  server_ = nullptr;
}

void SCustomDesktop::setShareRect(const rfb::Rect& rect) {
  if (rect.equals(share_)) return;
  share_ = rect;
  recreatePixelBuffer();
}

void SCustomDesktop::getFbSize(int* width, int* height) const {
  *width = pb_ ? pb_->width() : 0;
  *height = pb_ ? pb_->height() : 0;
}

void SCustomDesktop::recreatePixelBuffer() {
  auto pb = std::make_unique<HostPixelBuffer>(this, std::max(0, share_.width()), std::max(0, share_.height()));
  pb->grabRegion(rfb::Region(pb->getRect()));
  // The server keeps a pointer to the old buffer until it is given the new
  // one: the old one goes only after that.
  std::unique_ptr<HostPixelBuffer> old = std::move(pb_);
  pb_ = std::move(pb);
  if (server_ != nullptr) server_->setPixelBuffer(pb_.get());
}

bool SCustomDesktop::Grab(uint8_t* out, int width, int height) {
  if (!EnsureOpen() || width <= 0 || height <= 0) return false;
  const int scale = GrabScale();
  int dw = 0, dh = 0;
  if (!x_.ScreenSize(&dw, &dh)) return false;
  const int sx = share_.tl.x * scale, sy = share_.tl.y * scale;
  const int sw = std::min(width * scale, dw - sx), sh = std::min(height * scale, dh - sy);
  if (sx < 0 || sy < 0 || sw <= 0 || sh <= 0) return false;
  if (scale == 1 && sw == width && sh == height) {
    if (!grabber_.Grab(sx, sy, sw, sh, out)) return false;
    grabber_.DrawCursor(sx, sy, sw, sh, out);
    return true;
  }
  // The buffer grows with the display and is kept for the next grab.
  const size_t need = static_cast<size_t>(sw) * static_cast<size_t>(sh) * 4;
  if (full_.size() < need) full_.resize(need);
  if (!grabber_.Grab(sx, sy, sw, sh, full_.data())) return false;
  grabber_.DrawCursor(sx, sy, sw, sh, full_.data());
  std::memset(out, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (int y = 0; y < height && y * scale < sh; ++y) {
    const uint32_t* src = reinterpret_cast<const uint32_t*>(full_.data() + static_cast<size_t>(y * scale) * sw * 4);
    uint32_t* dst = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * width * 4);
    for (int x = 0; x < width && x * scale < sw; ++x) dst[x] = src[x * scale];
  }
  return true;
}

const uint8_t* SCustomDesktop::GrabInPlace(int width, int height, int* stride) {
  if (!EnsureOpen() || width <= 0 || height <= 0 || GrabScale() != 1) return nullptr;
  int dw = 0, dh = 0;
  if (!x_.ScreenSize(&dw, &dh)) return nullptr;
  const int sx = share_.tl.x, sy = share_.tl.y;
  if (sx < 0 || sy < 0 || sx + width > dw || sy + height > dh) return nullptr;
  const uint8_t* pixels = grabber_.GrabInPlace(sx, sy, width, height, stride);
  if (pixels == nullptr || *stride != width * 4) return pixels;
  // The grabber's image is ours until the next grab: the cursor goes in.
  grabber_.DrawCursor(sx, sy, width, height, const_cast<uint8_t*>(pixels));
  return pixels;
}

void SCustomDesktop::PollChanges() {
  if (server_ == nullptr || !x_.IsOpen()) return;
  damage_.clear();
  if (!x_.DrainDamage(damage_)) return;
  const int scale = GrabScale();
  rfb::Region changed;
  const rfb::Rect frame(0, 0, share_.width(), share_.height());
  for (const platform::XBox& box : damage_) {
    // Display pixels to buffer pixels: the share's origin off, the scale
    // divided out (rounding outwards), clipped to the buffer.
    rfb::Rect r(box.left / scale - share_.tl.x, box.top / scale - share_.tl.y,
                (box.right + scale - 1) / scale - share_.tl.x, (box.bottom + scale - 1) / scale - share_.tl.y);
    r = r.intersect(frame);
    if (!r.is_empty()) changed.assign_union(rfb::Region(r));
  }
  if (!changed.is_empty()) server_->add_changed(changed);
}

// The host keeps its own clipboard as it is: a viewer's text is only
// counted.
void SCustomDesktop::clientCutText(const char*, int) { g_received_clipboard.fetch_add(1, std::memory_order_relaxed); }

void SCustomDesktop::keyEvent(rdr::U32 keysym, bool down) {
  if (!EnsureOpen()) return;
  if (x_.InjectKey(keysym, down)) {
    g_delivered_input.fetch_add(1, std::memory_order_relaxed);
  } else {
    VNCMP_LOG("SCustomDesktop::keyEvent keysym 0x%x not typed.\n", keysym);
  }
}

void SCustomDesktop::pointerEvent(const rfb::Point& pos, int button_mask) {
  if (!EnsureOpen()) return;
  const int scale = GrabScale();
  if (x_.InjectPointer(button_mask, (share_.tl.x + pos.x) * scale, (share_.tl.y + pos.y) * scale))
    g_delivered_input.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace rfb::x11
