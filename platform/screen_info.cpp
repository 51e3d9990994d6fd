/*
 * Finds the pixel size of one lit monitor, preferring the primary output, and falls back to the
 * size of the whole default X screen. MainScreenSize opens a short-lived connection to the server
 * named by DISPLAY and makes its X calls through a table of function pointers that Api fills once
 * per process. The RandR part of that table is used only when its library loaded in full and the
 * server has the extension too. Every early exit returns the ScreenSize as default-constructed.
 */
#include "platform/screen_info.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>

#include <cstdlib>

namespace platform {
namespace {

// The few X entry points used, resolved at run time so that the program
// neither needs the libraries nor a display to start.
struct XApi {
  decltype(&XOpenDisplay) open_display = nullptr;
  decltype(&XCloseDisplay) close_display = nullptr;
  decltype(&XDefaultRootWindow) default_root = nullptr;
  decltype(&XDefaultScreen) default_screen = nullptr;
  decltype(&XDisplayWidth) display_width = nullptr;
  decltype(&XDisplayHeight) display_height = nullptr;
  decltype(&XRRQueryExtension) query_extension = nullptr;
  decltype(&XRRGetScreenResourcesCurrent) get_resources = nullptr;
  decltype(&XRRFreeScreenResources) free_resources = nullptr;
  decltype(&XRRGetOutputPrimary) get_primary = nullptr;
  decltype(&XRRGetOutputInfo) get_output = nullptr;
  decltype(&XRRFreeOutputInfo) free_output = nullptr;
  decltype(&XRRGetCrtcInfo) get_crtc = nullptr;
  decltype(&XRRFreeCrtcInfo) free_crtc = nullptr;
  // Each flag vouches for its whole group of pointers, and randr implies x11. While a flag is
  // false, some pointers of its group may be null, because resolving stops at the first failure.
  bool x11 = false;
  bool randr = false;
};

// F is deduced from the field passed in, so the symbol takes that field's exact type. A null `lib`
// simply fails, which lets callers pass on an unchecked dlopen result.
template <typename F>
bool Resolve(void* lib, const char* name, F* out) {
  *out = lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
  return *out != nullptr;
}

const XApi& Api() {
  // Runs once, even with several threads calling; a failed load is remembered as well and not
  // tried again.
  static const XApi api = [] {
    XApi a;
    // Kept loaded for the life of the process.
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    void* xrandr = x11 ? dlopen("libXrandr.so.2", RTLD_NOW | RTLD_LOCAL) : nullptr;
    a.x11 = Resolve(x11, "XOpenDisplay", &a.open_display) &&
            Resolve(x11, "XCloseDisplay", &a.close_display) &&
            Resolve(x11, "XDefaultRootWindow", &a.default_root) &&
            Resolve(x11, "XDefaultScreen", &a.default_screen) &&
            Resolve(x11, "XDisplayWidth", &a.display_width) &&
            Resolve(x11, "XDisplayHeight", &a.display_height);
    a.randr = a.x11 && Resolve(xrandr, "XRRQueryExtension", &a.query_extension) &&
              Resolve(xrandr, "XRRGetScreenResourcesCurrent", &a.get_resources) &&
              Resolve(xrandr, "XRRFreeScreenResources", &a.free_resources) &&
              Resolve(xrandr, "XRRGetOutputPrimary", &a.get_primary) &&
              Resolve(xrandr, "XRRGetOutputInfo", &a.get_output) &&
              Resolve(xrandr, "XRRFreeOutputInfo", &a.free_output) &&
              Resolve(xrandr, "XRRGetCrtcInfo", &a.get_crtc) &&
              Resolve(xrandr, "XRRFreeCrtcInfo", &a.free_crtc);
    return a;
  }();
  return api;
}

// The size of `output`'s CRTC when it is lit.
bool OutputSize(const XApi& x, Display* display, XRRScreenResources* res, RROutput output,
                ScreenSize* size) {
  XRROutputInfo* info = x.get_output(display, res, output);
  if (!info) return false;
  bool ok = false;
  // A connected monitor that is switched off has no CRTC and so no size to report.
  if (info->connection == RR_Connected && info->crtc != 0) {
    if (XRRCrtcInfo* crtc = x.get_crtc(display, res, info->crtc)) {
      // `size` is written only on success, so a rejected output leaves it untouched for the next
      // candidate.
      if (crtc->width > 0 && crtc->height > 0) {
        size->width = static_cast<int>(crtc->width);
        size->height = static_cast<int>(crtc->height);
        ok = true;
      }
      x.free_crtc(crtc);
    }
  }
  x.free_output(info);
  return ok;
}

}  // namespace

ScreenSize MainScreenSize() {
  ScreenSize size;
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return size;
  const XApi& x = Api();
  if (!x.x11) return size;
  Display* display = x.open_display(name);
  if (!display) return size;
  bool found = false;
  int event_base = 0, error_base = 0;
  // Without the extension on the server its requests would end in an X
  // error, which Xlib's default handler turns into exit().
  if (x.randr && x.query_extension(display, &event_base, &error_base)) {
    Window root = x.default_root(display);
    if (XRRScreenResources* res = x.get_resources(display, root)) {
      RROutput primary = x.get_primary(display, root);
      if (primary != 0) found = OutputSize(x, display, res, primary, &size);
      // Reached without a lit primary; the first lit output in the server's order wins.
      for (int i = 0; !found && i < res->noutput; ++i)
        found = OutputSize(x, display, res, res->outputs[i], &size);
      x.free_resources(res);
    }
  }
  // This spans all monitors: two of 1920x1080 side by side give 3840x1080.
  if (!found) {
    int screen = x.default_screen(display);
    size.width = x.display_width(display, screen);
    size.height = x.display_height(display, screen);
  }
  x.close_display(display);
  return size;
}

}  // namespace platform
