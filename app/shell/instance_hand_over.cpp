#include "app/shell/instance_hand_over.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zvshell {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kTakenAnswer[] = "ok\n";  // the instance took the message
// Between two tries: a lock offers no event to wait on, and an instance
// that is ending or a start on its way to listening is gone or there soon.
constexpr useconds_t kRetryPauseUs = 10000;

std::atomic<HandOverRetryObserver> g_retry_observer{nullptr};

int MsSince(Clock::time_point start) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

enum class Reach {
  kConnected,  // an instance accepts there
  kNobody,     // no socket, or a file left by an instance that crashed
  kBusy,       // an instance listens but its queue is full: try again
  kNoSocket,   // this process cannot make a socket (out of descriptors, say)
};

// Connects to the socket at `path`; the descriptor in *fd when connected,
// the reason in *no_socket for kNoSocket.
Reach ConnectTo(const std::string& path, int* fd, int* no_socket) {
  *fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (*fd < 0) {
    *no_socket = errno;
    return Reach::kNoSocket;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // A local stream socket connects at once or fails at once; EAGAIN only
  // when the instance's backlog is full.
  if (::connect(*fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return Reach::kConnected;
  const int why = errno;
  ::close(*fd);
  *fd = -1;
  return why == EAGAIN || why == EINTR ? Reach::kBusy : Reach::kNobody;
}

enum class Answer {
  kTaken,     // "ok"
  kClosed,    // the instance closed without taking it (it is ending)
  kTimedOut,  // no answer before the limit
};

// Writes `frame` and reads the answer before `limit_ms` of `start` pass.
Answer SendAndHearBack(int fd, const std::string& frame, int limit_ms, Clock::time_point start) {
  size_t sent = 0;
  std::string answer;
  while (answer.size() < 3) {
    const int left = limit_ms - MsSince(start);
    if (left <= 0) return Answer::kTimedOut;
    pollfd p{fd, static_cast<short>(sent < frame.size() ? POLLOUT : POLLIN), 0};
    const int ready = ::poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return Answer::kTimedOut;
    if (ready < 0) return Answer::kClosed;
    if (sent < frame.size()) {
      const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return Answer::kClosed;
      sent += static_cast<size_t>(n);
      continue;
    }
    char buffer[8];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return Answer::kClosed;
    answer.append(buffer, static_cast<size_t>(n));
  }
  return answer.compare(0, 3, kTakenAnswer) == 0 ? Answer::kTaken : Answer::kClosed;
}

// The 4-byte big-endian length, then the message.
std::string Frame(const std::string& body) {
  std::string frame;
  frame.reserve(4 + body.size());
  const uint32_t n = static_cast<uint32_t>(body.size());
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((n >> shift) & 0xFF));
  frame += body;
  return frame;
}

}  // namespace

std::string DefaultInstanceFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/zorvex";
  return "/tmp/zorvex-" + std::to_string(::getuid());
}

std::string InstanceSocketPath(const std::string& folder) { return folder + "/instance"; }
std::string InstanceLockPath(const std::string& folder) { return folder + "/instance.lock"; }

HandOverOutcome HandOverToInstance(const std::string& folder, const std::string& body, const char* what,
                                   int timeout_ms, int* lock_fd, std::string* error) {
  const Clock::time_point start = Clock::now();
  *lock_fd = -1;
  const std::string socket_path = InstanceSocketPath(folder);
  if (socket_path.size() >= sizeof(sockaddr_un{}.sun_path)) {
    *error = "the socket path " + socket_path + " is too long for a local socket";
    return HandOverOutcome::kFailed;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot make " + folder + ": " + std::strerror(errno);
    return HandOverOutcome::kFailed;
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    *error = folder + " is not a folder of this user";
    return HandOverOutcome::kFailed;
  }
  const std::string lock_path = InstanceLockPath(folder);
  const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) {
    *error = "cannot open " + lock_path + ": " + std::strerror(errno);
    return HandOverOutcome::kFailed;
  }
  const std::string frame = Frame(body);
  const std::string thing = what;
  const std::string limit = " within " + std::to_string(timeout_ms) + " ms";
  std::string why = "no running instance took the " + thing + limit;
  for (;;) {
    int peer = -1;
    int no_socket = 0;
    Reach reach = ConnectTo(socket_path, &peer, &no_socket);
    if (reach == Reach::kNobody) {
      // The lock is held only by a start deciding or on its way to
      // listening; free, and still nobody there, this start is the instance.
      if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
        reach = ConnectTo(socket_path, &peer, &no_socket);
        if (reach == Reach::kNobody) {
          *lock_fd = lock;
          return HandOverOutcome::kNoInstance;
        }
        ::flock(lock, LOCK_UN);  // one listened meanwhile (or no socket: below)
      } else if (errno != EWOULDBLOCK && errno != EINTR) {
        *error = "cannot lock " + lock_path + ": " + std::strerror(errno);
        ::close(lock);
        return HandOverOutcome::kFailed;
      } else {
        why = "another start held " + lock_path + " and listened nowhere" + limit;
      }
    }
    if (reach == Reach::kNoSocket) {
      // Waiting does not give this process descriptors back: no instance
      // can be reached from here, and the caller is told why.
      *error = std::string("cannot make a local socket: ") + std::strerror(no_socket);
      ::close(lock);
      return HandOverOutcome::kFailed;
    }
    if (reach == Reach::kConnected) {
      if (body.size() > kMaxInstanceMessageBytes) {
        ::close(peer);
        ::close(lock);
        *error = "the " + thing + " is longer than the running instance takes (" + std::to_string(body.size()) +
                 " bytes)";
        return HandOverOutcome::kNotTaken;
      }
      const Answer answer = SendAndHearBack(peer, frame, timeout_ms, start);
      ::close(peer);
      if (answer == Answer::kTaken) {
        ::close(lock);
        return HandOverOutcome::kHandedOver;
      }
      why = answer == Answer::kTimedOut ? "the running instance did not take the " + thing + limit
                                        : "the running instance closed without taking the " + thing +
                                              ", and no other took it" + limit;
    } else if (reach == Reach::kBusy) {
      why = "the running instance's queue of starts stayed full" + limit;
    }
    if (HandOverRetryObserver observer = g_retry_observer.load()) observer(why);
    if (MsSince(start) >= timeout_ms) break;
    ::usleep(kRetryPauseUs);
  }
  ::close(lock);
  *error = why;
  return HandOverOutcome::kNotTaken;
}

void SetHandOverRetryObserverForTesting(HandOverRetryObserver observer) { g_retry_observer.store(observer); }

}  // namespace zvshell
