/*
 * Reads and sets window state straight on the X server. Both functions open a connection of their
 * own to the named display and close it on return, so nothing is carried from one call to the
 * next, and a display that cannot be opened gives the empty or false answer.
 */
#include "app/ui/meeting/frame/tests/x_task_bar.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace frame_x11 {

namespace {

struct Connection {
  explicit Connection(const char* name) : display(XOpenDisplay(name)) {}
  ~Connection() {
    if (display != nullptr) XCloseDisplay(display);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Display* display;
};

}  // namespace

std::optional<bool> IsIconic(const char* name, uint64_t window) {
  Connection c(name);
  if (c.display == nullptr) return std::nullopt;
  const Atom wm_state = XInternAtom(c.display, "WM_STATE", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int read = XGetWindowProperty(c.display, static_cast<Window>(window), wm_state, 0, 2, False, wm_state, &type,
                                      &format, &count, &after, &data);
  std::optional<bool> out;
  if (read == Success && data != nullptr && format == 32 && count >= 1) {
    // Xlib returns format 32 data as an array of long, even where long is 64 bits wide, so the
    // element must be read as long.
    out = reinterpret_cast<long*>(data)[0] == IconicState;
  }
  if (data != nullptr) XFree(data);
  return out;
}

bool ActivateAsTaskBar(const char* name, uint64_t window) {
  Connection c(name);
  if (c.display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(window);
  event.xclient.message_type = XInternAtom(c.display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // the request comes from a pager or task bar
  event.xclient.data.l[1] = CurrentTime;
  const Window root = DefaultRootWindow(c.display);
  // The root window with these two masks is where a window manager listens. A nonzero status says
  // that the event went out, not that the window was activated.
  const Status sent = XSendEvent(c.display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(c.display, False);
  return sent != 0;
}

}  // namespace frame_x11
