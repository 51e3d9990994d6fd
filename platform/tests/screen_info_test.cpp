#include "platform/screen_info.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

extern char** environ;

namespace platform {
namespace {

class ScopedDisplay {
 public:
  explicit ScopedDisplay(const char* value) {
    if (const char* old = std::getenv("DISPLAY")) old_ = old;
    if (value)
      setenv("DISPLAY", value, 1);
    else
      unsetenv("DISPLAY");
  }
  ~ScopedDisplay() {
    if (old_)
      setenv("DISPLAY", old_->c_str(), 1);
    else
      unsetenv("DISPLAY");
  }

 private:
  std::optional<std::string> old_;
};

TEST(ScreenInfo, NoDisplayMeansNoScreen) {
  for (const char* display : {static_cast<const char*>(nullptr), "", ":999", "nohost.invalid:0"}) {
    ScopedDisplay d(display);
    ScreenSize size = MainScreenSize();
    EXPECT_EQ(size.width, 0) << (display ? display : "(unset)");
    EXPECT_EQ(size.height, 0);
  }
}

// A real X server (Xvfb) of a known size, when the machine has one.
TEST(ScreenInfo, VirtualDisplayReportsItsSize) {
  const char* xvfb = "/usr/bin/Xvfb";
  if (access(xvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  // A display number unlikely to be taken, derived from the process id.
  const int number = 900 + getpid() % 90;
  const std::string display = ":" + std::to_string(number);
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
  std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
  if (access(lock.c_str(), F_OK) == 0) GTEST_SKIP() << "display " << display << " is taken";
  // The server makes the socket folder when the machine has none; then it
  // goes again afterwards (rmdir: only when no other server uses it).
  const bool had_socket_folder = access("/tmp/.X11-unix", F_OK) == 0;
  const char* argv[] = {xvfb, display.c_str(), "-screen", "0", "1366x768x24", "-nolisten", "tcp", nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, xvfb, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  // Wait (bounded) for the server's socket.
  struct stat st {};
  for (int i = 0; i < 100 && stat(socket.c_str(), &st) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ScreenSize size;
  {
    ScopedDisplay d(display.c_str());
    for (int i = 0; i < 20 && size.width == 0; ++i) {
      size = MainScreenSize();
      if (size.width == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!had_socket_folder) rmdir("/tmp/.X11-unix");
  EXPECT_EQ(size.width, 1366);
  EXPECT_EQ(size.height, 768);
}

}  // namespace
}  // namespace platform
