/*
 * Turns bursts of RandR screen-change events into one posted call on the main loop. The
 * constructor opens an X connection and an eventfd, selects the events and starts the thread only
 * when all of that worked; otherwise it logs and leaves the thread unstarted. Run then sleeps in
 * poll on both descriptors, moves the deadline with each change event and posts the callback once
 * the deadline passes. The destructor first makes posted notices inert, then wakes and joins the
 * thread, and only then releases what the thread was using.
 */
#include "app/adaptors/record/display_change_watcher.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "app/models/models_log.h"

namespace zvadaptors {

using zvmodels::ModelsLog;

namespace {

// The X entry points the watcher uses, resolved once at run time.
struct XApi {
  decltype(&XOpenDisplay) open_display = nullptr;
  decltype(&XCloseDisplay) close_display = nullptr;
  decltype(&XDefaultRootWindow) default_root = nullptr;
  decltype(&XConnectionNumber) connection_number = nullptr;
  decltype(&XPending) pending = nullptr;
  decltype(&XNextEvent) next_event = nullptr;
  decltype(&XRRQueryExtension) query_extension = nullptr;
  decltype(&XRRSelectInput) select_input = nullptr;
  decltype(&XRRUpdateConfiguration) update_configuration = nullptr;
  bool ok = false;
};

// A null library has to be caught here: dlsym takes a null handle as the default search scope and
// could find the symbol elsewhere in the process.
template <typename F>
bool Resolve(void* lib, const char* name, F* out) {
  *out = lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
  return *out != nullptr;
}

// The static is filled on the first call, which the constructor makes before its thread exists.
// Later calls from either thread only read it.
const XApi& Api() {
  static const XApi api = [] {
    XApi a;
    // Kept loaded for the life of the process.
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    void* xrandr = x11 ? dlopen("libXrandr.so.2", RTLD_NOW | RTLD_LOCAL) : nullptr;
    // The chain stops at the first missing symbol and leaves the later pointers null, so callers
    // must test ok before using any of them.
    a.ok = Resolve(x11, "XOpenDisplay", &a.open_display) && Resolve(x11, "XCloseDisplay", &a.close_display) &&
           Resolve(x11, "XDefaultRootWindow", &a.default_root) &&
           Resolve(x11, "XConnectionNumber", &a.connection_number) && Resolve(x11, "XPending", &a.pending) &&
           Resolve(x11, "XNextEvent", &a.next_event) && Resolve(xrandr, "XRRQueryExtension", &a.query_extension) &&
           Resolve(xrandr, "XRRSelectInput", &a.select_input) &&
           Resolve(xrandr, "XRRUpdateConfiguration", &a.update_configuration);
    return a;
  }();
  return api;
}

}  // namespace

// The watcher's own connection: used by its thread only once started.
struct DisplayChangeWatcher::Connection {
  Display* display = nullptr;
  int event_base = 0;
  // Also runs on the constructor's early returns, so a display that opened but lacks RandR or an
  // eventfd is closed again.
  ~Connection() {
    if (display != nullptr) Api().close_display(display);
  }
};

DisplayChangeWatcher::DisplayChangeWatcher(const std::string& display, platform::MainRunLoop::Handle main,
                                           std::function<void()> changed, std::chrono::milliseconds settle)
    : m_Main(std::move(main)),
      m_Changed(std::move(changed)),
      m_Settle(settle),
      m_pSelf(std::make_shared<DisplayChangeWatcher*>(this)) {
  const XApi& x = Api();
  if (!x.ok) {
    ModelsLog("DisplayChangeWatcher: no X11/XRandR libraries, display changes not watched");
    return;
  }
  auto connection = std::make_unique<Connection>();
  connection->display = x.open_display(display.empty() ? nullptr : display.c_str());
  if (connection->display == nullptr) {
    ModelsLog("DisplayChangeWatcher: cannot open the display '%s', display changes not watched", display.c_str());
    return;
  }
  int error_base = 0;
  if (!x.query_extension(connection->display, &connection->event_base, &error_base)) {
    ModelsLog("DisplayChangeWatcher: the display has no RandR, display changes not watched");
    return;
  }
  m_nWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_nWake < 0) {
    ModelsLog("DisplayChangeWatcher: no eventfd (errno %d), display changes not watched", errno);
    return;
  }
  // Selected only after every check has passed. The request may stay in Xlib's output buffer until
  // the thread's first XPending, which flushes it.
  x.select_input(connection->display, x.default_root(connection->display), RRScreenChangeNotifyMask);
  m_pConnection = std::move(connection);
  // The thread must start last, since Run reads m_pConnection and m_nWake without a lock. It gets
  // its own weak pointer because the destructor resets m_pSelf while the thread may still be
  // running.
  m_Thread = std::thread([this, self = std::weak_ptr<DisplayChangeWatcher*>(m_pSelf)] { Run(self); });
}

DisplayChangeWatcher::~DisplayChangeWatcher() {
  // Posted notices that have not run yet find no watcher.
  m_pSelf.reset();
  // Without this wake-up an idle thread would stay in poll with no timeout and the join would
  // never return. A write interrupted by a signal is tried again.
  if (m_Thread.joinable()) {
    const uint64_t one = 1;
    ssize_t written;
    do {
      written = write(m_nWake, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
    m_Thread.join();
  }
  m_pConnection.reset();
  if (m_nWake >= 0) close(m_nWake);
}

void DisplayChangeWatcher::Run(const std::weak_ptr<DisplayChangeWatcher*>& self) {
  using Clock = std::chrono::steady_clock;
  const XApi& x = Api();
  Display* display = m_pConnection->display;
  // RandR event numbers are relative to a base the server assigns, so the type to compare with is
  // known only at run time.
  const int change_event = m_pConnection->event_base + RRScreenChangeNotify;
  bool settling = false;
  Clock::time_point last{};
  for (;;) {
    // Events Xlib already read from the socket wait in its queue, not on
    // the descriptor: take them all before waiting.
    while (x.pending(display) > 0) {
      XEvent event;
      x.next_event(display, &event);
      if (event.type == change_event) {
        // Xlib keeps its own copy of the screen size and refreshes it only through this call.
        x.update_configuration(&event);
        settling = true;
        // Each change restarts the wait. With a settle time of 500 ms, events at 0, 200 and 450 ms
        // give one notice at about 950 ms.
        last = Clock::now();
      }
    }
    int timeout = -1;
    if (settling) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(last + m_Settle - Clock::now());
      if (left.count() <= 0) {
        // Cleared before posting, so the next round waits without a timeout and a later burst gets
        // its own notice.
        settling = false;
        m_Main.Post([self] {
          if (std::shared_ptr<DisplayChangeWatcher*> watcher = self.lock()) (*watcher)->m_Changed();
        });
        continue;
      }
      // The remaining time was rounded down, so one is added to keep poll from waking just short
      // of the deadline: 379.6 ms left becomes 379, then a timeout of 380.
      timeout = static_cast<int>(left.count()) + 1;
    }
    pollfd fds[2] = {{x.connection_number(display), POLLIN, 0}, {m_nWake, POLLIN, 0}};
    const int ready = poll(fds, 2, timeout);
    // An interrupted poll is no failure: the loop goes round and works out the timeout afresh.
    if (ready < 0 && errno != EINTR) {
      ModelsLog("DisplayChangeWatcher: poll failed (errno %d), display changes no longer watched", errno);
      return;
    }
    // The stop is looked at before the display, so a burst still settling is dropped without a
    // notice.
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) return;
    if (ready > 0 && (fds[0].revents & (POLLERR | POLLHUP)) != 0) {
      ModelsLog("DisplayChangeWatcher: the display connection closed, display changes no longer watched");
      return;
    }
  }
}

}  // namespace zvadaptors
