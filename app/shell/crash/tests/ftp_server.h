// The loopback FTP server of the crash tests (pyftpdlib, the script named
// by ZORVEX_FTP_SERVER) with a root folder of its own; stopped with the
// object.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace shellcrash {

// Starts the server as a child process, learns its port from the first line it prints, and ends it
// in the destructor. The constructor reports no failure, so ready() has to be checked before
// port() or base() is used.
class FtpServer {
 public:
  explicit FtpServer(const std::string& root, bool no226 = false) {
    const char* script = std::getenv("ZORVEX_FTP_SERVER");
    if (!script) return;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // dup2 leaves descriptor 1 without the close-on-exec flag, so the child's output survives
      // exec while both pipe ends close.
      dup2(out[1], 1);
      execl("/usr/bin/python3", "python3", script, root.c_str(), "errorreport", "plovburdank",
            no226 ? "--no-226" : "--", static_cast<char*>(nullptr));
      _exit(127);
    }
    // With the parent's write end gone, a child that exits early makes read() return 0 and ends
    // the wait.
    close(out[1]);
    std::string seen;
    char buf[128];
    pollfd p{out[0], POLLIN, 0};
    while (seen.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    // "ready:2121" gives port 2121; other output leaves port_ at 0.
    if (seen.rfind("ready:", 0) == 0) port_ = std::atoi(seen.c_str() + 6);
  }
  ~FtpServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return port_ > 0; }
  int port() const { return port_; }
  std::string base() const { return "ftp://127.0.0.1:" + std::to_string(port_) + "/mac/crash/"; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace shellcrash
