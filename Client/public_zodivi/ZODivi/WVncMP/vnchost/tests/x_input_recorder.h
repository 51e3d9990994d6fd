// A test X client that records the keyboard and mouse events it receives:
// one window over the whole screen with the input focus, so events that
// XTest injects land on it.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

namespace hosttest {

struct RecordedEvent {
  int type = 0;  // KeyPress, KeyRelease, ButtonPress, ButtonRelease
  unsigned long keysym = 0;
  unsigned state = 0;
  unsigned button = 0;
  int x = 0, y = 0;
};

class InputRecorder {
 public:
  InputRecorder(const char* display, int width, int height, unsigned long background) {
    display_ = XOpenDisplay(display);
    if (display_ == nullptr) return;
    const Window root = DefaultRootWindow(display_);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = background;
    attributes.override_redirect = True;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | ExposureMask |
                            StructureNotifyMask;
    window_ = XCreateWindow(display_, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                            CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(display_, window_);
    XSync(display_, False);
    // Mapped once MapNotify arrives; then it can take the focus.
    for (;;) {
      XEvent event;
      if (!NextEvent(&event, 5000)) return;
      if (event.type == MapNotify) break;
    }
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
    ok_ = true;
  }
  ~InputRecorder() {
    if (display_ == nullptr) return;
    if (window_ != 0) XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  InputRecorder(const InputRecorder&) = delete;
  InputRecorder& operator=(const InputRecorder&) = delete;

  bool Ok() const { return ok_; }

  // The next input event, or false after `limit_ms`.
  bool Next(RecordedEvent* out, int limit_ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
      XEvent event;
      if (left <= 0 || !NextEvent(&event, left)) return false;
      if (event.type == KeyPress || event.type == KeyRelease) {
        out->type = event.type;
        out->state = event.xkey.state;
        out->keysym = XLookupKeysym(&event.xkey, (event.xkey.state & ShiftMask) ? 1 : 0);
        return true;
      }
      if (event.type == ButtonPress || event.type == ButtonRelease) {
        out->type = event.type;
        out->button = event.xbutton.button;
        out->x = event.xbutton.x_root;
        out->y = event.xbutton.y_root;
        out->state = event.xbutton.state;
        return true;
      }
    }
  }

 private:
  bool NextEvent(XEvent* event, int limit_ms) {
    while (XPending(display_) == 0) {
      pollfd pfd{ConnectionNumber(display_), POLLIN, 0};
      if (poll(&pfd, 1, limit_ms) != 1) return false;
    }
    XNextEvent(display_, event);
    return true;
  }

  Display* display_ = nullptr;
  Window window_ = 0;
  bool ok_ = false;
};

}  // namespace hosttest
