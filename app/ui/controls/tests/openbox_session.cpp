#include "app/ui/controls/tests/openbox_session.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

extern char** environ;

namespace controls_test {

namespace {

// Whether the root window names a running manager (the property a
// compliant window manager sets once it manages the screen).
bool ManagerAnnounced(Display* display, Atom check) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &count, &after, &data);
  const bool found = status == Success && type == XA_WINDOW && count == 1;
  if (data) XFree(data);
  return found;
}

// The manager announces itself before its main loop runs; a window mapped
// in between can wait unmanaged until some later request wakes it. So
// probe windows are mapped, a new one each half second, until the manager
// takes one in (reparents it into its frame): from then on it serves.
bool ManagesWindows(Display* display, std::chrono::steady_clock::time_point deadline) {
  std::vector<Window> probes;
  bool managed = false;
  auto next_probe = std::chrono::steady_clock::now();
  while (!managed && std::chrono::steady_clock::now() < deadline) {
    if (std::chrono::steady_clock::now() >= next_probe) {
      const Window probe =
          XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
      XSelectInput(display, probe, StructureNotifyMask);
      XMapWindow(display, probe);
      XFlush(display);
      probes.push_back(probe);
      next_probe = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    }
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ReparentNotify) managed = true;
    }
    if (managed) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(next_probe - std::chrono::steady_clock::now());
    pollfd pfd{ConnectionNumber(display), POLLIN, 0};
    poll(&pfd, 1, static_cast<int>(std::max<long>(1, left.count())));
  }
  for (Window probe : probes) XDestroyWindow(display, probe);
  XSync(display, False);
  return managed;
}

}  // namespace

OpenboxSession::OpenboxSession(const char* display) {
  if (access("/usr/bin/openbox", X_OK) != 0 || !display) return;
  char pattern[] = "/tmp/zorvex-openbox-XXXXXX";
  if (!mkdtemp(pattern)) return;
  home_ = pattern;
  Display* watch = XOpenDisplay(display);
  if (!watch) return;
  const Atom check = XInternAtom(watch, "_NET_SUPPORTING_WM_CHECK", False);
  XSelectInput(watch, DefaultRootWindow(watch), PropertyChangeMask);
  XSync(watch, False);

  std::vector<std::string> env_strings = {"DISPLAY=" + std::string(display), "HOME=" + home_,
                                          "XDG_CONFIG_HOME=" + home_ + "/config",
                                          "XDG_CACHE_HOME=" + home_ + "/cache", "XDG_DATA_HOME=" + home_ + "/data",
                                          "PATH=/usr/bin:/bin"};
  std::vector<char*> env;
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Through setpriv the manager gets SIGTERM when the thread that started
  // it dies, so a test killed before its tear-down leaves none behind.
  const bool guard = access("/usr/bin/setpriv", X_OK) == 0;
  const char* argv[] = {"/usr/bin/setpriv", "--pdeathsig", "TERM", "--", "/usr/bin/openbox", "--sm-disable", nullptr};
  const char** run = guard ? argv : argv + 4;
  pid_t pid = 0;
  if (posix_spawn(&pid, run[0], &actions, nullptr, const_cast<char**>(run), env.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);

  // Wait for the announcement on the X connection's descriptor, not by
  // sleeping.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pid_ != 0 && !ManagerAnnounced(watch, check)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    while (XPending(watch)) {
      XEvent event;
      XNextEvent(watch, &event);
    }
    pollfd pfd{ConnectionNumber(watch), POLLIN, 0};
    poll(&pfd, 1, static_cast<int>(left.count()));
  }
  ok_ = pid_ != 0 && ManagerAnnounced(watch, check) && ManagesWindows(watch, deadline);
  XCloseDisplay(watch);
}

OpenboxSession::~OpenboxSession() {
  if (pid_ != 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (!home_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
}

}  // namespace controls_test
