// Starts zorvex_meeting_server as a child process on free loopback ports
// with its own data folder, reads its output, and stops it with SIGTERM.
// Shared by the smoke test and the end-to-end tests.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace meetingserver {

inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline uint16_t FreeTcpPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

class ServerProcess {
 public:
  ~ServerProcess() { Kill(); }

  // Starts the server with `args`; true once it printed "ready:".
  bool Start(const std::string& exe, const std::vector<std::string>& args, int limit_ms = 15000) {
    char dir[] = "/tmp/zorvex_meeting_serverXXXXXX";
    if (!mkdtemp(dir)) return false;
    data_dir_ = dir;
    int out[2];
    if (pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      setenv("ZORVEX_DATA_DIR", dir, 1);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(exe.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    fd_ = out[0];
    return WaitFor("ready:", limit_ms);
  }

  // Reads output until `text` appeared after `from` or the deadline passed.
  bool WaitFor(const std::string& text, int limit_ms, size_t from = 0) {
    const int64_t end = NowMs() + limit_ms;
    while (output_.find(text, from) == std::string::npos) {
      const int64_t left = end - NowMs();
      if (left <= 0 || fd_ < 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      output_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  // SIGTERM, then the exit status (-1 when it did not end in time).
  int Stop(int limit_ms = 15000) {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    const int64_t end = NowMs() + limit_ms;
    pid_t done = 0;
    while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && NowMs() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done != pid_) {
      Kill();
      return -1;
    }
    pid_ = -1;
    Cleanup();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Reads the output until the process ends by itself, then its exit
  // status (-1, and the process killed, when it did not end in time).
  int WaitExit(int limit_ms) {
    const int64_t end = NowMs() + limit_ms;
    while (fd_ >= 0 && NowMs() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      output_.append(buf, static_cast<size_t>(n));
    }
    int status = 0;
    pid_t done = 0;
    while (pid_ > 0 && (done = waitpid(pid_, &status, WNOHANG)) == 0 && NowMs() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (pid_ <= 0 || done != pid_) {
      Kill();
      return -1;
    }
    pid_ = -1;
    Cleanup();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  const std::string& output() const { return output_; }

 private:
  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    Cleanup();
  }
  void Cleanup() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!data_dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(data_dir_, ignored);
      data_dir_.clear();
    }
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string output_;
  std::string data_dir_;
};

}  // namespace meetingserver
