// Helpers of the UDP tests: plain datagram peers on 127.0.0.1, free ports,
// and a UDP socket whose system sends can be made to fail.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vezororod/wnetwork/tests/net_test_support.h"
#include "vezororod/wnetwork/udp_sock.h"

namespace udptest {

using nettest::Loopback;

inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// A UDP port on 127.0.0.1 that was free a moment ago.
inline uint16_t FreeUdpPort() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = Loopback();
  socklen_t n = sizeof(a);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

// A plain datagram socket on 127.0.0.1 and a port the system chose.
class UdpPeer {
 public:
  struct Datagram {
    std::string data;
    uint32_t ip;
    uint16_t port;
  };

  UdpPeer() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = Loopback();
    socklen_t n = sizeof(a);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
      ADD_FAILURE() << "udp peer: " << strerror(errno);
      return;
    }
    const int size = 4 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    port_ = ntohs(a.sin_port);
  }
  ~UdpPeer() {
    if (fd_ >= 0) close(fd_);
  }
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  uint16_t port() const { return port_; }
  int fd() const { return fd_; }

  bool SendTo(uint16_t port, const std::string& data) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = Loopback();
    to.sin_port = htons(port);
    return sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
           static_cast<ssize_t>(data.size());
  }
  // The next datagram, or nothing when none came in time.
  std::optional<Datagram> Recv(std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
    char buf[70000];
    sockaddr_in from{};
    socklen_t n = sizeof(from);
    const ssize_t k = recvfrom(fd_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &n);
    if (k < 0) return std::nullopt;
    return Datagram{std::string(buf, static_cast<size_t>(k)), from.sin_addr.s_addr,
                    ntohs(from.sin_port)};
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A UDP socket whose system sends can fail on demand: every send when
// `blocked` (EAGAIN, the system cannot take it now), or those to
// `fail_port` with `fail_errno` (refused for good). Sends to other
// addresses than 127.0.0.1 are recorded and never reach the system.
class FaultyUdpSock : public WNET_NETWORK::CEventUdpSock {
 public:
  struct Sent {
    uint32_t ip;
    uint16_t port;
    std::string bytes;
  };

  std::atomic<bool> blocked{false};
  std::atomic<uint16_t> fail_port{0};
  std::atomic<int> fail_errno{EPERM};
  std::atomic<uint32_t> calls{0};

  std::vector<Sent> Captured() {
    std::lock_guard<std::mutex> hold(mutex_);
    return captured_;
  }

 protected:
  ssize_t SysSendTo(int fd, const uint8_t* data, size_t length, const sockaddr_in& to) override {
    calls.fetch_add(1);
    if (blocked.load()) {
      errno = EAGAIN;
      return -1;
    }
    if (fail_port.load() != 0 && ntohs(to.sin_port) == fail_port.load()) {
      errno = fail_errno.load();
      return -1;
    }
    if (to.sin_addr.s_addr != Loopback()) {
      std::lock_guard<std::mutex> hold(mutex_);
      captured_.push_back(Sent{to.sin_addr.s_addr, ntohs(to.sin_port),
                               std::string(reinterpret_cast<const char*>(data), length)});
      return static_cast<ssize_t>(length);
    }
    return CUdpSock::SysSendTo(fd, data, length, to);
  }

 private:
  std::mutex mutex_;
  std::vector<Sent> captured_;
};

}  // namespace udptest
