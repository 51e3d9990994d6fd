// What the tools' smoke tests and end-to-end tests share: a child process
// (a loopback server or the headless driver) started with a data folder of
// its own and its output read as it comes, stopped with SIGTERM; this
// process's own framework as the client; and waits for session events.
// Every wait has a deadline and blocks on the awaited event (output on the
// pipe, the child's exit on its pidfd, a session layer notify): no polling
// sleeps.
//
//   toolstest::ChildProcess server;
//   if (!server.Start(exe, {"--tcp", port}, "listening:")) ...server.output()...
//   toolstest::SessionWaiter waiter;  // first: it outlives the framework
//   toolstest::ClientFramework client("/tmp/zorvex_smoke_clientXXXXXX");
//   uint16_t id = client.sessions()->CreateSession3(link, 0, app, waiter.notify(), 0, FALSE);
//   SESSION_EVENT* created = waiter.Next(client.sessions(), id, SESSION_EVENT_CREATED, 10000);
//   ...
//   int status = server.Stop();  // exit status, -1 when it had to be killed
//
// Ownership: each object owns its child, folder or framework and gives it
// back in its destructor, on every way out of a test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "baselib/wbase_notify.h"
#include "baselib/wstring_convert.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace toolstest {

inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A loopback TCP port for a server to listen on (see FreeLoopbackPort: kept
// from the ports the kernel hands out and from the other test processes).
inline uint16_t FreeTcpPort() { return sessiontest::FreeLoopbackPort(SOCK_STREAM); }

class ChildProcess {
 public:
  static constexpr int kStartLimitMs = 60000;

  ChildProcess() = default;
  ~ChildProcess() { Kill(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `exe` with `args` in a new data folder (ZORVEX_DATA_DIR), its
  // standard output (and with `with_errors` its standard error) on a pipe;
  // true once it printed `ready` (always when `ready` is empty). A child
  // that fails ends its output and with it the wait; the limit only bounds
  // a child that hangs, and is wide because a sanitized server starting
  // on an oversubscribed machine has taken over 15 s to get to `ready`.
  bool Start(const std::string& exe, const std::vector<std::string>& args, const std::string& ready = "ready:",
             int limit_ms = kStartLimitMs, bool with_errors = false) {
    Kill();
    output_.clear();
    char dir[] = "/tmp/zorvex_childXXXXXX";
    if (!mkdtemp(dir)) return false;
    data_dir_ = dir;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
      close(out[0]);
      close(out[1]);
      return false;
    }
    if (pid_ == 0) {
      // The child ends with the test program however that ends (killed at
      // its time limit, stopped by a sanitizer's report), never left
      // running with its ports and folder.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(out[1], STDOUT_FILENO);
      if (with_errors) dup2(out[1], STDERR_FILENO);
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
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    return ready.empty() || WaitFor(ready, limit_ms);
  }

  // Reads output until `text` appeared after `from` or the deadline passed
  // (false too when the output ended first).
  bool WaitFor(const std::string& text, int limit_ms, size_t from = 0) {
    const int64_t end = NowMs() + limit_ms;
    while (output_.find(text, from) == std::string::npos) {
      const int64_t left = end - NowMs();
      if (left <= 0 || !ReadSome(static_cast<int>(left))) return false;
    }
    return true;
  }

  // SIGTERM, then the exit status (-1, and killed, when it did not end in
  // time). The wait ends with the exit; the limit is as wide as the start's
  // because a sanitized child's exit, with its leak check, is as slow on an
  // oversubscribed machine.
  int Stop(int limit_ms = kStartLimitMs) {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    return WaitExit(limit_ms);
  }

  // Sends the running child `number` (SIGINT, ...); WaitExit then tells
  // how it ended.
  void Signal(int number) {
    if (pid_ > 0) kill(pid_, number);
  }

  // Reads the output until the process ends by itself, then its exit
  // status (-1, and the process killed, when it did not end in time); a
  // signal's end counts as 128 + its number.
  int WaitExit(int limit_ms) {
    if (pid_ <= 0) return -1;
    const int64_t end = NowMs() + limit_ms;
    while (fd_ >= 0) {
      const int64_t left = end - NowMs();
      if (left <= 0 || !ReadSome(static_cast<int>(left))) break;
    }
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    while (done == 0 && pidfd_ >= 0) {
      const int64_t left = end - NowMs();
      if (left <= 0) break;
      pollfd p{pidfd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) > 0) done = waitpid(pid_, &status, WNOHANG);
    }
    if (done != pid_) {
      Kill();
      return -1;
    }
    pid_ = -1;
    Cleanup();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  const std::string& output() const { return output_; }
  // The running child's process id; -1 before Start and once it was reaped.
  pid_t pid() const { return pid_; }

 private:
  // One read within `limit_ms`; false when the output ended or nothing came.
  bool ReadSome(int limit_ms) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, limit_ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) {
      close(fd_);
      fd_ = -1;
      return false;
    }
    output_.append(buf, static_cast<size_t>(n));
    return true;
  }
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
    if (pidfd_ >= 0) close(pidfd_);
    pidfd_ = -1;
    if (!data_dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(data_dir_, ignored);
      data_dir_.clear();
    }
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  int pidfd_ = -1;
  std::string output_;
  std::string data_dir_;
};

// This process's framework in client mode over a new folder made from
// `pattern` (mkdtemp's form), with its session manager; released and the
// folder removed with the object.
class ClientFramework {
 public:
  explicit ClientFramework(const char* pattern) : dir_(pattern) {
    if (mkdtemp(dir_.data()) == nullptr) {
      dir_.clear();
      return;
    }
    std::vector<wchar_t> folder(dir_.size() + 1, L'\0');
    WBASELIB::ConvertUtf8ToUnicode(dir_.c_str(), folder.data(), static_cast<int>(folder.size()));
    started_ = FWInitFrameWorkFromPath(FALSE, nullptr, folder.data(), &factory_) >= 0 && factory_ != nullptr;
    if (started_ &&
        factory_->QueryInterface(IID_ISessionManager2, reinterpret_cast<void**>(&sessions_)) < 0)
      sessions_ = nullptr;
  }
  ~ClientFramework() {
    if (sessions_) sessions_->Release();
    if (factory_) factory_->Release();
    if (started_) FWReleaseFrameWork();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  ClientFramework(const ClientFramework&) = delete;
  ClientFramework& operator=(const ClientFramework&) = delete;

  // Null when the framework did not start.
  ISessionManager2* sessions() const { return sessions_; }
  IComponentFactory* factory() const { return factory_; }

 private:
  std::string dir_;
  bool started_ = false;
  IComponentFactory* factory_ = nullptr;
  ISessionManager2* sessions_ = nullptr;
};

// A notify for client sessions on which one thread waits for events. It must
// outlive the sessions' framework (declare it first): the session layer may
// still announce a closed session's last events.
class SessionWaiter {
 public:
  SessionWaiter() {
    notify_.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify_.pCallback = &SessionWaiter::Callback;
    notify_.nUserData = reinterpret_cast<uint64_t>(this);
  }
  SessionWaiter(const SessionWaiter&) = delete;
  SessionWaiter& operator=(const SessionWaiter&) = delete;
  WBASE_NOTIFY* notify() { return &notify_; }

  // The next event of `type` on session `id` (the caller frees it), passing
  // over others; null when the session closed first or the deadline passed.
  SESSION_EVENT* Next(ISessionManager2* sessions, uint16_t id, uint32_t type, int limit_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
      uint64_t seen = 0;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        seen = count_;
      }
      while (SESSION_EVENT* event = sessions->GetEvent(id)) {
        if (event->nEventType == type) return event;
        const bool closed = event->nEventType == SESSION_EVENT_CLOSED;
        sessions->FreeEvent(id, event);
        if (closed) return nullptr;
      }
      std::unique_lock<std::mutex> hold(mutex_);
      if (!cv_.wait_until(hold, deadline, [&] { return count_ != seen; })) return nullptr;
    }
  }

 private:
  static int Callback(uint32_t, uint64_t, int64_t, uint32_t, uint64_t user) {
    auto* self = reinterpret_cast<SessionWaiter*>(user);
    {
      std::lock_guard<std::mutex> hold(self->mutex_);
      ++self->count_;
    }
    self->cv_.notify_all();
    return 1;
  }

  WBASE_NOTIFY notify_{};
  std::mutex mutex_;
  std::condition_variable cv_;
  uint64_t count_ = 0;
};

// Opens a session to `link` for application `app` and waits until it is
// up; 0 (and nothing left open) when it did not come up in time.
inline uint16_t OpenSession(ISessionManager2* sessions, SessionWaiter& waiter, const std::string& link, uint16_t app,
                            int limit_ms = 10000) {
  const uint16_t id = sessions->CreateSession3(link.c_str(), 0, app, waiter.notify(), 0, FALSE);
  if (id == 0) return 0;
  SESSION_EVENT* created = waiter.Next(sessions, id, SESSION_EVENT_CREATED, limit_ms);
  if (created == nullptr) {
    sessions->CloseSession(id);
    return 0;
  }
  sessions->FreeEvent(id, created);
  return id;
}

// Sends `request` on the session and copies the next message received into
// `reply`; false when the send was refused or nothing came in time.
inline bool Request(ISessionManager2* sessions, SessionWaiter& waiter, uint16_t id, const std::string& request,
                    std::string* reply, int limit_ms = 10000) {
  if (sessions->Send(id, reinterpret_cast<const uint8_t*>(request.data()), static_cast<uint32_t>(request.size())) !=
      S_OK)
    return false;
  SESSION_EVENT* event = waiter.Next(sessions, id, SESSION_EVENT_DATA, limit_ms);
  if (event == nullptr) return false;
  reply->assign(reinterpret_cast<const char*>(event->pData), event->nDataLen);
  sessions->FreeEvent(id, event);
  return true;
}

// A smoke test's failure: what the server said (when given), then the
// step on standard error; the exit status 1.
inline int SmokeFailed(const char* test, const char* step, const std::string& server_output = "") {
  if (!server_output.empty()) std::fprintf(stderr, "server said:\n%s", server_output.c_str());
  std::fprintf(stderr, "%s: %s\n", test, step);
  return 1;
}

}  // namespace toolstest
