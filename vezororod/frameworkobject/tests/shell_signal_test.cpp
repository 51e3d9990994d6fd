// The zorvex executable starts the framework from its data folder and exits
// 0 with everything released on SIGINT or SIGTERM; "--once" stops by itself.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Child {
  pid_t pid = -1;
  int out = -1;  // the child's stdout
};

Child Launch(const std::string& data_dir, bool once) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  pid_t pid = ::fork();
  // Both pipe ends are close-on-exec, but the copy dup2 makes as descriptor 1 is not, so only that
  // one survives into the new program.
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ::setenv("ZORVEX_DATA_DIR", data_dir.c_str(), 1);
    // execl returns only on failure; _exit then ends the child with 127, so it never runs on into
    // the parent's test code.
    if (once) {
      ::execl(ZORVEX_BINARY, ZORVEX_BINARY, "--once", static_cast<char*>(nullptr));
    } else {
      ::execl(ZORVEX_BINARY, ZORVEX_BINARY, static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // With the parent's write end closed, a read here can report end of file once the child is gone.
  // A failed fork comes back as pid -1, which the tests assert against.
  return {pid, pipe_fds[0]};
}

// Reads the child's stdout until `text` appears or the time runs out.
bool WaitForOutput(int fd, const std::string& text, int timeout_ms, std::string* seen) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  char buffer[512];
  // Searching all of `seen` finds a text split over two reads, and text gathered by an earlier
  // call on the same string counts at once.
  while (seen->find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n <= 0) return seen->find(text) != std::string::npos;
    seen->append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// The child's exit status, or -1 when it did not end in time (it is then
// killed).
int WaitExit(pid_t pid, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    // This is the raw wait status, so callers must decode it with WIFEXITED and WEXITSTATUS.
    if (done == pid) return status;
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string MakeDataDir() {
  // mkdtemp writes the chosen name over the Xs, so this must be a writable array; the return
  // copies it into a string.
  char pattern[] = "/tmp/zorvex_shell_XXXXXX";
  const char* made = ::mkdtemp(pattern);
  return made ? made : "";
}

TEST(ShellTest, ExitsZeroOnStopSignals) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    const std::string data = MakeDataDir();
    ASSERT_FALSE(data.empty());
    Child child = Launch(data, false);
    ASSERT_GT(child.pid, 0);
    std::string out;
    // The signal has to wait for this text: sent before a handler is in place, it would kill the
    // child by default and WIFEXITED would be false.
    EXPECT_TRUE(WaitForOutput(child.out, "running", 30000, &out)) << out;
    ::kill(child.pid, sig);
    const int status = WaitExit(child.pid, 30000);
    ASSERT_NE(status, -1) << "did not stop on the signal";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(WaitForOutput(child.out, "services started and stopped", 1000, &out)) << out;
    ::close(child.out);
    std::system(("rm -rf '" + data + "'").c_str());
  }
}

TEST(ShellTest, OnceStopsByItself) {
  const std::string data = MakeDataDir();
  ASSERT_FALSE(data.empty());
  Child child = Launch(data, true);
  ASSERT_GT(child.pid, 0);
  const int status = WaitExit(child.pid, 30000);
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string out;
  // What the child wrote stays in the pipe after its exit, so it can still be read now.
  EXPECT_TRUE(WaitForOutput(child.out, "services started and stopped", 1000, &out)) << out;
  ::close(child.out);
  std::system(("rm -rf '" + data + "'").c_str());
}

}  // namespace
