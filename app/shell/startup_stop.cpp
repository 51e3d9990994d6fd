#include "app/shell/startup_stop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace zvshell {

StartupStopWatch::StartupStopWatch(const sigset_t& stops, std::function<void()> before_exit, const char* when)
    : when_(when), before_exit_(std::move(before_exit)) {
  signal_fd_ = ::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (signal_fd_ < 0 || wake_fd_ < 0) {
    std::fprintf(stderr, "zorvex: stop signals are not watched %s\n", when_);
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

StartupStopWatch::~StartupStopWatch() {
  HandOver();
  if (signal_fd_ >= 0) ::close(signal_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void StartupStopWatch::HandOver() {
  if (!thread_.joinable()) return;
  const uint64_t one = 1;
  while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
}

void StartupStopWatch::Run() {
  for (;;) {
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A hand-over wins over a signal that arrives with it: the main loop
    // reads that one and ends the program in order.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    signalfd_siginfo info{};
    if (::read(signal_fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    const int number = static_cast<int>(info.ssi_signo);
    std::fprintf(stderr, "zorvex: stopping on signal %d %s\n", number, when_);
    if (before_exit_) before_exit_();
    // The default action, as a stop the program does not handle: the parent
    // sees the signal that ended it.
    ::signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(number);
    ::_exit(128 + number);  // not reached
  }
}

}  // namespace zvshell
