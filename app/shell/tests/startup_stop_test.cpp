// The stop watch of the start: a SIGTERM that arrives while the start is
// held by slow work ends the process at once (after the exit work), with
// the signal's own end; after the hand-over a stop stays pending for the
// main loop's signalfd. Each case runs in a child process of its own, with
// the stop signals blocked as the program blocks them.
#include "app/shell/startup_stop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace zvshell {
namespace {

int g_exit_pipe = -1;

void SayExitWorkRan() {
  const char byte = 'w';
  (void)::write(g_exit_pipe, &byte, 1);
}

void BlockStops(sigset_t* stops) {
  sigemptyset(stops);
  sigaddset(stops, SIGINT);
  sigaddset(stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, stops, nullptr);
}

// Waits for the child's end within `limit_ms`; its wait status, or -1 when
// it was still running (it is killed then).
int WaitChild(pid_t child, int limit_ms) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  pollfd p{pidfd, POLLIN, 0};
  const bool ended = pidfd >= 0 && poll(&p, 1, limit_ms) == 1;
  if (!ended) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  if (pidfd >= 0) close(pidfd);
  return ended ? status : -1;
}

TEST(StartupStopWatch, AStopDuringAHeldStartEndsTheProcessAfterTheExitWork) {
  for (int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(number);
    int ready[2], exit_work[2], never[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(exit_work), 0);
    ASSERT_EQ(pipe(never), 0);
    const pid_t child = fork();
    if (child == 0) {
      sigset_t stops;
      BlockStops(&stops);
      g_exit_pipe = exit_work[1];
      StartupStopWatch watch(stops, SayExitWorkRan);
      const char byte = 'r';
      (void)::write(ready[1], &byte, 1);
      // A start held by work that never ends (a read nobody answers).
      char none;
      (void)::read(never[0], &none, 1);
      _exit(7);
    }
    close(ready[1]);
    close(exit_work[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    const auto sent = std::chrono::steady_clock::now();
    kill(child, number);
    const int status = WaitChild(child, 5000);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
    ASSERT_NE(status, -1) << "the stop was not taken during the start";
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), number);
    EXPECT_EQ(read(exit_work[0], &byte, 1), 1) << "the exit work did not run";
    for (int fd : {ready[0], exit_work[0], never[0], never[1]}) close(fd);
  }
}

// After the hand-over the watch reads nothing: a stop waits, pending, for
// the main loop's own signalfd.
TEST(StartupStopWatch, AfterTheHandOverAStopStaysPendingForTheMainLoop) {
  const pid_t child = fork();
  if (child == 0) {
    sigset_t stops;
    BlockStops(&stops);
    {
      StartupStopWatch watch(stops, [] { _exit(3); });
      if (!watch.watching()) _exit(4);
      watch.HandOver();
      watch.HandOver();  // twice is harmless
      if (watch.watching()) _exit(5);
    }
    kill(getpid(), SIGTERM);
    sigset_t waiting;
    sigpending(&waiting);
    _exit(sigismember(&waiting, SIGTERM) ? 0 : 6);
  }
  const int status = WaitChild(child, 5000);
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zvshell
