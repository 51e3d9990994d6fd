#include "tools/testing/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <fstream>
#include <functional>

#include "platform/screen/tests/xvfb_server.h"

namespace testing_x {

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// X errors of one request sequence on one connection, caught instead of
// ending the process (a window that went away between two requests gives
// BadWindow). Other connections' errors go to the handler that was there.
// Xlib keeps one handler per process: the trap is installed only around
// the requests it guards, so XClients are used from one thread at a time.
// A trap inside another on the same connection keeps its own first error
// and leaves the handler to the outer one.
Display* g_trapped = nullptr;
int g_trapped_error = 0;
int (*g_previous_handler)(Display*, XErrorEvent*) = nullptr;

int TrapHandler(Display* display, XErrorEvent* event) {
  if (display == g_trapped) {
    if (g_trapped_error == 0) g_trapped_error = event->error_code;
    return 0;
  }
  return g_previous_handler != nullptr ? g_previous_handler(display, event) : 0;
}

class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display) {
    XSync(display_, False);
    if (g_trapped == display_) {
      nested_ = true;
      outer_error_ = g_trapped_error;
    } else {
      g_trapped = display_;
      g_previous_handler = XSetErrorHandler(TrapHandler);
    }
    g_trapped_error = 0;
  }
  ~ErrorTrap() { Release(); }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Waits for the server's answers; the first error's code, 0 for none.
  int Release() {
    if (released_) return error_;
    released_ = true;
    XSync(display_, False);
    error_ = g_trapped_error;
    if (nested_) {
      g_trapped_error = outer_error_;  // the inner requests' errors were the inner trap's
    } else {
      XSetErrorHandler(g_previous_handler);
      g_trapped = nullptr;
    }
    return error_;
  }

 private:
  Display* display_;
  bool nested_ = false;
  bool released_ = false;
  int outer_error_ = 0;
  int error_ = 0;
};

// One code point from UTF-8 at `i` (advanced past it); -1 for a malformed,
// overlong or surrogate sequence.
int32_t NextCodePoint(const std::string& s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t lead = byte(i);
  int length = 0;
  int32_t cp = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07;
  } else {
    return -1;
  }
  if (i + length > s.size()) return -1;
  for (int k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr int32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += length;
  return cp;
}

void PutBigEndian(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  std::string body(type, 4);
  body += data;
  out += body;
  PutBigEndian(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                static_cast<uInt>(body.size()))));
}

// The lowest set bit's place of a colour mask, and its width.
void MaskShape(unsigned long mask, int* shift, int* bits) {
  *shift = 0;
  *bits = 0;
  if (mask == 0) return;
  while ((mask & 1) == 0) mask >>= 1, ++*shift;
  while ((mask & 1) != 0) mask >>= 1, ++*bits;
}

uint32_t Channel(unsigned long pixel, int shift, int bits) {
  if (bits == 0) return 0;
  const uint32_t value = static_cast<uint32_t>((pixel >> shift) & ((1ul << bits) - 1));
  return bits >= 8 ? value >> (bits - 8) : value * 255 / ((1u << bits) - 1);
}

}  // namespace

bool WritePng(const RgbImage& image, const std::string& path) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
    return false;
  // Rows of filter type 0 (none) and three bytes a pixel.
  std::string raw;
  raw.reserve((static_cast<size_t>(image.width) * 3 + 1) * image.height);
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < image.width; ++x) {
      const uint32_t p = image.at(x, y);
      raw.push_back(static_cast<char>(p >> 16));
      raw.push_back(static_cast<char>(p >> 8));
      raw.push_back(static_cast<char>(p));
    }
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 6) != Z_OK)
    return false;
  packed.resize(packed_size);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  PutBigEndian(header, static_cast<uint32_t>(image.width));
  PutBigEndian(header, static_cast<uint32_t>(image.height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter choice, no interlace
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", "");
  // Written beside and renamed: a reader never sees half a file.
  const std::string part = path + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    if (!out.flush()) {
      out.close();
      std::remove(part.c_str());
      return false;
    }
  }
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    std::remove(part.c_str());
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------

struct XClient::Impl {
  Display* display = nullptr;
  Window root = 0;
  Atom net_wm_name = 0, utf8_string = 0, wm_state = 0;
  // Key codes this client bound to characters the map lacked, oldest first
  // (reused round-robin), and the next to reuse.
  std::vector<KeyCode> bound;
  size_t next_bound = 0;

  // Waits for an X event or `other_fd`, at most until `deadline`; false
  // when the deadline passed or the connection broke. Drains the queue,
  // selecting property changes on new top-level windows.
  bool WaitEvents(int64_t deadline, int other_fd = -1) {
    XFlush(display);
    if (XPending(display) == 0) {
      const int64_t left = deadline - NowMs();
      if (left <= 0) return false;
      pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {other_fd, POLLIN, 0}};
      const int n = poll(fds, other_fd >= 0 ? 2 : 1, static_cast<int>(left));
      if (n <= 0) return false;
      if (fds[0].revents & (POLLERR | POLLHUP)) return false;
    }
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
        ErrorTrap trap(display);
        XSelectInput(display, event.xcreatewindow.window, PropertyChangeMask | StructureNotifyMask);
      }
    }
    return true;
  }

  std::string Property(Window window, Atom property, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string value;
    ErrorTrap trap(display);
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
      if (actual != None && format == 8) value.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    return value;
  }

  bool HasProperty(Window window, Atom property) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ErrorTrap trap(display);
    const bool got = XGetWindowProperty(display, window, property, 0, 1, False, AnyPropertyType, &actual, &format,
                                        &count, &after, &data) == Success &&
                     actual != None;
    if (data != nullptr) XFree(data);
    return got;
  }

  // The window's title: _NET_WM_NAME, else WM_NAME; "" for none.
  std::string Title(Window window) {
    std::string name = Property(window, net_wm_name, utf8_string);
    if (name.empty()) name = Property(window, XA_WM_NAME, AnyPropertyType);
    return name;
  }

  // Depth-first over the tree below `window`, four levels down (a window
  // manager's frames hold the clients a level or two down): `visit` sees
  // each titled window with its title and depth, and ends the walk by
  // returning true. True when it was ended so.
  bool Walk(Window window, int depth, const std::function<bool(Window, const std::string&, int)>& visit) {
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    {
      ErrorTrap trap(display);
      if (!XQueryTree(display, window, &root_return, &parent, &children, &count)) return false;
    }
    bool ended = false;
    for (unsigned int i = 0; i < count && !ended; ++i) {
      const Window child = children[i];
      const std::string title = Title(child);
      ended = !title.empty() && visit(child, title, depth);
      if (!ended && depth < 4) ended = Walk(child, depth + 1, visit);
    }
    if (children != nullptr) XFree(children);
    return ended;
  }

  // The window titled `title` that the window manager manages (WM_STATE)
  // and that is viewable, else 0. `seen` collects windows of that title
  // not yet ready, to be watched.
  Window Scan(const std::string& title, std::vector<Window>& seen) {
    Window found = 0;
    Walk(root, 0, [&](Window window, const std::string& name, int) {
      if (name != title) return false;
      XWindowAttributes attributes;
      ErrorTrap trap(display);
      const bool viewable = XGetWindowAttributes(display, window, &attributes) && trap.Release() == 0 &&
                            attributes.map_state == IsViewable;
      if (viewable && HasProperty(window, wm_state)) {
        found = window;
        return true;
      }
      seen.push_back(window);
      return false;
    });
    return found;
  }

  // A line per titled window: its id, depth, map state, whether the window
  // manager manages it, and its title.
  std::string Describe() {
    std::string out;
    Walk(root, 0, [&](Window window, const std::string& name, int depth) {
      XWindowAttributes attributes{};
      ErrorTrap trap(display);
      const bool known = XGetWindowAttributes(display, window, &attributes) && trap.Release() == 0;
      const char* state = !known                                 ? "gone"
                          : attributes.map_state == IsViewable   ? "viewable"
                          : attributes.map_state == IsUnviewable ? "mapped, parent unmapped"
                                                                 : "unmapped";
      char line[96];
      std::snprintf(line, sizeof line, "0x%lx depth %d %s%s: ", static_cast<unsigned long>(window), depth, state,
                    HasProperty(window, wm_state) ? ", managed" : ", not managed");
      out += line + name + "\n";
      return false;
    });
    return out;
  }

  // The modifier-free (index 0) or shifted (index 1) key for `keysym`.
  bool KeyFor(KeySym keysym, KeyCode* code, bool* shift) {
    int min = 0, max = 0;
    XDisplayKeycodes(display, &min, &max);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
    if (map == nullptr) return false;
    bool found = false;
    for (int k = 0; k <= max - min && !found; ++k)
      for (int level = 0; level < 2 && level < per; ++level)
        if (map[k * per + level] == keysym) {
          *code = static_cast<KeyCode>(min + k);
          *shift = level == 1;
          found = true;
          break;
        }
    XFree(map);
    return found;
  }

  // Binds `keysym` to a key code that has no symbol (reusing the ones bound
  // before once there is no free one left).
  bool Bind(KeySym keysym, KeyCode* code) {
    int min = 0, max = 0;
    XDisplayKeycodes(display, &min, &max);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
    if (map == nullptr) return false;
    KeyCode spare = 0;
    for (int k = max - min; k >= 0 && spare == 0; --k) {
      bool empty = true;
      for (int level = 0; level < per; ++level) empty = empty && map[k * per + level] == NoSymbol;
      if (empty) spare = static_cast<KeyCode>(min + k);
    }
    XFree(map);
    if (spare == 0) {
      if (bound.empty()) return false;
      spare = bound[next_bound++ % bound.size()];
    } else {
      bound.push_back(spare);
    }
    KeySym both[2] = {keysym, keysym};
    ErrorTrap trap(display);
    XChangeKeyboardMapping(display, spare, 2, both, 1);
    if (trap.Release() != 0) return false;
    *code = spare;
    return true;
  }
};

XClient::XClient(const std::string& display) : impl_(std::make_unique<Impl>()) {
  impl_->display = XOpenDisplay(display.c_str());
  if (impl_->display == nullptr) return;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(impl_->display, &event, &error, &major, &minor)) {
    XCloseDisplay(impl_->display);
    impl_->display = nullptr;
    return;
  }
  impl_->root = DefaultRootWindow(impl_->display);
  impl_->net_wm_name = XInternAtom(impl_->display, "_NET_WM_NAME", False);
  impl_->utf8_string = XInternAtom(impl_->display, "UTF8_STRING", False);
  impl_->wm_state = XInternAtom(impl_->display, "WM_STATE", False);
  XSelectInput(impl_->display, impl_->root, SubstructureNotifyMask | PropertyChangeMask);
}

XClient::~XClient() {
  if (impl_->display == nullptr) return;
  // The keys bound for typing get their empty map back.
  for (KeyCode code : impl_->bound) {
    KeySym none[2] = {NoSymbol, NoSymbol};
    ErrorTrap trap(impl_->display);
    XChangeKeyboardMapping(impl_->display, code, 2, none, 1);
  }
  XCloseDisplay(impl_->display);
}

bool XClient::Ok() const { return impl_->display != nullptr; }

uint64_t XClient::FindWindow(const std::string& title, int limit_ms) {
  if (!Ok() || title.empty()) return 0;
  const int64_t deadline = NowMs() + limit_ms;
  for (;;) {
    std::vector<Window> seen;
    const Window found = impl_->Scan(title, seen);
    if (found != 0) return found;
    // A titled window not yet managed or mapped: its WM_STATE and map
    // arrive as events of its own.
    for (Window w : seen) {
      ErrorTrap trap(impl_->display);
      XSelectInput(impl_->display, w, PropertyChangeMask | StructureNotifyMask);
    }
    if (!impl_->WaitEvents(deadline)) {
      std::vector<Window> ignored;
      return impl_->Scan(title, ignored);
    }
  }
}

std::vector<uint64_t> XClient::StackingOrder() {
  std::vector<uint64_t> order;
  if (!Ok()) return order;
  Display* d = impl_->display;
  const Atom stacking = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ErrorTrap trap(d);
  if (XGetWindowProperty(d, impl_->root, stacking, 0, 4096, False, XA_WINDOW, &actual, &format, &count, &after,
                         &data) == Success &&
      actual == XA_WINDOW && format == 32 && data != nullptr) {
    const auto* windows = reinterpret_cast<const unsigned long*>(data);  // 32-bit items come as longs
    order.assign(windows, windows + count);
  }
  if (data != nullptr) XFree(data);
  trap.Release();
  return order;
}

std::string XClient::DescribeWindows() {
  if (!Ok()) return "no connection to the display\n";
  const std::string out = impl_->Describe();
  return out.empty() ? "no titled window\n" : out;
}

std::optional<WindowRect> XClient::Rect(uint64_t window) {
  if (!Ok() || window == 0) return std::nullopt;
  ErrorTrap trap(impl_->display);
  XWindowAttributes attributes;
  Window child = 0;
  int x = 0, y = 0;
  if (!XGetWindowAttributes(impl_->display, window, &attributes) ||
      !XTranslateCoordinates(impl_->display, window, impl_->root, 0, 0, &x, &y, &child) || trap.Release() != 0)
    return std::nullopt;
  return WindowRect{x, y, attributes.width, attributes.height};
}

bool XClient::WaitFocused(uint64_t window, int limit_ms) {
  if (!Ok() || window == 0) return false;
  {
    ErrorTrap trap(impl_->display);
    XSelectInput(impl_->display, window, PropertyChangeMask | StructureNotifyMask | FocusChangeMask);
    if (trap.Release() != 0) return false;
  }
  const int64_t deadline = NowMs() + limit_ms;
  for (;;) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(impl_->display, &focus, &revert);
    if (focus == window) return true;
    if (!impl_->WaitEvents(deadline)) {
      XGetInputFocus(impl_->display, &focus, &revert);
      return focus == window;
    }
  }
}

bool XClient::WaitWindowManager(int limit_ms) {
  if (!Ok()) return false;
  Display* d = impl_->display;
  const Atom request = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  const Window probe =
      XCreateWindow(d, impl_->root, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent, CWEventMask, &attributes);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = probe;
  event.xclient.message_type = request;
  event.xclient.format = 32;
  XSendEvent(d, impl_->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  const int64_t deadline = NowMs() + limit_ms;
  bool answered = false;
  for (;;) {
    answered = impl_->HasProperty(probe, extents);
    if (answered || !impl_->WaitEvents(deadline)) break;
  }
  if (!answered) answered = impl_->HasProperty(probe, extents);
  XDestroyWindow(d, probe);
  XSync(d, False);
  return answered;
}

bool XClient::MoveTo(uint64_t window, int x, int y) {
  const std::optional<WindowRect> rect = Rect(window);
  if (!rect || x < 0 || y < 0 || x >= rect->width || y >= rect->height) return false;
  Display* d = impl_->display;
  XTestFakeMotionEvent(d, DefaultScreen(d), rect->x + x, rect->y + y, CurrentTime);
  XSync(d, False);
  return true;
}

bool XClient::MovePointerOff(uint64_t window) {
  const std::optional<WindowRect> rect = Rect(window);
  if (!rect) return false;
  Display* d = impl_->display;
  Window root = 0, child = 0;
  int px = 0, py = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(d, impl_->root, &root, &child, &px, &py, &wx, &wy, &mask)) return false;
  const auto inside = [&](int x, int y) {
    return x >= rect->x && y >= rect->y && x < rect->x + rect->width && y < rect->y + rect->height;
  };
  if (!inside(px, py)) return false;
  const int w = DisplayWidth(d, DefaultScreen(d));
  const int h = DisplayHeight(d, DefaultScreen(d));
  for (const auto& [x, y] : {std::pair{w - 1, h - 1}, std::pair{0, h - 1}, std::pair{w - 1, 0}, std::pair{0, 0}}) {
    if (inside(x, y)) continue;
    XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
    XSync(d, False);
    return true;
  }
  return false;
}

bool XClient::Click(uint64_t window, int x, int y, int button) {
  if (!MoveTo(window, x, y)) return false;
  Display* d = impl_->display;
  XTestFakeButtonEvent(d, static_cast<unsigned>(button), True, CurrentTime);
  XTestFakeButtonEvent(d, static_cast<unsigned>(button), False, CurrentTime);
  XSync(d, False);
  return true;
}

bool XClient::Type(const std::string& text) {
  if (!Ok()) return false;
  // Every character is checked before the first key goes out: malformed
  // text types nothing.
  std::vector<int32_t> code_points;
  for (size_t i = 0; i < text.size();) {
    const int32_t cp = NextCodePoint(text, i);
    const bool keyed_control = cp == '\n' || cp == '\r' || cp == '\t' || cp == '\b' || cp == 0x1B;
    if (cp < 0 || ((cp < 0x20 || cp == 0x7F) && !keyed_control)) return false;  // no key types it
    code_points.push_back(cp);
  }
  Display* d = impl_->display;
  KeyCode shift_code = XKeysymToKeycode(d, XK_Shift_L);
  for (int32_t cp : code_points) {
    KeySym keysym;
    if (cp == '\n' || cp == '\r') keysym = XK_Return;
    else if (cp == '\t') keysym = XK_Tab;
    else if (cp == '\b') keysym = XK_BackSpace;
    else if (cp == 0x1B) keysym = XK_Escape;
    else if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) keysym = static_cast<KeySym>(cp);
    else keysym = 0x01000000 | static_cast<KeySym>(cp);
    KeyCode code = 0;
    bool shift = false;
    if (!impl_->KeyFor(keysym, &code, &shift) && !impl_->Bind(keysym, &code)) return false;
    if (shift && shift_code == 0) return false;
    if (shift) XTestFakeKeyEvent(d, shift_code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, shift_code, False, CurrentTime);
    XSync(d, False);
  }
  return true;
}

std::optional<RgbImage> XClient::Grab(uint64_t window) {
  if (!Ok()) return std::nullopt;
  Display* d = impl_->display;
  const Window target = window == 0 ? impl_->root : window;
  ErrorTrap trap(d);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, target, &attributes) || attributes.width <= 0 || attributes.height <= 0)
    return std::nullopt;
  XImage* shot = XGetImage(d, target, 0, 0, static_cast<unsigned>(attributes.width),
                           static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (trap.Release() != 0 || shot == nullptr) {
    if (shot != nullptr) XDestroyImage(shot);
    return std::nullopt;
  }
  int rs = 0, rb = 0, gs = 0, gb = 0, bs = 0, bb = 0;
  MaskShape(shot->red_mask, &rs, &rb);
  MaskShape(shot->green_mask, &gs, &gb);
  MaskShape(shot->blue_mask, &bs, &bb);
  RgbImage image;
  image.width = shot->width;
  image.height = shot->height;
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  // The common layout (32 bits a pixel, blue in the first byte): read
  // straight from the rows. A grab of a large window at 2x is millions of
  // pixels, too many for a call each.
  if (shot->bits_per_pixel == 32 && shot->byte_order == LSBFirst && shot->red_mask == 0xFF0000 &&
      shot->green_mask == 0xFF00 && shot->blue_mask == 0xFF) {
    for (int y = 0; y < image.height; ++y) {
      const auto* row =
          reinterpret_cast<const unsigned char*>(shot->data) + static_cast<size_t>(y) * shot->bytes_per_line;
      uint32_t* out = &image.pixels[static_cast<size_t>(y) * image.width];
      for (int x = 0; x < image.width; ++x, row += 4)
        out[x] = (uint32_t{row[2]} << 16) | (uint32_t{row[1]} << 8) | row[0];
    }
    XDestroyImage(shot);
    return image;
  }
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const unsigned long p = XGetPixel(shot, x, y);
      image.pixels[static_cast<size_t>(y) * image.width + x] =
          (Channel(p, rs, rb) << 16) | (Channel(p, gs, gb) << 8) | Channel(p, bs, bb);
    }
  XDestroyImage(shot);
  return image;
}

std::optional<uint32_t> XClient::Pixel(uint64_t window, int x, int y) {
  if (!Ok() || x < 0 || y < 0) return std::nullopt;
  Display* d = impl_->display;
  const Window target = window == 0 ? impl_->root : window;
  ErrorTrap trap(d);
  XImage* shot = XGetImage(d, target, x, y, 1, 1, AllPlanes, ZPixmap);
  if (trap.Release() != 0 || shot == nullptr) {
    if (shot != nullptr) XDestroyImage(shot);
    return std::nullopt;
  }
  int rs = 0, rb = 0, gs = 0, gb = 0, bs = 0, bb = 0;
  MaskShape(shot->red_mask, &rs, &rb);
  MaskShape(shot->green_mask, &gs, &gb);
  MaskShape(shot->blue_mask, &bs, &bb);
  const unsigned long p = XGetPixel(shot, 0, 0);
  XDestroyImage(shot);
  return (Channel(p, rs, rb) << 16) | (Channel(p, gs, gb) << 8) | Channel(p, bs, bb);
}

bool XClient::GrabPng(uint64_t window, const std::string& path) {
  const std::optional<RgbImage> image = Grab(window);
  return image && WritePng(*image, path);
}

// ---------------------------------------------------------------------------

XSession::XSession() : XSession(Options{}) {}

XSession::XSession(const Options& options) { Start(options); }

XSession::~XSession() {
  // The client first: it gives back the keys it bound while the server runs.
  client_.reset();
  StopWindowManager();
  xvfb_.reset();
  if (!wm_home_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(wm_home_, ignored);
  }
}

int XSession::display_number() const { return display_.size() > 1 ? std::atoi(display_.c_str() + 1) : -1; }

void XSession::Start(const Options& options) {
  if (access("/usr/bin/openbox", X_OK) != 0) {
    error_ = "no /usr/bin/openbox (scripts/install-deps.sh installs it)";
    return;
  }
  xvfb_ = std::make_unique<XvfbServer>(options.width, options.height);
  if (!xvfb_->Ok()) {
    error_ = "Xvfb did not start";
    return;
  }
  display_ = xvfb_->Name();

  // The window manager reads and writes its configuration and caches below
  // a home of its own, removed with the session.
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zorvex-xsession.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    error_ = "cannot make the window manager's folder in " + pattern;
    return;
  }
  wm_home_ = pattern;
  const std::string log = wm_home_ + "/openbox.log";
  std::vector<std::string> env_strings;
  const auto replaced = [](const std::string& entry) {
    for (const char* name : {"DISPLAY=", "HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "XDG_DATA_HOME="})
      if (entry.rfind(name, 0) == 0) return true;
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e)
    if (!replaced(*e)) env_strings.push_back(*e);
  env_strings.push_back("DISPLAY=" + display_);
  env_strings.push_back("HOME=" + wm_home_);
  env_strings.push_back("XDG_CONFIG_HOME=" + wm_home_ + "/config");
  env_strings.push_back("XDG_CACHE_HOME=" + wm_home_ + "/cache");
  env_strings.push_back("XDG_DATA_HOME=" + wm_home_ + "/share");
  std::vector<char*> env;
  for (std::string& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // As the server: told to end when the thread that started it dies, so a
  // test killed before its tear-down leaves no window manager behind.
  const bool guard = access("/usr/bin/setpriv", X_OK) == 0;
  const char* argv[] = {"/usr/bin/setpriv", "--pdeathsig", "TERM", "--", "/usr/bin/openbox", "--sm-disable", nullptr};
  const char** run = guard ? argv : argv + 4;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, run[0], &actions, nullptr, const_cast<char**>(run), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    error_ = "cannot start openbox: " + std::string(strerror(spawned));
    return;
  }
  wm_pid_ = pid;

  client_ = std::make_unique<XClient>(display_);
  if (!client_->Ok()) {
    error_ = "cannot open display " + display_ + " with XTest";
    return;
  }
  // The window manager is ready once it owns the screen's WM_S0 selection
  // and has announced itself on the root window (a property change there,
  // which wakes the wait). An early exit wakes it through the pidfd.
  XClient::Impl& x = *client_->impl_;
  const Atom selection = XInternAtom(x.display, "WM_S0", False);
  const Atom check = XInternAtom(x.display, "_NET_SUPPORTING_WM_CHECK", False);
  const int exited = static_cast<int>(syscall(SYS_pidfd_open, wm_pid_, 0));
  const int64_t deadline = NowMs() + options.start_limit_ms;
  bool ready = false;
  for (;;) {
    ready = XGetSelectionOwner(x.display, selection) != None && x.HasProperty(x.root, check);
    if (ready) break;
    if (exited >= 0) {
      pollfd p{exited, POLLIN, 0};
      if (poll(&p, 1, 0) == 1) break;
    }
    if (!x.WaitEvents(deadline, exited)) break;
  }
  if (exited >= 0) close(exited);
  // Owning the screen is not yet handling requests: openbox drops what
  // clients ask while it still starts up, a first window's map request
  // among them (that window then never shows). The session is ready once
  // it answered a request of ours, asked again until it does.
  if (ready) {
    bool answered = false;
    while (!answered && NowMs() < deadline) answered = client_->WaitWindowManager(200);
    if (!answered) {
      error_ = "openbox took the screen but answered no request within " + std::to_string(options.start_limit_ms) +
               " ms";
      return;
    }
  }
  if (!ready) {
    std::ifstream in(log);
    std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (said.size() > 400) said = said.substr(said.size() - 400);
    error_ = "openbox did not take the screen within " + std::to_string(options.start_limit_ms) + " ms" +
             (said.empty() ? "" : ": " + said);
  }
}

std::string XSession::Describe() {
  std::string out;
  if (wm_pid_ <= 0) {
    out = "no window manager was started\n";
  } else {
    // Looked at without reaping it, so that the destructor still can.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(wm_pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
      out = "openbox ended (" + std::string(info.si_code == CLD_EXITED ? "exit status " : "signal ") +
            std::to_string(info.si_status) + ")\n";
    else
      out = "openbox runs (process " + std::to_string(wm_pid_) + ")\n";
    std::ifstream in(wm_home_ + "/openbox.log");
    std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (said.size() > 600) said = said.substr(said.size() - 600);
    if (!said.empty()) out += "openbox printed: " + said + (said.back() == '\n' ? "" : "\n");
  }
  if (client_) out += client_->DescribeWindows();
  return out;
}

void XSession::StopWindowManager() {
  if (wm_pid_ <= 0) return;
  kill(wm_pid_, SIGTERM);
  const int child = static_cast<int>(syscall(SYS_pidfd_open, wm_pid_, 0));
  if (child >= 0) {
    pollfd ended{child, POLLIN, 0};
    if (poll(&ended, 1, 5000) != 1) kill(wm_pid_, SIGKILL);
    close(child);
  }
  waitpid(wm_pid_, nullptr, 0);
  wm_pid_ = -1;
}

}  // namespace testing_x
