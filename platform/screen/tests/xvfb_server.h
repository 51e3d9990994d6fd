// A private X server for tests: Xvfb on a display number it picks itself
// (-displayfd), stopped by the destructor on every exit path, and a small
// client that paints a known moving pattern on its root window.
#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>

extern char** environ;

namespace testing_x {

class XvfbServer {
 public:
  // Starts "Xvfb -displayfd" with one screen of the given size; Ok() tells
  // whether the server answered within ten seconds.
  XvfbServer(int width, int height) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end as fd 3 in the child (dup2 clears close-on-exec).
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // Through setpriv, the server gets SIGTERM when the thread that started
    // it dies, so a test process killed before its tear-down (a sanitizer's
    // report, a time-out) leaves no server behind.
    const bool guard = access("/usr/bin/setpriv", X_OK) == 0;
    // -noreset: an X server resets when its last client leaves, dropping
    // what was painted and refusing connections for a moment; a test that
    // paints with one client and looks with the next would see neither.
    const char* argv[] = {"/usr/bin/setpriv", "--pdeathsig", "TERM", "--",  "/usr/bin/Xvfb", "-displayfd", "3",
                          "-screen",          "0",           geometry.c_str(), "-nolisten",  "tcp",   "-ac",
                          "-noreset",         nullptr};
    const char** run = guard ? argv : argv + 4;
    const int spawned = posix_spawn(&pid_, run[0], &actions, nullptr, const_cast<char**>(run), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      pid_ = 0;
      close(fds[0]);
      return;
    }
    // The server writes its display number and a newline once it listens.
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    while (poll(&pfd, 1, 10000) == 1) {
      char c = 0;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  // Told to end, the server removes its socket and lock file from /tmp;
  // one that has not ended within ten seconds is killed, and its socket and
  // lock file, which it could not remove then, are removed here (the lock
  // only while it still names this server, never another's).
  ~XvfbServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    bool killed = false;
    const int child = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (child >= 0) {
      pollfd ended{child, POLLIN, 0};
      if (poll(&ended, 1, 10000) != 1) {
        kill(pid_, SIGKILL);
        killed = true;
      }
      close(child);
    }
    waitpid(pid_, nullptr, 0);
    if (killed && !name_.empty()) RemoveLeftovers();
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool Ok() const { return !name_.empty(); }
  const char* Name() const { return name_.c_str(); }

 private:
  // After a kill: the socket (and a lock file, which a server started with
  // -displayfd does not make) of this server's display, unless another
  // server took the number meanwhile (its lock names it, or it listens).
  void RemoveLeftovers() {
    const std::string number = name_.substr(1);
    const std::string lock = "/tmp/.X" + number + "-lock";
    const std::string socket_path = "/tmp/.X11-unix/X" + number;
    const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      char text[32] = {};
      const ssize_t n = read(fd, text, sizeof text - 1);
      close(fd);
      if (n <= 0 || std::atol(text) != static_cast<long>(pid_)) return;
      unlink(lock.c_str());
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return;
    const bool refused =
        connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED;
    close(probe);
    if (refused) unlink(socket_path.c_str());
  }

  pid_t pid_ = 0;
  std::string name_;
};

// Paints vertical colour bars shifted by `phase` pixels, so every step is a
// different, predictable picture. ExpectedPixel gives the colour the bars
// put at (x, y) as 0xRRGGBB.
class PatternPainter {
 public:
  explicit PatternPainter(const char* display) : display_(XOpenDisplay(display)) {
    if (display_ != nullptr) gc_ = XCreateGC(display_, DefaultRootWindow(display_), 0, nullptr);
  }
  ~PatternPainter() {
    if (display_ == nullptr) return;
    XFreeGC(display_, gc_);
    XCloseDisplay(display_);
  }
  PatternPainter(const PatternPainter&) = delete;
  PatternPainter& operator=(const PatternPainter&) = delete;

  bool Ok() const { return display_ != nullptr; }

  static constexpr int kBar = 32;
  static uint32_t ExpectedPixel(int x, int y, int phase) {
    static const uint32_t kColours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0x00ffff, 0xff00ff, 0xffffff, 0x000000};
    const int bar = ((x + phase) / kBar + (y / kBar)) % 8;
    return kColours[bar];
  }

  // Paints the whole screen for `phase` and waits until the server did it.
  void Paint(int width, int height, int phase) {
    const Window root = DefaultRootWindow(display_);
    for (int y = 0; y < height; y += kBar) {
      // A bar starts where (x + phase) crosses a multiple of kBar.
      for (int x = -(phase % kBar); x < width; x += kBar) {
        const int sx = x < 0 ? 0 : x;
        XSetForeground(display_, gc_, ExpectedPixel(sx, y, phase));
        XFillRectangle(display_, root, gc_, sx, y, static_cast<unsigned>(x + kBar - sx), kBar);
      }
    }
    XSync(display_, False);
  }

 private:
  Display* display_;
  GC gc_ = nullptr;
};

// Starts a private Xvfb of `width` x `height` into `xvfb`, points DISPLAY at
// it, paints the pattern for phase 0 through `painter` and parks the pointer
// in the far corner, out of the pattern's first bars (the host draws the
// cursor into its pictures). False when a step failed.
inline bool StartPatternedDisplay(int width, int height, std::unique_ptr<XvfbServer>& xvfb,
                                  std::unique_ptr<PatternPainter>& painter) {
  xvfb = std::make_unique<XvfbServer>(width, height);
  if (!xvfb->Ok()) return false;
  setenv("DISPLAY", xvfb->Name(), 1);
  painter = std::make_unique<PatternPainter>(xvfb->Name());
  if (!painter->Ok()) return false;
  painter->Paint(width, height, 0);
  Display* d = XOpenDisplay(xvfb->Name());
  if (d == nullptr) return false;
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, width - 1, height - 1);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

}  // namespace testing_x
