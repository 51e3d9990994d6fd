#include "app/shell/instance_hand_over.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zvshell {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kTakenAnswer[] = "ok\n";  // the instance took the message

int MsSince(Clock::time_point start) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Takes the start lock before `limit_ms` of `start` pass: -1 (errno set)
// when it cannot be opened or another start held it all that time. A lock
// offers no event to wait on, so this retries every few milliseconds; a
// holder keeps it only while it starts.
int TakeStartLock(const std::string& path, int limit_ms, Clock::time_point start) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (MsSince(start) >= limit_ms) {
      errno = ETIMEDOUT;
      break;
    }
    ::usleep(5000);
  }
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return -1;
}

// Connects to the socket at `path`: the descriptor, or -1 when nobody
// accepts there (no instance, or a file left by one that crashed).
int ConnectTo(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // A local stream socket connects at once or fails at once (EAGAIN only
  // when the instance's backlog is full: counted as a failure to take it).
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Writes `frame` and reads the answer before `limit_ms` of `start` pass.
bool SendAndHearBack(int fd, const std::string& frame, int limit_ms, Clock::time_point start) {
  size_t sent = 0;
  std::string answer;
  while (answer.size() < 3) {
    const int left = limit_ms - MsSince(start);
    if (left <= 0) return false;
    pollfd p{fd, static_cast<short>(sent < frame.size() ? POLLOUT : POLLIN), 0};
    const int ready = ::poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if (sent < frame.size()) {
      const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
      continue;
    }
    char buffer[8];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    answer.append(buffer, static_cast<size_t>(n));
  }
  return answer.compare(0, 3, kTakenAnswer) == 0;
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
  const int lock = TakeStartLock(lock_path, timeout_ms, start);
  if (lock < 0) {
    *error = "cannot lock " + lock_path + ": " + std::strerror(errno);
    return HandOverOutcome::kFailed;
  }
  const int peer = ConnectTo(socket_path);
  if (peer < 0) {
    *lock_fd = lock;
    return HandOverOutcome::kNoInstance;
  }
  const bool taken = SendAndHearBack(peer, Frame(body), timeout_ms, start);
  ::close(peer);
  ::close(lock);
  if (taken) return HandOverOutcome::kHandedOver;
  *error = std::string("the running instance did not take the ") + what + " within " + std::to_string(timeout_ms) +
           " ms";
  return HandOverOutcome::kFailed;
}

}  // namespace zvshell
