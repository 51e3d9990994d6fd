// The tool bar as a real window: a private Xvfb, openbox as its window
// manager, and a click made with XTest (xdotool) on the second item of a
// window shown by another process (tool_bar_xtest_probe.cpp), which must
// report the click to its item's delegate.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/screen/tests/xvfb_server.h"

namespace {

// Runs `argv` with `env`; its standard output goes to `out_fd` when that is
// not -1. The pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out_fd) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd != -1) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Reads lines from `fd` until one begins with `prefix` (openbox prints its
// own messages to the same output), within `timeout`; empty on time-out or
// end.
std::string ReadLine(int fd, const std::string& prefix, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left.count())) != 1) return {};
    char c = 0;
    if (read(fd, &c, 1) != 1) return {};
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line.rfind(prefix, 0) == 0) return line;
    line.clear();
  }
}

// Ends a child and waits for it, killing it when it has not ended within
// five seconds.
void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const int child = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (child >= 0) {
    pollfd ended{child, POLLIN, 0};
    if (poll(&ended, 1, 5000) != 1) kill(pid, SIGKILL);
    close(child);
  }
  waitpid(pid, nullptr, 0);
}

int RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  const pid_t pid = Spawn(argv, env, -1);
  if (pid <= 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ToolBarRealWindowTest, XTestClickReachesTheItemsDelegate) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xdotool"}) {
    if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
  }
  testing_x::XvfbServer xvfb(640, 480);
  ASSERT_TRUE(xvfb.Ok());

  // Openbox and Qt write caches and settings under the home folders: give
  // them a private one, removed at the end.
  char home_template[] = "/tmp/zorvex-controls-xtest-XXXXXX";
  ASSERT_NE(mkdtemp(home_template), nullptr);
  const std::string home = home_template;
  struct RemoveHome {
    std::string path;
    ~RemoveHome() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } remove_home{home};

  std::vector<std::string> env{"DISPLAY=" + std::string(xvfb.Name()), "HOME=" + home,
                               "XDG_CONFIG_HOME=" + home + "/config", "XDG_CACHE_HOME=" + home + "/cache",
                               "XDG_DATA_HOME=" + home + "/data", "XDG_RUNTIME_DIR=" + home,
                               "QT_QPA_PLATFORM=xcb", "PATH=/usr/bin:/bin"};
  for (const char* keep : {"LSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = getenv(keep)) env.push_back(std::string(keep) + "=" + value);
  }

  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  // Openbox starts the probe once it manages the screen, so the window is
  // placed and framed by it from the start.
  const pid_t openbox = Spawn({"/usr/bin/openbox", "--sm-disable", "--startup", CONTROLS_XTEST_PROBE}, env, out[1]);
  close(out[1]);
  ASSERT_GT(openbox, 0);
  struct StopChild {
    pid_t pid;
    ~StopChild() { Stop(pid); }
  } stop_openbox{openbox};

  const std::string ready = ReadLine(out[0], "ready", std::chrono::seconds(20));
  int x = 0, y = 0;
  ASSERT_EQ(sscanf(ready.c_str(), "ready %d %d", &x, &y), 2) << "probe said: '" << ready << "'";

  // Press and release on the second item, with the pointer moved there first.
  ASSERT_EQ(RunToEnd({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)}, env), 0);
  ASSERT_EQ(RunToEnd({"/usr/bin/xdotool", "click", "1"}, env), 0);
  EXPECT_EQ(ReadLine(out[0], "clicked", std::chrono::seconds(10)), "clicked 2");
  close(out[0]);
}

}  // namespace
