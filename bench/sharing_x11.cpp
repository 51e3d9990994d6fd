/*
 * Draws numbered test pictures, either into a memory buffer or onto an X server's root window, and
 * reads the number back out of captured pixels. The number is carried by a row of black or white
 * blocks over a moving bar pattern, so Picture and ScreenPainter::Paint must share the block
 * geometry that ReadNumber samples. The remaining classes wrap a test X server and an input
 * recorder behind Impl structs.
 */
#include "bench/sharing_x11.h"

#include <X11/Xlib.h>

#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/tests/x_input_recorder.h"
#include "platform/screen/tests/xvfb_server.h"

namespace sharebench {

std::vector<uint8_t> Picture(int id, int phase) {
  std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 4);
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      const uint32_t rgb = testing_x::PatternPainter::ExpectedPixel(x, y, phase);
      // Bytes go out blue, green, red, unused, the order ReadNumber weighs them in.
      uint8_t* p = &px[(static_cast<size_t>(y) * kW + x) * 4];
      p[0] = static_cast<uint8_t>(rgb);
      p[1] = static_cast<uint8_t>(rgb >> 8);
      p[2] = static_cast<uint8_t>(rgb >> 16);
      p[3] = 0;
    }
  for (int b = 0; b < 2 * kBits; b++) {
    const uint8_t v = BlockBit(id, b) ? 255 : 0;
    for (int y = kBlockY0; y < kBlockY0 + kBlock; y++)
      for (int x = kBlockX0 + b * kBlockStep; x < kBlockX0 + b * kBlockStep + kBlock; x++) {
        uint8_t* p = &px[(static_cast<size_t>(y) * kW + x) * 4];
        p[0] = p[1] = p[2] = v;
      }
  }
  return px;
}

// Returns the number, or -1 when the two halves of the row disagree. Rows must be packed at width
// * 4 bytes and reach past the blocks.
int ReadNumber(const uint8_t* bgrx, int width) {
  int id = 0;
  for (int b = 0; b < 2 * kBits; b++) {
    // The mean luma of the block's middle 16 x 16 pixels.
    const int cx = kBlockX0 + b * kBlockStep + kBlock / 2, cy = kBlockY0 + kBlock / 2;
    uint32_t sum = 0;
    for (int y = cy - 8; y < cy + 8; y++)
      for (int x = cx - 8; x < cx + 8; x++) {
        const uint8_t* p = bgrx + (static_cast<size_t>(y) * width + x) * 4;
        // The weights add up to 256, so a white pixel gives 255 and a black one 0.
        sum += (29u * p[0] + 150u * p[1] + 77u * p[2]) >> 8;
      }
    const bool bit = sum / 256 > 128;
    if (b < kBits) {
      // The first kBits blocks, lowest bit first, complete id before the second half is checked
      // against it.
      id |= static_cast<int>(bit) << b;
    } else if (bit == (((id >> (b - kBits)) & 1) != 0)) {
      // Each check block must be the inverse of its data block. An all-black picture gives id 0,
      // then fails here because the first check block is dark too.
      return -1;
    }
  }
  return id;
}

struct XServer::Impl {
  Impl(int w, int h) : server(w, h) {}
  testing_x::XvfbServer server;
};
XServer::XServer(int w, int h) : impl_(std::make_unique<Impl>(w, h)) {}
// Defaulted here, where Impl is complete, as unique_ptr needs to delete it.
XServer::~XServer() = default;
bool XServer::Ok() const { return impl_->server.Ok(); }
const char* XServer::Name() const { return impl_->server.Name(); }

struct ScreenPainter::Impl {
  Display* display = nullptr;
  GC gc = nullptr;
  int phase = 0;
};

ScreenPainter::ScreenPainter(const char* display) : impl_(std::make_unique<Impl>()) {
  impl_->display = XOpenDisplay(display);
  if (impl_->display != nullptr) impl_->gc = XCreateGC(impl_->display, DefaultRootWindow(impl_->display), 0, nullptr);
}
ScreenPainter::~ScreenPainter() {
  if (impl_->display == nullptr) return;
  XFreeGC(impl_->display, impl_->gc);
  XCloseDisplay(impl_->display);
}
bool ScreenPainter::Ok() const { return impl_->display != nullptr; }

// Needs Ok() to be true first. With whole false only the blocks change and the bars keep their
// phase.
Clock::time_point ScreenPainter::Paint(int id, bool whole) {
  Display* d = impl_->display;
  GC gc = impl_->gc;
  const Window root = DefaultRootWindow(d);
  if (whole) {
    const int phase = (impl_->phase += 8);
    constexpr int bar = testing_x::PatternPainter::kBar;
    for (int y = 0; y < kH; y += bar)
      for (int x = -(phase % bar); x < kW; x += bar) {
        // The first bar may start left of the screen: at x = -8 it is drawn from 0, 8 pixels
        // narrower.
        const int sx = x < 0 ? 0 : x;
        XSetForeground(d, gc, testing_x::PatternPainter::ExpectedPixel(sx, y, phase));
        XFillRectangle(d, root, gc, sx, y, static_cast<unsigned>(x + bar - sx), bar);
      }
  }
  for (int b = 0; b < 2 * kBits; b++) {
    XSetForeground(d, gc, BlockBit(id, b) ? 0xffffff : 0);
    XFillRectangle(d, root, gc, kBlockX0 + b * kBlockStep, kBlockY0, kBlock, kBlock);
  }
  // Waits until the server has processed the drawing requests, so the returned time is not merely
  // when they were queued.
  XSync(d, False);
  return Clock::now();
}

struct InputRecorder::Impl {
  Impl(const char* display, int w, int h) : recorder(display, w, h, 0x202020) {}
  hosttest::InputRecorder recorder;
};
InputRecorder::InputRecorder(const char* display, int w, int h) : impl_(std::make_unique<Impl>(display, w, h)) {}
InputRecorder::~InputRecorder() = default;
bool InputRecorder::Ok() const { return impl_->recorder.Ok(); }

// On false, *kind is left untouched.
bool InputRecorder::Next(XInput* kind, int limit_ms) {
  hosttest::RecordedEvent event;
  if (!impl_->recorder.Next(&event, limit_ms)) return false;
  switch (event.type) {
    case KeyPress: *kind = XInput::kKeyPress; break;
    case KeyRelease: *kind = XInput::kKeyRelease; break;
    case ButtonPress: *kind = XInput::kButtonPress; break;
    default: *kind = XInput::kButtonRelease; break;
  }
  return true;
}

}  // namespace sharebench
