// The zorvex program run by a test: started with an environment of the
// test's choosing, its standard output and error read as they come, ended
// with a signal or waited for. Every wait has a deadline and blocks on the
// awaited event (output on the pipe, the child's exit on its pidfd).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace shelltest {

inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class ProgramRun {
 public:
  ProgramRun() = default;
  ~ProgramRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    Close();
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // `env` entries are set (an empty value unsets the variable).
  bool Start(const std::string& exe, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(out[1], STDERR_FILENO);
      for (const auto& [name, value] : env) {
        if (value.empty()) {
          ::unsetenv(name.c_str());
        } else {
          ::setenv(name.c_str(), value.c_str(), 1);
        }
      }
      std::vector<char*> argv{const_cast<char*>(exe.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    fd_ = out[0];
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    return true;
  }

  // Reads until `text` appeared or the deadline passed.
  bool WaitFor(const std::string& text, int limit_ms) {
    const int64_t end = NowMs() + limit_ms;
    while (output_.find(text) == std::string::npos) {
      const int64_t left = end - NowMs();
      if (left <= 0 || !ReadSome(static_cast<int>(left))) return false;
    }
    return true;
  }

  void Signal(int number) {
    if (pid_ > 0) ::kill(pid_, number);
  }

  // The exit status once the program ended by itself (128 + signal for a
  // signal's end); -1, and killed, when it did not end within the limit.
  int WaitExit(int limit_ms) {
    if (pid_ <= 0) return -1;
    const int64_t end = NowMs() + limit_ms;
    while (fd_ >= 0) {
      const int64_t left = end - NowMs();
      if (left <= 0 || !ReadSome(static_cast<int>(left))) break;
    }
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    while (done == 0 && pidfd_ >= 0) {
      const int64_t left = end - NowMs();
      if (left <= 0) break;
      pollfd p{pidfd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) > 0) done = ::waitpid(pid_, &status, WNOHANG);
    }
    if (done != pid_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      Close();
      return -1;
    }
    pid_ = -1;
    Close();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Waits for the program's next output, at most `limit_ms`; false when
  // none came (or the output ended).
  bool WaitForOutput(int limit_ms) { return ReadSome(limit_ms); }

  const std::string& output() const { return output_; }
  pid_t pid() const { return pid_; }

 private:
  bool ReadSome(int limit_ms) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, limit_ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) {
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    output_.append(buf, static_cast<size_t>(n));
    return true;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  int pidfd_ = -1;
  std::string output_;
};

}  // namespace shelltest
