#include "app/shell/single_instance.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

// One later start's connection: its descriptor, the bytes read so far,
// and the limit on how long it may take to finish its message.
class SingleInstance::Peer : public QObject {
 public:
  Peer(int fd, SingleInstance* owner) : QObject(owner), fd_(fd), readable_(fd, QSocketNotifier::Read) {
    connect(&readable_, &QSocketNotifier::activated, owner, [owner, fd] { owner->OnReadable(fd); });
    QTimer::singleShot(kIncompleteMessageMs, this, [owner, fd] { owner->Drop(fd); });
  }
  ~Peer() override {
    readable_.setEnabled(false);
    ::close(fd_);
  }
  void Stop() { readable_.setEnabled(false); }

  std::string buffer;

 private:
  const int fd_;
  QSocketNotifier readable_;
};

SingleInstance::SingleInstance(std::string folder, QObject* parent)
    : QObject(parent),
      folder_(std::move(folder)),
      socket_path_(InstanceSocketPath(folder_)) {}

SingleInstance::~SingleInstance() {
  accepting_.reset();
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
  // The peers go with this object's children.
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
  listen_fd_ = fd;
  accepting_ = std::make_unique<QSocketNotifier>(listen_fd_, QSocketNotifier::Read);
  connect(accepting_.get(), &QSocketNotifier::activated, this, &SingleInstance::OnNewConnection);
  return true;
}

void SingleInstance::OnNewConnection() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: all taken; anything else: the next notice tries again
    }
    peers_[fd] = new Peer(fd, this);
    OnReadable(fd);  // what came with the connection
  }
}

void SingleInstance::Drop(int fd) {
  auto it = peers_.find(fd);
  if (it == peers_.end()) return;
  Peer* peer = it->second;
  peers_.erase(it);
  peer->Stop();
  ::shutdown(fd, SHUT_RDWR);  // the later start sees the end at once
  peer->deleteLater();  // not from inside its own notifier's call
}

void SingleInstance::OnReadable(int fd) {
  auto it = peers_.find(fd);
  if (it == peers_.end()) return;
  std::string& buffer = it->second->buffer;
  bool ended = false;
  // Reads what is there, never past the announced message.
  for (;;) {
    const size_t wanted = buffer.size() < 4 ? 4 - buffer.size() : 4 + size_t{GetLength(buffer)} - buffer.size();
    if (buffer.size() >= 4 && GetLength(buffer) > kMaxMessageBytes) break;
    if (wanted == 0) break;
    char chunk[16384];
    const ssize_t n = ::recv(fd, chunk, std::min(wanted, sizeof chunk), 0);
    if (n > 0) {
      buffer.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    ended = true;  // closed, or broken
    break;
  }
  if (buffer.size() >= 4 && GetLength(buffer) > kMaxMessageBytes) {
    qWarning("zorvex: a later start sent %u bytes; refused", GetLength(buffer));
    Drop(fd);
    return;
  }
  if (buffer.size() < 4 || buffer.size() - 4 < GetLength(buffer)) {
    if (ended) Drop(fd);
    return;
  }
  InstanceMessage message;
  const bool known = InstanceMessage::Decode(buffer.substr(4), &message);
  if (!known) {
    qWarning("zorvex: a later start sent a message of an unknown kind; refused");
    Drop(fd);
    return;
  }
  // Three bytes on a fresh local socket: they fit in its buffer at once.
  (void)::send(fd, kAck, 3, MSG_NOSIGNAL);
  Drop(fd);
  if (receiver_) receiver_(message);
}

}  // namespace zvshell
