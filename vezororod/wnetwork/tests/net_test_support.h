// Helpers of the socket-layer tests: an owner that records every
// notification, a loopback listener, a log manager that keeps the lines,
// descriptor-limit raising and byte-exact stream helpers. Everything runs on
// 127.0.0.1 only.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "baselib/wbase_notify.h"
#include "logging/ilog_mgr.h"
#include "logging/log_message.h"
#include "vezororod/wnetwork/wnet_types.h"

namespace nettest {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }

// Polls `done` until it is true or the limit passes.
inline bool WaitUntil(const std::function<bool()>& done, milliseconds limit = milliseconds(5000)) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    usleep(1000);
  }
  return true;
}

// The owner of sockets in a test: a mode-5 notify whose callback records
// (event type, id) and, like every real owner, only hands the notice on.
class NotifySink {
 public:
  struct Note {
    uint32_t type;
    uint32_t id;
  };

  NotifySink() {
    std::memset(&notify_, 0, sizeof(notify_));
    notify_.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify_.pCallback = &NotifySink::Callback;
    notify_.nMsgId = 4321;
    notify_.nUserData = reinterpret_cast<uint64_t>(this);
  }
  NotifySink(const NotifySink&) = delete;
  NotifySink& operator=(const NotifySink&) = delete;

  const WBASE_NOTIFY* notify() const { return &notify_; }
  // Whether the callback reports the notice as taken.
  void set_accept(bool accept) { accept_.store(accept); }

  size_t Count(uint32_t type, uint32_t id = 0) {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::count_if(notes_.begin(), notes_.end(), [&](const Note& n) {
      return n.type == type && (id == 0 || n.id == id);
    });
  }
  size_t Total() {
    std::lock_guard<std::mutex> hold(mutex_);
    return notes_.size();
  }
  std::vector<Note> Notes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return notes_;
  }
  // Waits until at least `n` notes of `type` (for `id`, 0 = any) arrived.
  bool WaitCount(uint32_t type, size_t n, uint32_t id = 0, milliseconds limit = milliseconds(5000)) {
    std::unique_lock<std::mutex> hold(mutex_);
    return cv_.wait_for(hold, limit, [&] {
      return static_cast<size_t>(std::count_if(notes_.begin(), notes_.end(), [&](const Note& x) {
               return x.type == type && (id == 0 || x.id == id);
             })) >= n;
    });
  }
  // Waits until the number of notes changes from `seen`.
  bool WaitNew(size_t seen, milliseconds limit) {
    std::unique_lock<std::mutex> hold(mutex_);
    return cv_.wait_for(hold, limit, [&] { return notes_.size() != seen; });
  }

 private:
  static int Callback(uint32_t msg_id, uint64_t type, int64_t id, uint32_t, uint64_t user) {
    auto* self = reinterpret_cast<NotifySink*>(user);
    EXPECT_EQ(msg_id, 4321u);
    const int taken = self->accept_.load() ? 1 : 0;
    // Woken under the lock: once a waiter has seen the note, this call no
    // longer touches the sink.
    std::lock_guard<std::mutex> hold(self->mutex_);
    self->notes_.push_back(Note{static_cast<uint32_t>(type), static_cast<uint32_t>(id)});
    self->cv_.notify_all();
    return taken;
  }

  WBASE_NOTIFY notify_;
  std::atomic<bool> accept_{true};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Note> notes_;
};

// A listening TCP socket on 127.0.0.1 and a port the system chose.
class Listener {
 public:
  explicit Listener(int backlog = 128) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = Loopback();
    socklen_t n = sizeof(a);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        listen(fd_, backlog) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
      ADD_FAILURE() << "listener: " << strerror(errno);
      return;
    }
    port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  uint16_t port() const { return port_; }
  int fd() const { return fd_; }
  // The next connection (blocking descriptor), or -1 when none came in time.
  int Accept(milliseconds limit = milliseconds(5000)) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return -1;
    return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (a moment ago).
inline uint16_t ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = Loopback();
  socklen_t n = sizeof(a);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

// Raises the soft descriptor limit to at least `want` (within the hard one).
inline bool RaiseFdLimit(rlim_t want) {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return false;
  if (r.rlim_cur >= want) return true;
  if (r.rlim_max != RLIM_INFINITY && r.rlim_max < want) return false;
  r.rlim_cur = want;
  return setrlimit(RLIMIT_NOFILE, &r) == 0;
}

inline bool SendAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Reads exactly n bytes before the limit; what arrived.
inline std::string RecvExactly(int fd, size_t n, milliseconds limit = milliseconds(5000)) {
  std::string out;
  const auto deadline = Clock::now() + limit;
  char buf[65536];
  while (out.size() < n && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t k = recv(fd, buf, std::min(sizeof(buf), n - out.size()), 0);
    if (k <= 0) break;
    out.append(buf, static_cast<size_t>(k));
  }
  return out;
}

// The descriptor of this process for the loopback TCP connection between
// the two ports (its own end at `local_port`), or -1.
inline int ConnectionDescriptor(uint16_t local_port, uint16_t peer_port) {
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_in own{}, peer{};
    socklen_t n = sizeof(own), m = sizeof(peer);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&own), &n) != 0 || own.sin_family != AF_INET) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &m) != 0) continue;
    if (ntohs(own.sin_port) == local_port && ntohs(peer.sin_port) == peer_port) return fd;
  }
  return -1;
}

// The cap on the connection's retransmission back-off in ms, or -1 where
// the kernel has no such option; and whether Nagle is off.
inline int RetransmitGapCapMs(int fd) {
  constexpr int kRtoMaxOption = 44;  // TCP_RTO_MAX_MS
  int value = 0;
  socklen_t n = sizeof(value);
  return getsockopt(fd, IPPROTO_TCP, kRtoMaxOption, &value, &n) == 0 ? value : -1;
}
inline bool NagleOff(int fd) {
  int value = 0;
  socklen_t n = sizeof(value);
  return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &n) == 0 && value != 0;
}

// Pseudo-random bytes that depend on their position only.
inline uint8_t PatternByte(uint64_t i) {
  uint64_t x = (i / 8 + 1) * 0x9E3779B97F4A7C15ull;
  x ^= x >> 29;
  return static_cast<uint8_t>(x >> ((i % 8) * 8));
}

// One event as a test sees it after giving the record back.
struct Taken {
  uint32_t type;
  uint32_t id;
  uint64_t user;
  uint64_t reserved;
  uint32_t remote_ip, local_ip;
  uint16_t remote_port, local_port;
  bool has_buffer;
  std::string data;
};

// Copies the record, checks what every record must hold, and frees it with
// `free_fn`.
template <class FreeFn>
Taken TakeEvent(WNET_EVENT* e, FreeFn free_fn) {
  Taken t{e->nEventType, e->nSockID, e->u64UserData, e->u64Reserved, e->dwRemoteIP, e->dwLocalIP,
          e->wRemotePort, e->wLocalPort, e->pBuffer != nullptr, std::string()};
  if (e->pData) t.data.assign(reinterpret_cast<const char*>(e->pData), e->nDataLen);
  EXPECT_EQ(e->u64Reserved, 0u);
  if (e->nEventType != WNET_EVENT_TCP_RECV_COMPLETE) {
    EXPECT_EQ(e->pData, nullptr);
    EXPECT_EQ(e->nDataLen, 0u);
    EXPECT_EQ(e->pBuffer, nullptr);
  } else {
    EXPECT_NE(e->pBuffer, nullptr);
    EXPECT_GT(e->nDataLen, 0u);
  }
  free_fn(e);
  return t;
}

// A log manager that keeps every line it is given.
class CaptureLogMgr : public Zorvex::ILogMgr {
 public:
  CaptureLogMgr() = default;
  virtual ~CaptureLogMgr() = default;

  int64_t RegisterLogger(const Zorvex::LoggerParam&, Zorvex::LogLevel) override { return 1; }
  void UnregisterLogger(int64_t) override {}
  bool AddLogWriter(int64_t, Zorvex::ILogWriter*) override { return false; }
  bool RemoveLogWriter(int64_t, Zorvex::ILogWriter*) override { return false; }
  bool AddLogWriter(const char*, Zorvex::ILogWriter*) override { return false; }
  bool RemoveLogWriter(const char*, Zorvex::ILogWriter*) override { return false; }
  void WriteLog(int64_t, const char* text, uint32_t length, Zorvex::LogLevel level) override {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.emplace_back(text, length);
    levels_.push_back(level);
  }
  void SetLogLevel(int64_t, Zorvex::LogLevel) override {}
  Zorvex::LogLevel GetLogLevel(int64_t) override { return Zorvex::LogLevelInfo; }
  void SetLogSaveDays(uint32_t) override {}
  Zorvex::ILogMessage* CreateLogMsg(int64_t id, Zorvex::LogLevel level, const char* file,
                                    uint32_t line) override {
    return new Zorvex::LogMessage(this, "", id, level, file, line);
  }
  void SetGlobalIdentity(const char*) override {}
  Zorvex::ILogger* AllocLogger(const Zorvex::LoggerParam&) override { return nullptr; }
  void FreeLogger(Zorvex::ILogger*) override {}

  size_t CountContaining(const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::count_if(lines_.begin(), lines_.end(),
                         [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  // The level of the first line containing `text`, 0 when there is none.
  int LevelOf(const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].find(text) != std::string::npos) return levels_[i];
    }
    return 0;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<Zorvex::LogLevel> levels_;
};

}  // namespace nettest
