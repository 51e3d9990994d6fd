/*
 * Listens on a loopback TCP port and serves one connection at a time on an internal thread,
 * playing one script per connection. Run accepts and hands each step to RunStep, which sends
 * replies and appends what it reads to that connection's record. The accept and the reads first
 * pass through WaitReadable, so one byte in the stop pipe ends either. The mutex guards the
 * records, the connection count and the done flag, which the test's thread reads.
 */
#include "vezororod/wnetwork/tests/scripted_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace proxytest {

ScriptedProxy::ScriptedProxy(std::vector<Script> scripts) : scripts_(std::move(scripts)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listen_fd_, 16);
  socklen_t n = sizeof a;
  // The port was left at zero, so the kernel chose a free one; this reads it back.
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &n);
  port_ = ntohs(a.sin_port);
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
  // Started last, because Run uses the listening socket and the stop pipe at once.
  thread_ = std::thread([this] { Run(); });
}

ScriptedProxy::~ScriptedProxy() {
  Finish();
  close(listen_fd_);
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

void ScriptedProxy::Finish() {
  // A second call, such as the destructor's after an explicit Finish, ends here because the thread
  // is already joined.
  if (!thread_.joinable()) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_cv_.wait_for(lock, std::chrono::seconds(2), [this] { return scripts_done_; });
  }
  char c = 0;
  ssize_t ignored = write(stop_pipe_[1], &c, 1);
  (void)ignored;
  thread_.join();
}

std::vector<std::string> ScriptedProxy::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

int ScriptedProxy::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

bool ScriptedProxy::WaitReadable(int fd) {
  pollfd fds[2] = {{stop_pipe_[0], POLLIN, 0}, {fd, POLLIN, 0}};
  for (;;) {
    int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // The stop byte is never read out of the pipe, so once it is written every later wait fails
    // too.
    return n > 0 && !fds[0].revents;
  }
}

bool ScriptedProxy::RunStep(int fd, const Step& step, std::string* received) {
  auto record = [&](const char* p, size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    received->append(p, n);
  };
  char buf[4096];
  switch (step.kind) {
    case Step::kRead:
      for (size_t got = 0; got < step.count;) {
        if (!WaitReadable(fd)) return false;
        // Capped at what is still missing, so bytes meant for the next step stay in the socket: a
        // count of 5000 asks for at most 4096, then 904 after a full first read.
        ssize_t n = recv(fd, buf, std::min(sizeof buf, step.count - got), 0);
        if (n <= 0) return false;
        record(buf, size_t(n));
        got += size_t(n);
      }
      return true;
    case Step::kReadHead: {
      std::string head;
      while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        if (!WaitReadable(fd)) return false;
        char c;
        // Single-byte reads keep anything after the empty line unread for the next step.
        if (recv(fd, &c, 1, 0) != 1) return false;
        head.push_back(c);
        record(&c, 1);
      }
      return true;
    }
    case Step::kWrite:
      return send(fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) == ssize_t(step.bytes.size());
    case Step::kWriteSplit:
      for (char c : step.bytes) {
        if (send(fd, &c, 1, MSG_NOSIGNAL) != 1) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return true;
    case Step::kEcho:
    case Step::kWaitClose:
      for (;;) {
        if (!WaitReadable(fd)) return false;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        record(buf, size_t(n));
        if (step.kind == Step::kEcho && send(fd, buf, size_t(n), MSG_NOSIGNAL) != n) return false;
      }
    case Step::kClose:
      return false;
  }
  return false;
}

void ScriptedProxy::Run() {
  size_t next = 0;
  for (;;) {
    // Reached only after the last scripted connection is closed, or at once with no scripts.
    if (next == scripts_.size()) {
      std::lock_guard<std::mutex> lock(mutex_);
      scripts_done_ = true;
      done_cv_.notify_all();
    }
    if (!WaitReadable(listen_fd_)) return;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string* received;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++connections_;
      received_.emplace_back();
      // Stays valid while the steps run, since the vector grows only at the next accept.
      received = &received_.back();
    }
    if (next < scripts_.size()) {
      const Script& script = scripts_[next++];
      for (const Step& step : script) {
        if (!RunStep(fd, step, received)) break;
      }
    }
    close(fd);
  }
}

}  // namespace proxytest
