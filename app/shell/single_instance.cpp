#include "app/shell/single_instance.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace zvshell {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLinkTag = kInstanceLinkTag;
constexpr const char* kReopenTag = kInstanceReopenTag;
constexpr char kAck[] = "ok\n";
// A start that connected but never finishes its message is dropped.
constexpr std::chrono::milliseconds kIncompleteMessage{2000};
// Starts read at the same time; more wait in the listening queue.
constexpr size_t kMaxPeers = 64;
// Before the accepting thread tries again after the system refused it
// something (a descriptor, memory): short against a start's patience.
constexpr std::chrono::milliseconds kTroublePause{200};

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

// The accepting thread: takes later starts on the listening socket, reads
// each one's message (at most kMaxMessageBytes, within kIncompleteMessage),
// queues it for the owner's thread and answers. Everything it touches but
// the owner's queue is its own; the owner is only posted to.
class SingleInstance::Acceptor {
 public:
  Acceptor(int listen_fd, SingleInstance* owner)
      : listen_fd_(listen_fd), stop_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), owner_(owner) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Acceptor() {
    stop_.store(true);
    const uint64_t one = 1;
    if (stop_fd_ >= 0) (void)!::write(stop_fd_, &one, sizeof one);
    thread_.join();
    if (stop_fd_ >= 0) ::close(stop_fd_);
  }
  Acceptor(const Acceptor&) = delete;
  Acceptor& operator=(const Acceptor&) = delete;

 private:
  struct Peer {
    int fd;
    std::string buffer;
    Clock::time_point deadline;
  };
  enum class Read { kWaiting, kDone };

  void Run() {
    std::vector<Peer> peers;
    std::vector<pollfd> polled;
    // After a failed accept the listening socket stays readable (the start
    // waits in its queue), so it is left out of the wait until then.
    Clock::time_point accept_again{};
    bool accept_told = false;  // the failure is logged once, not per try
    bool poll_told = false;
    for (;;) {
      polled.clear();
      polled.push_back({stop_fd_, POLLIN, 0});
      const Clock::time_point now = Clock::now();
      // A full house leaves later starts in the listening queue.
      const bool accepting = peers.size() < kMaxPeers && now >= accept_again;
      polled.push_back({accepting ? listen_fd_ : -1, POLLIN, 0});
      int wait_ms = -1;
      const auto until = [&](Clock::time_point when) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count();
        const int left_ms = static_cast<int>(std::max<int64_t>(0, left) + 1);
        wait_ms = wait_ms < 0 ? left_ms : std::min(wait_ms, left_ms);
      };
      if (!accepting && peers.size() < kMaxPeers) until(accept_again);
      for (const Peer& peer : peers) {
        polled.push_back({peer.fd, POLLIN, 0});
        until(peer.deadline);
      }
      // Without its wake-up descriptor the thread looks at the flag often.
      if (stop_fd_ < 0) wait_ms = wait_ms < 0 ? 100 : std::min(wait_ms, 100);
      const int ready = ::poll(polled.data(), polled.size(), wait_ms);
      if (stop_.load()) break;
      if (ready < 0) {
        if (errno == EINTR) continue;
        // Out of memory, say: the thread stays, so later starts are taken
        // again once the system recovers, rather than wait for nobody.
        if (!poll_told) qWarning("zorvex: cannot wait for later starts: %s; trying again", std::strerror(errno));
        poll_told = true;
        std::this_thread::sleep_for(kTroublePause);
        continue;
      }
      poll_told = false;
      // Peers first: the ones just accepted are read below.
      std::vector<Peer> kept;
      kept.reserve(peers.size());
      for (size_t i = 0; i < peers.size(); ++i) {
        Peer& peer = peers[i];
        const bool readable = ready > 0 && (polled[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        if (readable ? ReadFrom(peer) == Read::kDone : Clock::now() >= peer.deadline) {
          ::shutdown(peer.fd, SHUT_RDWR);  // the later start sees the end at once
          ::close(peer.fd);
          continue;
        }
        kept.push_back(std::move(peer));
      }
      peers = std::move(kept);
      if (ready > 0 && (polled[1].revents & POLLIN) != 0) {
        while (peers.size() < kMaxPeers) {
          const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
          if (fd < 0) {
            const int why = errno;
            if (why == EINTR || why == ECONNABORTED) continue;  // that start gave up; others may wait
            if (why != EAGAIN && why != EWOULDBLOCK) {
              // Out of descriptors, say: the start stays queued (and its
              // own time runs) until one is free again.
              if (!accept_told) qWarning("zorvex: cannot take a later start: %s; trying again", std::strerror(why));
              accept_told = true;
              accept_again = Clock::now() + kTroublePause;
            }
            break;
          }
          accept_told = false;
          Peer peer{fd, {}, Clock::now() + kIncompleteMessage};
          // What came with the connection.
          if (ReadFrom(peer) == Read::kDone) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
          } else {
            peers.push_back(std::move(peer));
          }
        }
      }
    }
    for (const Peer& peer : peers) ::close(peer.fd);
  }

  // Reads what is there, never past the announced message; kDone once the
  // peer is answered, refused or gone.
  Read ReadFrom(Peer& peer) {
    std::string& buffer = peer.buffer;
    bool ended = false;
    for (;;) {
      if (buffer.size() >= 4 && GetLength(buffer) > kMaxMessageBytes) break;
      const size_t wanted = buffer.size() < 4 ? 4 - buffer.size() : 4 + size_t{GetLength(buffer)} - buffer.size();
      if (wanted == 0) break;
      char chunk[16384];
      const ssize_t n = ::recv(peer.fd, chunk, std::min(wanted, sizeof chunk), 0);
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
      return Read::kDone;
    }
    if (buffer.size() < 4 || buffer.size() - 4 < GetLength(buffer)) return ended ? Read::kDone : Read::kWaiting;
    InstanceMessage message;
    if (!InstanceMessage::Decode(buffer.substr(4), &message)) {
      qWarning("zorvex: a later start sent a message of an unknown kind; refused");
      return Read::kDone;
    }
    // Held until answered: quitting cannot begin between the look and the
    // "ok", so a start answered "ok" was taken before it began.
    WBASELIB::WAutoLock answering(&owner_->answering_);
    // The program is quitting (or deciding whether it quits): closed
    // without "ok", the start tries again and finds the next program, or
    // this one again if the quit was refused.
    if (owner_->refusing_) return Read::kDone;
    // Queued for the owner's thread first, then answered: "ok" means the
    // message is there.
    SingleInstance* owner = owner_;
    QMetaObject::invokeMethod(
        owner_, [owner, message = std::move(message)] { owner->Deliver(message); }, Qt::QueuedConnection);
    // Three bytes on a fresh local socket: they fit in its buffer at once.
    (void)::send(peer.fd, kAck, 3, MSG_NOSIGNAL);
    return Read::kDone;
  }

  const int listen_fd_;
  const int stop_fd_;  // wakes the thread to stop; -1 when none could be made
  std::atomic<bool> stop_{false};
  SingleInstance* const owner_;
  std::thread thread_;
};

SingleInstance::SingleInstance(std::string folder, QObject* parent)
    : QObject(parent),
      folder_(std::move(folder)),
      socket_path_(InstanceSocketPath(folder_)) {}

SingleInstance::~SingleInstance() {
  StopListening();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void SingleInstance::SetRefusing(bool refusing) {
  WBASELIB::WAutoLock answering(&answering_);
  refusing_ = refusing;
}

void SingleInstance::StopListening() {
  if (listen_fd_ < 0) return;
  SetRefusing(true);
  // The file goes first: a start from now on finds nobody and becomes the
  // next instance, and the file it then makes is never this one's to remove.
  ::unlink(socket_path_.c_str());
  acceptor_.reset();
  ::close(listen_fd_);  // starts still queued see the end and try again
  listen_fd_ = -1;
  // What the thread took (and answered "ok" to) is queued on this thread's
  // loop, which may not turn again: it reaches the receiver now.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void SingleInstance::StopListeningOnQuit() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool SingleInstance::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Quit || watched != QCoreApplication::instance() || weighing_quit_ ||
      listen_fd_ < 0) {
    return QObject::eventFilter(watched, event);
  }
  // Only the application knows whether it quits (its windows may refuse to
  // close), so the request is carried out here and its outcome read; a
  // start that comes meanwhile is refused and tries again.
  SetRefusing(true);
  weighing_quit_ = true;
  QCoreApplication::sendEvent(watched, event);
  weighing_quit_ = false;
  if (event->isAccepted()) {
    // The loop ends once this returns: messages taken before now reach the
    // receiver here, and later starts find nobody.
    StopListening();
  } else {
    SetRefusing(false);
  }
  return true;
}

void SingleInstance::SetReceiver(std::function<void(const InstanceMessage&)> receiver) {
  receiver_ = std::move(receiver);
  if (!receiver_ || waiting_.empty() || flush_pending_) return;
  // From the loop, as any message comes; one that comes before then waits
  // behind these, so links are acted on in the order they came.
  flush_pending_ = true;
  QTimer::singleShot(0, this, [this] {
    flush_pending_ = false;
    DeliverWaiting();
  });
}

void SingleInstance::Deliver(const InstanceMessage& message) {
  waiting_.push_back(message);
  if (!flush_pending_) DeliverWaiting();
}

void SingleInstance::DeliverWaiting() {
  // Taken one at a time: a receiver that runs a loop of its own (a message
  // box) may be handed the next meanwhile, still in order.
  while (receiver_ && !waiting_.empty()) {
    const InstanceMessage message = std::move(waiting_.front());
    waiting_.pop_front();
    receiver_(message);
  }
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
    case HandOverOutcome::kNotTaken:
      return Role::kNotTaken;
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
  } else if (::chmod(socket_path_.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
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
  acceptor_ = std::make_unique<Acceptor>(listen_fd_, this);
  return true;
}

}  // namespace zvshell
