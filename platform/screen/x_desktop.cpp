#include "platform/screen/x_desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>

namespace platform {

struct XDesktopSession::Impl {
  Display* display = nullptr;
  Window root = 0;
  bool have_damage = false;
  int damage_event = 0;
  Damage damage = 0;
  XserverRegion changed = 0;  // receives the damage at each drain
  bool damaged = false;       // a damage report came since the last drain
  bool have_xtest = false;
  bool first_drain = true;
  int width = 0, height = 0;  // the root window's, kept up to date
  bool size_known = false;
  int last_mask = 0;
  bool shift_held = false;  // by an injected Shift key
  bool saver_suspended = false;
  bool dpms_was_enabled = false;
  bool have_saver_ext = false;
  // The screen saver settings replaced while suspended.
  int saver_timeout = 0, saver_interval = 0, saver_blanking = 0, saver_exposures = 0;
};

XDesktopSession::XDesktopSession() : impl_(std::make_unique<Impl>()) {}
XDesktopSession::~XDesktopSession() { Close(); }

bool XDesktopSession::IsOpen() const { return impl_->display != nullptr; }

bool XDesktopSession::Open(const char* display_name) {
  Close();
  Display* d = XOpenDisplay(display_name);
  if (d == nullptr) return false;
  impl_->display = d;
  impl_->root = DefaultRootWindow(d);
  int error_base = 0, major = 0, minor = 0, event_base = 0;
  // One report when the screen goes from unchanged to changed, and the
  // changed area fetched as one region at the drain: reports per drawn
  // rectangle would be thousands of events for one repaint, which the
  // server writes and this side reads on the grab's time. The region
  // comes through XFixes, which every server with XDamage has.
  if (XDamageQueryExtension(d, &impl_->damage_event, &error_base) &&
      XFixesQueryExtension(d, &event_base, &error_base)) {
    impl_->damage = XDamageCreate(d, impl_->root, XDamageReportNonEmpty);
    impl_->changed = XFixesCreateRegion(d, nullptr, 0);
    impl_->have_damage = impl_->damage != 0 && impl_->changed != 0;
  }
  impl_->have_xtest = XTestQueryExtension(d, &event_base, &error_base, &major, &minor) != 0;
  impl_->have_saver_ext = XScreenSaverQueryExtension(d, &event_base, &error_base) != 0;
  // Size changes arrive as ConfigureNotify on the root window.
  XSelectInput(d, impl_->root, StructureNotifyMask);
  impl_->size_known = false;
  impl_->first_drain = true;
  impl_->last_mask = 0;
  impl_->shift_held = false;
  XSync(d, False);
  return true;
}

void XDesktopSession::Close() {
  if (impl_->display == nullptr) return;
  SuspendScreenSaver(false);
  // Buttons the viewer left pressed are released with the session.
  if (impl_->have_xtest) {
    for (int bit = 0; bit < 3; ++bit)
      if (impl_->last_mask & (1 << bit)) XTestFakeButtonEvent(impl_->display, bit + 1, False, CurrentTime);
  }
  if (impl_->damage != 0) XDamageDestroy(impl_->display, impl_->damage);
  if (impl_->changed != 0) XFixesDestroyRegion(impl_->display, impl_->changed);
  XCloseDisplay(impl_->display);
  *impl_ = Impl{};
}

bool XDesktopSession::ScreenSize(int* width, int* height) {
  if (impl_->display == nullptr) return false;
  // Configure events are taken as they come, so the size stays current
  // without a round trip per grab.
  while (XPending(impl_->display) > 0) HandleEvent();
  if (impl_->size_known) {
    *width = impl_->width;
    *height = impl_->height;
    return true;
  }
  Window root_return = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  if (!XGetGeometry(impl_->display, impl_->root, &root_return, &x, &y, &w, &h, &border, &depth)) return false;
  *width = impl_->width = static_cast<int>(w);
  *height = impl_->height = static_cast<int>(h);
  impl_->size_known = true;
  return true;
}

void XDesktopSession::HandleEvent() {
  XEvent event;
  XNextEvent(impl_->display, &event);
  if (event.type == ConfigureNotify && event.xconfigure.window == impl_->root) {
    impl_->width = event.xconfigure.width;
    impl_->height = event.xconfigure.height;
    impl_->size_known = true;
    return;
  }
  if (impl_->have_damage && event.type == impl_->damage_event + XDamageNotify) impl_->damaged = true;
}

bool XDesktopSession::DrainDamage(std::vector<XBox>& out) {
  if (impl_->display == nullptr) return false;
  bool any = false;
  if (!impl_->have_damage || impl_->first_drain) {
    // Without damage reports (or before the first one) all of it counts.
    impl_->first_drain = false;
    int w = 0, h = 0;
    if (ScreenSize(&w, &h)) {
      out.push_back({0, 0, w, h});
      any = true;
    }
  }
  if (!impl_->have_damage) return any;
  while (XPending(impl_->display) > 0) HandleEvent();
  if (!impl_->damaged) return any;
  impl_->damaged = false;
  // Takes the whole damage and empties it in one step, so what is drawn
  // afterwards makes a new report; nothing falls between two drains.
  XDamageSubtract(impl_->display, impl_->damage, None, impl_->changed);
  int count = 0;
  XRectangle* rects = XFixesFetchRegion(impl_->display, impl_->changed, &count);
  if (rects == nullptr) {
    // The damage is gone from the server but could not be read: the whole
    // screen stands in for it rather than a change going unsent.
    int w = 0, h = 0;
    if (ScreenSize(&w, &h)) {
      out.push_back({0, 0, w, h});
      any = true;
    }
    return any;
  }
  for (int i = 0; i < count; ++i) {
    out.push_back({rects[i].x, rects[i].y, rects[i].x + rects[i].width, rects[i].y + rects[i].height});
    any = true;
  }
  XFree(rects);
  return any;
}

bool XDesktopSession::InjectKey(uint32_t keysym, bool down) {
  if (impl_->display == nullptr || !impl_->have_xtest) return false;
  Display* d = impl_->display;
  const KeyCode code = XKeysymToKeycode(d, static_cast<KeySym>(keysym));
  if (code == 0) return false;
  const bool is_shift = keysym == XK_Shift_L || keysym == XK_Shift_R;
  bool wrap_shift = false;
  if (!is_shift && down && !impl_->shift_held) {
    const KeySym level0 = XkbKeycodeToKeysym(d, code, 0, 0);
    const KeySym level1 = XkbKeycodeToKeysym(d, code, 0, 1);
    wrap_shift = level0 != keysym && level1 == keysym;
  }
  const KeyCode shift = wrap_shift ? XKeysymToKeycode(d, XK_Shift_L) : 0;
  if (shift != 0) XTestFakeKeyEvent(d, shift, True, CurrentTime);
  XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
  if (shift != 0) XTestFakeKeyEvent(d, shift, False, CurrentTime);
  if (is_shift) impl_->shift_held = down;
  XFlush(d);
  return true;
}

bool XDesktopSession::InjectPointer(int mask, int x, int y) {
  if (impl_->display == nullptr || !impl_->have_xtest) return false;
  Display* d = impl_->display;
  if (mask & (8 | 16)) {
    for (int button : {4, 5}) {
      if (!(mask & (button == 4 ? 8 : 16))) continue;
      XTestFakeButtonEvent(d, button, True, CurrentTime);
      XTestFakeButtonEvent(d, button, False, CurrentTime);
    }
    XFlush(d);
    return true;
  }
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  // RFB bit 1 is the middle button and bit 2 the right one, as in X.
  for (int bit = 0; bit < 3; ++bit) {
    const bool now = (mask & (1 << bit)) != 0, before = (impl_->last_mask & (1 << bit)) != 0;
    if (now != before) XTestFakeButtonEvent(d, bit + 1, now ? True : False, CurrentTime);
  }
  impl_->last_mask = mask & 7;
  XFlush(d);
  return true;
}

bool XDesktopSession::SuspendScreenSaver(bool suspend) {
  if (impl_->display == nullptr) return false;
  if (suspend == impl_->saver_suspended) return true;
  Display* d = impl_->display;
  if (impl_->have_saver_ext) XScreenSaverSuspend(d, suspend ? True : False);
  // The suspension above ends with this connection; the settings below are
  // what every client sees, so they are put back as they were.
  if (suspend) {
    XGetScreenSaver(d, &impl_->saver_timeout, &impl_->saver_interval, &impl_->saver_blanking,
                    &impl_->saver_exposures);
    XSetScreenSaver(d, 0, impl_->saver_interval, impl_->saver_blanking, impl_->saver_exposures);
  } else {
    XSetScreenSaver(d, impl_->saver_timeout, impl_->saver_interval, impl_->saver_blanking, impl_->saver_exposures);
  }
  int dummy = 0;
  if (DPMSQueryExtension(d, &dummy, &dummy) && DPMSCapable(d)) {
    if (suspend) {
      CARD16 level = 0;
      BOOL enabled = False;
      DPMSInfo(d, &level, &enabled);
      impl_->dpms_was_enabled = enabled != False;
      if (impl_->dpms_was_enabled) DPMSDisable(d);
    } else if (impl_->dpms_was_enabled) {
      DPMSEnable(d);
      impl_->dpms_was_enabled = false;
    }
  }
  XSync(d, False);
  impl_->saver_suspended = suspend;
  return true;
}

bool XDesktopSession::ScreenSaverSuspended() const { return impl_->saver_suspended; }

}  // namespace platform
