/*
 * Runs a listening TCP socket on the loopback address and gives tests blocking helpers to take
 * connections and exchange length-prefixed frames over them. The constructor binds and listens,
 * Accept hands out descriptors, and the static helpers work on such a descriptor without touching
 * the server object. The time-limited loops turn their time-out into one fixed deadline, so
 * retries and partial reads don't stretch the total wait.
 */
#include "vezororod/frameworkobject/tests/monitor_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace monitor_test {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  // The cast drops the fraction, so with 0.4 ms left this gives 0 and poll only checks, without
  // waiting.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads exactly `size` bytes before the deadline.
bool ReadExact(int fd, uint8_t* out, size_t size, Clock::time_point deadline) {
  size_t done = 0;
  while (done < size) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, RemainingMs(deadline));
    if (ready <= 0) {
      if (ready < 0 && errno == EINTR) continue;
      return false;
    }
    ssize_t n = ::recv(fd, out + done, size - done, 0);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

uint32_t Big32(const uint8_t* in) {
  return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | uint32_t{in[3]};
}

}  // namespace

std::string EncodeFrame(uint32_t type, const std::string& body) {
  // The length counts the type's 4 bytes and the body but not itself: a 2-byte body gives 6, and
  // 10 bytes in all.
  const uint32_t length = static_cast<uint32_t>(body.size() + 4);
  std::string out;
  for (uint32_t value : {length, type}) {
    out.push_back(static_cast<char>(value >> 24));
    out.push_back(static_cast<char>(value >> 16));
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value));
  }
  return out + body;
}

MonitorTestServer::MonitorTestServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free one, which getsockname reads back below; if bind or listen
  // fails, port_ stays 0.
  addr.sin_port = 0;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(listen_fd_, 8) != 0) {
    return;
  }
  socklen_t len = sizeof(addr);
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

MonitorTestServer::~MonitorTestServer() {
  // Accepted descriptors belong to the server until here, so a test that closed one itself would
  // risk a second close of a reused number.
  for (int fd : accepted_) ::close(fd);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

int MonitorTestServer::Accept(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pollfd p{listen_fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return -1;
    }
    accepted_.push_back(fd);
    return fd;
  }
}

bool MonitorTestServer::ReadFrame(int fd, Frame* frame, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  uint8_t head[8];
  if (!ReadExact(fd, head, sizeof(head), deadline)) return false;
  const uint32_t length = Big32(head);
  // Checked before the body is sized: below 4 the subtraction would wrap round, and the upper
  // limit caps the body at 65532 bytes.
  if (length < 4 || length > 65536) return false;
  frame->type = Big32(head + 4);
  frame->body.assign(length - 4, '\0');
  return length == 4 ||
         ReadExact(fd, reinterpret_cast<uint8_t*>(frame->body.data()), frame->body.size(), deadline);
}

bool MonitorTestServer::SendRaw(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error, where SIGPIPE would by
    // default end the test process.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool MonitorTestServer::SendFrame(int fd, uint32_t type, const std::string& body) {
  return SendRaw(fd, EncodeFrame(type, body));
}

bool MonitorTestServer::WaitClosed(int fd, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n == 0) return true;
    // A reset counts as closed too; an interrupted call loops, and other errors give false.
    if (n < 0 && errno != EINTR) return errno == ECONNRESET;
  }
}

bool MonitorTestServer::StaysSilent(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  // A close by the peer also makes poll return above 0, so it counts as not silent.
  return ::poll(&p, 1, ms) == 0;
}

}  // namespace monitor_test
