#include "app/shell/single_instance.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QMetaObject>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/shell/instance_hand_over.h"

namespace zvshell {

namespace {

constexpr const char* kLinkTag = kInstanceLinkTag;
constexpr const char* kReopenTag = kInstanceReopenTag;
constexpr char kAck[] = "ok\n";
// A start that connected but never finishes its message is dropped.
constexpr int kIncompleteMessageMs = 2000;

uint32_t GetLength(const std::string& bytes) {
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n = (n << 8) | static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
  return n;
}

using Clock = std::chrono::steady_clock;

// One later start's connection on the listening thread: its descriptor,
// the bytes read so far, and when it must have finished its message.
struct Peer {
  int fd;
  std::string buffer;
  Clock::time_point deadline;
};

enum class PeerState { kMore, kComplete, kEnded, kTooLong };

// Reads what is there, never past the announced message.
PeerState ReadPeer(Peer* peer) {
  std::string& buffer = peer->buffer;
  for (;;) {
    if (buffer.size() >= 4 && GetLength(buffer) > SingleInstance::kMaxMessageBytes) return PeerState::kTooLong;
    const size_t wanted = buffer.size() < 4 ? 4 - buffer.size() : 4 + size_t{GetLength(buffer)} - buffer.size();
    if (wanted == 0) return PeerState::kComplete;
    char chunk[16384];
    const ssize_t n = ::recv(peer->fd, chunk, std::min(wanted, sizeof chunk), 0);
    if (n > 0) {
      buffer.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return PeerState::kMore;
    return PeerState::kEnded;  // closed, or broken
  }
}

void ClosePeer(const Peer& peer) {
  ::shutdown(peer.fd, SHUT_RDWR);  // the later start sees the end at once
  ::close(peer.fd);
}

}  // namespace

std::string InstanceMessage::Encode() const {
  return kind == Kind::kLink ? std::string(kLinkTag) + link : std::string(kReopenTag);
}

bool InstanceMessage::Decode(const std::string& bytes, InstanceMessage* out) {
  if (bytes == kReopenTag) {
    *out = Reopen();
    return true;
  }
  if (bytes.rfind(kLinkTag, 0) == 0) {
    *out = Link(bytes.substr(sizeof kInstanceLinkTag - 1));
    return true;
  }
  return false;
}

std::string SingleInstance::DefaultFolder() { return DefaultInstanceFolder(); }

SingleInstance::SingleInstance(std::string folder, QObject* parent)
    : QObject(parent),
      folder_(std::move(folder)),
      socket_path_(InstanceSocketPath(folder_)) {}

SingleInstance::~SingleInstance() {
  if (listener_.joinable()) {
    const uint64_t one = 1;
    while (::write(stop_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    listener_.join();
  }
  if (stop_fd_ >= 0) ::close(stop_fd_);
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

SingleInstance::Role SingleInstance::Start(const InstanceMessage& message, int timeout_ms, std::string* error) {
  const Role role = Begin(message, timeout_ms, error);
  if (role != Role::kPrimary) return role;
  return Listen(error) ? Role::kPrimary : Role::kFailed;
}

SingleInstance::Role SingleInstance::Begin(const InstanceMessage& message, int timeout_ms, std::string* error) {
  int lock = -1;
  const char* what = message.kind == InstanceMessage::Kind::kLink ? "link" : "start";
  switch (HandOverToInstance(folder_, message.Encode(), what, timeout_ms, &lock, error)) {
    case HandOverOutcome::kHandedOver:
      return Role::kForwarded;
    case HandOverOutcome::kNoInstance:
      lock_fd_ = lock;
      return Role::kPrimary;
    case HandOverOutcome::kFailed:
      break;
  }
  return Role::kFailed;
}

bool SingleInstance::Listen(std::string* error) {
  if (lock_fd_ < 0) {
    *error = "the start lock is not held";
    return false;
  }
  // Nobody accepted in Begin: any file here is left by an instance that
  // ended without removing it.
  ::unlink(socket_path_.c_str());
  std::string why;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socket_path_.c_str(), socket_path_.size() + 1);
  if (fd < 0) {
    why = std::string("no socket: ") + std::strerror(errno);
  } else if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    why = std::strerror(errno);
  } else if (::chmod(socket_path_.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
    why = std::strerror(errno);
    ::unlink(socket_path_.c_str());
  }
  ::close(lock_fd_);
  lock_fd_ = -1;
  if (!why.empty()) {
    if (fd >= 0) ::close(fd);
    *error = "cannot listen on " + socket_path_ + ": " + why;
    return false;
  }
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd_ < 0) {
    ::close(fd);
    ::unlink(socket_path_.c_str());
    *error = std::string("cannot listen on ") + socket_path_ + ": no eventfd: " + std::strerror(errno);
    return false;
  }
  listen_fd_ = fd;
  listener_ = std::thread([this] { ListenLoop(); });
  return true;
}

void SingleInstance::ListenLoop() {
  pthread_setname_np(pthread_self(), "zv-instance");
  std::vector<Peer> peers;
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    fds.push_back({stop_fd_, POLLIN, 0});
    fds.push_back({listen_fd_, POLLIN, 0});
    int wait_ms = -1;
    const Clock::time_point now = Clock::now();
    for (const Peer& peer : peers) {
      fds.push_back({peer.fd, POLLIN, 0});
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(peer.deadline - now).count();
      const int left_ms = static_cast<int>(std::max<int64_t>(0, left) + 1);
      wait_ms = wait_ms < 0 ? left_ms : std::min(wait_ms, left_ms);
    }
    if (::poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) break;  // the destructor
    // Every peer is looked at, readable or not: one that ran past its
    // deadline is dropped.
    std::vector<Peer> kept;
    for (size_t i = 0; i < peers.size(); ++i) {
      Peer& peer = peers[i];
      const PeerState state = fds[i + 2].revents != 0 ? ReadPeer(&peer) : PeerState::kMore;
      if (state == PeerState::kMore) {
        // A start that connected but never finishes its message is dropped.
        if (Clock::now() < peer.deadline) {
          kept.push_back(std::move(peer));
        } else {
          ClosePeer(peer);
        }
        continue;
      }
      if (state == PeerState::kTooLong) {
        qWarning("zorvex: a later start sent %u bytes; refused", GetLength(peer.buffer));
      } else if (state == PeerState::kComplete) {
        InstanceMessage message;
        if (InstanceMessage::Decode(peer.buffer.substr(4), &message)) {
          Deliver(message);
          // Three bytes on a fresh local socket: they fit in its buffer at once.
          (void)::send(peer.fd, kAck, 3, MSG_NOSIGNAL);
        } else {
          qWarning("zorvex: a later start sent a message of an unknown kind; refused");
        }
      }
      ClosePeer(peer);
    }
    peers.swap(kept);
    if (fds[1].revents != 0) {
      for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
          if (errno == EINTR) continue;
          break;  // EAGAIN: all taken; anything else: the next poll tries again
        }
        peers.push_back({fd, {}, Clock::now() + std::chrono::milliseconds(kIncompleteMessageMs)});
      }
    }
  }
  for (const Peer& peer : peers) ClosePeer(peer);
}

// Listening thread: queued to the main thread; Qt drops the call should
// this object be gone by then (the destructor joins this thread first).
void SingleInstance::Deliver(const InstanceMessage& message) {
  QMetaObject::invokeMethod(
      this,
      [this, message] {
        if (receiver_) receiver_(message);
      },
      Qt::QueuedConnection);
}

}  // namespace zvshell
