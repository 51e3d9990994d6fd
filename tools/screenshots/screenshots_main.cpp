// zorvex_screenshots: every window of the table in renderers.cpp, in each
// of its states, shown under a real window manager on a private X server
// and grabbed from the server into PNG files, once per scale:
//
//   zorvex_screenshots [--scale S]... [--only NAME]... DIR
//
// writes DIR/<name>@<S>x.png (scales 1 and 2 unless given) and prints each
// file's path on a line of its own as it is written. Exit status 0 when
// every picture was written, 1 when one failed (the reason on standard
// error), 2 for a usage error.
//
// One X session (Xvfb and openbox) serves every scale; each scale runs in
// a child process of its own, because Qt takes its scale factor once, at
// start-up. A window that fills its screen gets a session of its own per
// scale, whose screen has the picture's size, and its picture is that
// whole screen. The children draw with Mesa's software renderer.
//
// A child is a fork of the parent before Qt starts, not a new run of the
// program: loading and relocating the program (large under the sanitizers)
// was most of a child's start. The parent has no threads and no Qt, so
// each child starts Qt afresh with its own display and scale.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/ui/controls/focus_frame_style.h"
#include "platform/main_run_loop.h"
#include "platform/ui/ui_application.h"
#include "tools/screenshots/renderers.h"
#include "tools/testing/x_session.h"

namespace {

// A renderer's time limit: generous for a loaded machine, growing with
// the pictures it makes (a run may make a hundred).
int ChildLimitMs(int pictures) { return 200000 + 30000 * pictures; }
constexpr int kReadyLimitMs = 20000;
constexpr int kActivationLimitMs = 2000;

void Usage() {
  std::fprintf(stderr,
               "usage: zorvex_screenshots [--scale S]... [--only NAME]... DIR\n"
               "  Renders every window in each of its states into DIR/<name>@<S>x.png\n"
               "  (scales 1 and 2 unless given) and prints each file's path.\n"
               "  windows:");
  for (const screenshots::Renderer& r : screenshots::Renderers()) std::fprintf(stderr, " %s", r.name);
  std::fprintf(stderr, "\n");
}

// Runs Qt's events until `done` holds or `limit_ms` passed; `done` at the end.
bool SpinUntil(const std::function<bool()>& done, int limit_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  QTimer wake;
  wake.start(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// ---- a child: one scale, every window --------------------------------------

// Shows the shot's window, waits until it is ready and on the server, and
// grabs it once two grabs in a row agree (a picture still being flushed
// would differ).
bool RenderOne(const screenshots::Renderer& renderer, platform::MainRunLoop& loop, testing_x::XClient& x,
               const std::string& path) {
  // A window that fills its screen is pictured as the whole screen: a
  // frame or a gap around it would show.
  const bool whole_screen = !renderer.screen.isEmpty();
  screenshots::Shot shot = renderer.build();
  if (!shot.window) {
    std::fprintf(stderr, "%s: built no window\n", renderer.name);
    return false;
  }
  const std::string title = std::string("zorvex screenshot: ") + renderer.name;
  shot.window->setWindowTitle(QString::fromStdString(title));
  if (shot.before_show && !SpinUntil(shot.before_show, kReadyLimitMs)) {
    std::fprintf(stderr, "%s: not ready to be shown within %d ms\n", renderer.name, kReadyLimitMs);
    return false;
  }
  shot.window->show();
  QWidget* window = shot.window.get();
  const bool ready = SpinUntil(
      [&] { return window->windowHandle() && window->windowHandle()->isExposed() && (!shot.ready || shot.ready()); },
      kReadyLimitMs);
  bool ok = false;
  if (!ready) {
    std::fprintf(stderr, "%s: not ready within %d ms\n", renderer.name, kReadyLimitMs);
  } else if (const uint64_t id = x.FindWindow(title, 10000); id == 0) {
    std::fprintf(stderr, "%s: the window manager never showed the window\n", renderer.name);
  } else {
    // The window manager activates a new window (or the one it opened, a
    // popped-out panel) as it does for a person, its focus drawn; that came
    // before the picture settled in one run and after it in another, and on
    // a loaded machine seconds later. A window shown without activation (a
    // tool palette) is taken as it is.
    auto active_shown = [] {
      const QWidget* active = QApplication::activeWindow();
      return active != nullptr && active->isVisible();
    };
    const bool activated = !window->testAttribute(Qt::WA_ShowWithoutActivating) &&
                           !window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus);
    if (activated && !SpinUntil(active_shown, kActivationLimitMs) && QApplication::activeWindow() == nullptr) {
      // No window active at all yet: the manager is late (a loaded
      // machine), not done.
      SpinUntil([] { return QApplication::activeWindow() != nullptr; }, kReadyLimitMs);
    }
    if (!active_shown() && QApplication::activeWindow() != nullptr) {
      // A window the shot showed and hid again on the way (the login
      // window behind its sheet) kept the activation in some runs: the
      // window a person sees gets it.
      window->activateWindow();
      SpinUntil(active_shown, kActivationLimitMs);
    }
    // The server's pointer stays where the last window left it: a window
    // mapped under it showed a hover plate on whatever lay there.
    if (x.MovePointerOff(id)) SpinUntil([] { return false; }, 50);
    std::optional<testing_x::RgbImage> last;
    for (int attempt = 0; attempt < 50 && !ok; ++attempt) {
      window->repaint();
      QGuiApplication::sync();
      std::optional<testing_x::RgbImage> now = x.Grab(whole_screen ? 0 : id);
      if (now && last && now->width == last->width && now->height == last->height && now->pixels == last->pixels)
        ok = true;
      else
        SpinUntil([] { return false; }, 30);
      last = std::move(now);
    }
    if (!ok) std::fprintf(stderr, "%s: the window's picture never settled\n", renderer.name);
    else if (!(ok = testing_x::WritePng(*last, path))) std::fprintf(stderr, "%s: cannot write %s\n", renderer.name, path.c_str());
  }
  // The render first (its view's removal is posted), then the window; the
  // posted work runs before the next window.
  shot.keep.reset();
  shot.window.reset();
  SpinUntil([&] { return loop.PendingCount() == 0; }, 5000);
  return ok;
}

// Renders the windows meant for this child's screen: those of `screen`'s
// size (empty: the shared screen's windows), on the display and at the
// scale the environment names.
int RunScale(char* program, const std::string& dir, const std::string& scale, QSize screen,
             const std::set<std::string>& only) {
  platform::MainRunLoop loop;
  loop.MakeMain();
  // Qt sees only the program's name: the tool's own arguments are not its.
  int argc = 1;
  char* argv[] = {program, nullptr};
  platform::ui::UiApplication app(argc, argv, loop);
  if (!app.Ok()) {
    std::fprintf(stderr, "no display for Qt (DISPLAY=%s)\n", getenv("DISPLAY") ? getenv("DISPLAY") : "");
    return 1;
  }
  // A text field with the keyboard focus shows its caret steadily: a
  // blinking one would keep the picture from ever holding still.
  QGuiApplication::styleHints()->setCursorFlashTime(0);
  // The program's own style (its focus ring, its menu bar), as it starts.
  zvcontrols::InstallFocusFrameStyle();
  testing_x::XClient x(getenv("DISPLAY") ? getenv("DISPLAY") : "");
  if (!x.Ok()) {
    std::fprintf(stderr, "cannot open the display with XTest\n");
    return 1;
  }
  int failed = 0;
  for (const screenshots::Renderer& renderer : screenshots::Renderers()) {
    if (!only.empty() && !only.count(renderer.name)) continue;
    if (renderer.screen != screen) continue;
    const std::string path = dir + "/" + renderer.name + "@" + scale + "x.png";
    if (RenderOne(renderer, loop, x, path)) {
      std::printf("%s\n", path.c_str());
      std::fflush(stdout);
    } else {
      ++failed;
    }
  }
  // The GL driver would be unloaded with the display, and a leak checker's
  // report of its process-lifetime allocations would then name no module
  // its suppressions could match: it stays mapped.
  for (const char* library : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                              "/usr/lib/x86_64-linux-gnu/dri/kms_swrast_dri.so"})
    dlopen(library, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  return failed == 0 ? 0 : 1;
}

// ---- the renderers' home at a person's path ---------------------------------

// The path the renderers' home has in every run: the file panels show
// their folder, places and path field, and a session folder's random name
// would make those pictures differ between runs and read as nobody's.
constexpr const char* kPersonsHome = "/home/alice";

bool WriteSmall(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return whole;
}

// Gives this process a view of the file system of its own in which `real`
// (a folder) is also at kPersonsHome: a private /home holding that one
// folder besides every entry the real /home has (bound back, so paths
// there stay as they were). Nothing changes for any other process, and
// the view ends with the process. Needs a single-threaded process and
// user namespaces; false, with the reason in `why`, when they cannot be had.
bool SeeHomeAtPersonsPath(const std::string& real, std::string* why) {
  const std::string name = std::filesystem::path(kPersonsHome).filename().string();
  const std::string parent = std::filesystem::path(kPersonsHome).parent_path().string();
  auto failed = [why](const std::string& what) {
    *why = what + ": " + strerror(errno);
    return false;
  };
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return failed("no user namespace");
  // The same user and group inside as outside: files made are the user's.
  if (!WriteSmall("/proc/self/setgroups", "deny") ||
      !WriteSmall("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
      !WriteSmall("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
    return failed("cannot map the user into the namespace");
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failed("cannot make the mounts private");
  // Opened in this namespace (a mount of another cannot be bound here),
  // before the private folder covers them.
  const int real_fd = open(real.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const int old_fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct Closer {
    int a, b;
    ~Closer() {
      if (a >= 0) close(a);
      if (b >= 0) close(b);
    }
  } closer{real_fd, old_fd};
  if (real_fd < 0) return failed("cannot open " + real);
  if (old_fd < 0) return failed("cannot open " + parent);
  std::vector<std::pair<std::string, unsigned char>> entries;
  if (DIR* listing = fdopendir(dup(old_fd))) {
    while (const dirent* e = readdir(listing)) {
      const std::string entry = e->d_name;
      if (entry != "." && entry != ".." && entry != name) entries.emplace_back(entry, e->d_type);
    }
    closedir(listing);
  } else {
    return failed("cannot list " + parent);
  }
  if (mount("tmpfs", parent.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=64k") != 0)
    return failed("cannot mount a folder over " + parent);
  // Half a view would hide folders the run uses (its output, its program):
  // a failure below takes the private folder away again.
  auto undone = [&](const std::string& what) {
    failed(what);
    umount2(parent.c_str(), MNT_DETACH);
    return false;
  };
  const std::string old_base = "/proc/self/fd/" + std::to_string(old_fd) + "/";
  for (const auto& [entry, type] : entries) {
    const std::string at = parent + "/" + entry;
    if (type == DT_LNK) {
      char target[4096];
      const ssize_t n = readlinkat(old_fd, entry.c_str(), target, sizeof target - 1);
      if (n < 0 || symlink(std::string(target, static_cast<size_t>(n)).c_str(), at.c_str()) != 0)
        return undone("cannot keep the link " + at);
      continue;
    }
    const bool made = type == DT_DIR ? mkdir(at.c_str(), 0755) == 0 : mknod(at.c_str(), S_IFREG | 0644, 0) == 0;
    if (!made || mount((old_base + entry).c_str(), at.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
      return undone("cannot keep " + at);
  }
  const std::string real_at = "/proc/self/fd/" + std::to_string(real_fd);
  if (mkdir(kPersonsHome, 0755) != 0 || mount(real_at.c_str(), kPersonsHome, nullptr, MS_BIND, nullptr) != 0)
    return undone(std::string("cannot put the home at ") + kPersonsHome);
  return true;
}

// ---- the parent: the X session and one child per scale ---------------------

// Runs RunScale in a child process with `extra_env` set in its
// environment, `home` (the start of some of its paths) seen at the
// person's path where the system allows; its exit status, 1 when it had
// to be stopped at `limit_ms`.
int RunChild(char* program, const std::vector<std::string>& extra_env, const std::string& home, int limit_ms,
             const std::string& dir, const std::string& scale, QSize screen, const std::set<std::string>& only) {
  // Nothing buffered may be written twice, once by each process.
  std::fflush(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    std::fprintf(stderr, "cannot start a renderer: %s\n", strerror(errno));
    return 1;
  }
  if (pid == 0) {
    // A renderer whose parent is gone (killed at a time limit) has no
    // session left to draw on: it ends too.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    // A scale set for the whole desktop would change this child's.
    unsetenv("QT_SCREEN_SCALE_FACTORS");
    unsetenv("QT_SCALE_FACTOR_ROUNDING_POLICY");
    std::string why;
    const bool moved = SeeHomeAtPersonsPath(home, &why);
    if (!moved) std::fprintf(stderr, "the file panels show the home at %s (%s)\n", home.c_str(), why.c_str());
    // Asked again in the namespace: the death signal holds for this
    // process's credentials.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    for (const std::string& e : extra_env) {
      const size_t equals = e.find('=');
      std::string value = e.substr(equals + 1);
      if (moved && value.rfind(home, 0) == 0) value = kPersonsHome + value.substr(home.size());
      setenv(e.substr(0, equals).c_str(), value.c_str(), 1);
    }
    // exit, not _exit: the leak checker and the writes to standard output
    // run as at any program's end.
    std::exit(RunScale(program, dir, scale, screen, only));
  }
  const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (exited >= 0) {
    pollfd p{exited, POLLIN, 0};
    if (poll(&p, 1, limit_ms) != 1) {
      std::fprintf(stderr, "the renderer did not finish within %d ms; stopped\n", limit_ms);
      kill(pid, SIGKILL);
    }
    close(exited);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> scales;
  std::set<std::string> only;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--scale" || a == "--only") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (a == "--only") {
        bool known = false;
        for (const screenshots::Renderer& r : screenshots::Renderers()) known = known || value == r.name;
        if (!known) {
          std::fprintf(stderr, "zorvex_screenshots: no window named \"%s\"\n", value.c_str());
          Usage();
          return 2;
        }
        only.insert(value);
      } else {
        // 1 to 4, whole or with one decimal ("1.5"): a file name part and
        // a factor Qt takes.
        char* end = nullptr;
        const double factor = std::strtod(value.c_str(), &end);
        if (end == value.c_str() || *end != '\0' || !(factor >= 1 && factor <= 4) || value.size() > 3) {
          std::fprintf(stderr, "zorvex_screenshots: scale \"%s\" is not a factor from 1 to 4\n", value.c_str());
          return 2;
        }
        scales.push_back(value);
      }
    } else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else if (!a.empty() && a[0] != '-' && dir.empty()) {
      dir = a;
    } else {
      std::fprintf(stderr, "zorvex_screenshots: unexpected argument \"%s\"\n", a.c_str());
      Usage();
      return 2;
    }
  }
  if (dir.empty()) {
    Usage();
    return 2;
  }
  if (scales.empty()) scales = {"1", "2"};
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "zorvex_screenshots: cannot make %s: %s\n", dir.c_str(), error.message().c_str());
    return 1;
  }
  dir = std::filesystem::absolute(dir).lexically_normal().string();
  // Room for the largest window (the meeting window, 1920 x 1080) at 2x
  // with its frame.
  testing_x::XSession::Options screen;
  screen.width = 3968;
  screen.height = 2304;
  testing_x::XSession session(screen);
  if (!session.Ok()) {
    std::fprintf(stderr, "zorvex_screenshots: no X session: %s\n", session.error().c_str());
    return 1;
  }
  // Qt wants a private runtime folder; without one it makes a shared one
  // in /tmp that would stay behind.
  std::string runtime;
  if (const char* given = getenv("XDG_RUNTIME_DIR"); given != nullptr && *given != '\0') {
    runtime = given;
  } else {
    runtime = session.window_manager_home() + "/runtime";
    std::filesystem::create_directory(runtime, error);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, error);
  }
  // The renderers' home and settings folders are the session's own: the
  // windows they draw make their default folders (documents, whiteboard
  // pages) there, not in the home of whoever runs the tool, and no setting
  // of that person's changes a picture. The settings are hidden as in a
  // person's home: a file panel on the home lists what the person keeps.
  const std::string home = session.window_manager_home() + "/renderers";
  for (const char* sub : {"", "/.config", "/.local/share", "/.cache"})
    std::filesystem::create_directories(home + sub, error);
  // The screens the chosen windows need: the shared one (empty) and each
  // size a window that fills its screen asks for.
  std::vector<QSize> screens;
  for (const screenshots::Renderer& r : screenshots::Renderers()) {
    if (!only.empty() && !only.count(r.name)) continue;
    if (std::find(screens.begin(), screens.end(), r.screen) == screens.end()) screens.push_back(r.screen);
  }
  int failed = 0;
  for (const std::string& scale : scales) {
    for (const QSize& own : screens) {
      // A screen of the picture's size, for this scale's child alone.
      std::unique_ptr<testing_x::XSession> own_session;
      if (!own.isEmpty()) {
        const double factor = std::strtod(scale.c_str(), nullptr);
        testing_x::XSession::Options size;
        size.width = static_cast<int>(std::lround(own.width() * factor));
        size.height = static_cast<int>(std::lround(own.height() * factor));
        own_session = std::make_unique<testing_x::XSession>(size);
        if (!own_session->Ok()) {
          std::fprintf(stderr, "zorvex_screenshots: no X session of %dx%d: %s\n", size.width, size.height,
                       own_session->error().c_str());
          ++failed;
          continue;
        }
      }
      const char* display = own_session ? own_session->display_name() : session.display_name();
      const std::vector<std::string> env = {
          std::string("DISPLAY=") + display, "QT_SCALE_FACTOR=" + scale, "QT_QPA_PLATFORM=xcb",
          // Mesa's software renderer, never a GPU the machine may have, and
          // no shader cache written into the user's home.
          "LIBGL_ALWAYS_SOFTWARE=1", "MESA_SHADER_CACHE_DISABLE=true", "XDG_RUNTIME_DIR=" + runtime,
          "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config", "XDG_DATA_HOME=" + home + "/.local/share",
          "XDG_CACHE_HOME=" + home + "/.cache", "ZORVEX_DATA_DIR=" + home + "/.local/share/zorvex",
          // Files' dates as the panels show them, whatever the machine's zone.
          "TZ=UTC"};
      int pictures = 0;
      for (const screenshots::Renderer& r : screenshots::Renderers())
        if ((only.empty() || only.count(r.name)) && r.screen == own) ++pictures;
      if (RunChild(argv[0], env, home, ChildLimitMs(pictures), dir, scale, own, only) != 0) ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}
