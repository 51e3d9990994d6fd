#include "vezororod/wnetwork/sock_work_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "baselib/wnet_helpers.h"
#include "vezororod/wnetwork/wnet_global.h"

namespace WNET_NETWORK {

namespace {

// What counts as input or output readiness: errors and hang-ups are handed
// to the handler too, which finds them in its next system call.
constexpr short kReadReady = POLLIN | POLLPRI | POLLERR | POLLHUP | POLLNVAL;
constexpr short kWriteReady = POLLOUT | POLLERR | POLLHUP | POLLNVAL;

}  // namespace

CSockWorkThread::CSockWorkThread() { wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

CSockWorkThread::~CSockWorkThread() {
  Stop();
  if (wake_fd_ >= 0) close(wake_fd_);
}

uint32_t CSockWorkThread::Start() {
  if (StartThread()) return WNET_OK;
  Stop();
  return WNET_FAILED;
}

uint32_t CSockWorkThread::Stop() {
  if (IsStarted()) {
    SetStop();
    Wake();
    StopThread();
  }
  WBASELIB::WAutoLock hold(&lock_);
  for (IWSock* sock : socks_) sock->OnAttach(nullptr);
  socks_.clear();
  return WNET_OK;
}

uint32_t CSockWorkThread::AddSock(uint32_t slot, IWSock* sock, int /*unused*/) {
  if (!sock || slot >= kMaxSocks) return WNET_INVALID_ARG;
  {
    WBASELIB::WAutoLock hold(&lock_);
    if (!InListLocked(sock)) {
      if (!WBASELIB::SetSockNonBlocking(sock->GetSock(), TRUE)) return WNET_FAILED;
      socks_.push_back(sock);
      sock->OnAttach(this);
    }
  }
  Wake();
  return WNET_OK;
}

uint32_t CSockWorkThread::RemoveSock(uint32_t slot, IWSock* sock) {
  if (!sock || slot >= kMaxSocks) return WNET_INVALID_ARG;
  WBASELIB::WAutoLock hold(&lock_);
  auto end = std::remove(socks_.begin(), socks_.end(), sock);
  if (end != socks_.end()) {
    socks_.erase(end, socks_.end());
    sock->OnAttach(nullptr);
  }
  return WNET_FAILED;
}

void CSockWorkThread::Wake() {
  if (wake_fd_ < 0 || wake_pending_.exchange(true, std::memory_order_acq_rel)) return;
  const uint64_t one = 1;
  ssize_t rc;
  do {
    rc = write(wake_fd_, &one, sizeof(one));
  } while (rc < 0 && errno == EINTR);
}

uint32_t CSockWorkThread::GetSockCount() {
  WBASELIB::WAutoLock hold(&lock_);
  return static_cast<uint32_t>(socks_.size());
}

bool CSockWorkThread::InListLocked(IWSock* sock) const {
  return std::find(socks_.begin(), socks_.end(), sock) != socks_.end();
}

int CSockWorkThread::ThreadProcEx() {
  NW_LOG("Sock work thread %d running.\n", static_cast<int>(gettid()));
  std::vector<pollfd> fds;
  std::vector<IWSock*> polled;
  fds.reserve(kMaxSocks + 1);
  polled.reserve(kMaxSocks);

  while (!IsStopRequested()) {
    // Cleared before the interests are gathered: a change made after this
    // point writes the eventfd again, so the wait below ends at once.
    wake_pending_.store(false, std::memory_order_release);
    fds.clear();
    polled.clear();
    bool timed = wake_fd_ < 0;
    {
      WBASELIB::WAutoLock hold(&lock_);
      for (IWSock* sock : socks_) {
        const int fd = sock->GetSock();
        if (fd < 0) continue;
        const int interest = sock->GetEvent();
        if (interest & WSOCK_EVENT_TIMED) timed = true;
        short events = 0;
        if (interest & (WSOCK_EVENT_READ | WSOCK_EVENT_ACCEPT)) events |= POLLIN;
        if (interest & (WSOCK_EVENT_WRITE | WSOCK_EVENT_CONNECTING)) events |= POLLOUT;
        // A socket that wants nothing (reading paused, nothing to send) is
        // not watched at all: its pending input or error would otherwise
        // end every wait at once.
        if (events == 0) continue;
        fds.push_back(pollfd{fd, events, 0});
        polled.push_back(sock);
      }
    }
    const size_t wake_index = fds.size();
    if (wake_fd_ >= 0) fds.push_back(pollfd{wake_fd_, POLLIN, 0});

    // Without a socket whose wishes change with the time, only readiness or
    // a Wake ends the wait.
    const int ready = poll(fds.data(), fds.size(), timed ? kPollPeriodMs : -1);
    if (IsStopRequested()) break;
    if (ready <= 0) continue;
    if (wake_fd_ >= 0 && fds[wake_index].revents) {
      uint64_t count;
      ssize_t rc;
      do {
        rc = read(wake_fd_, &count, sizeof(count));
      } while (rc < 0 && errno == EINTR);
    }

    WBASELIB::WAutoLock hold(&lock_);
    for (size_t k = 0; k < polled.size(); ++k) {
      const short revents = fds[k].revents;
      if (revents == 0) continue;
      IWSock* sock = polled[k];
      // Removed meanwhile (by a manager, or by a handler's close below).
      if (!InListLocked(sock)) continue;
      const int fd = sock->GetSock();
      const int interest = sock->GetEvent();
      if (fd < 0 || fd != fds[k].fd) continue;
      bool close_it = false;
      if ((fds[k].events & POLLIN) && (revents & kReadReady)) {
        if ((interest & WSOCK_EVENT_ACCEPT) && sock->OnAccept() < 0) close_it = true;
        if ((interest & WSOCK_EVENT_READ) && sock->OnRead() < 0) close_it = true;
      }
      if ((fds[k].events & POLLOUT) && (revents & kWriteReady)) {
        if (interest & WSOCK_EVENT_CONNECTING) {
          // The connect's outcome comes from the socket's pending error, so
          // a refused connect is a failed one, never "connected".
          if (sock->OnConnect() < 0) close_it = true;
        } else if ((interest & WSOCK_EVENT_WRITE) && sock->OnWrite() < 0) {
          close_it = true;
        }
      }
      if (close_it) {
        sock->OnClose();
        RemoveSock(0, sock);
      }
    }
  }
  NW_LOG("Sock work thread %d exit.\n", static_cast<int>(gettid()));
  return 0;
}

}  // namespace WNET_NETWORK
