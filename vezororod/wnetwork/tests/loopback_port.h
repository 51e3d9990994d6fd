// A loopback port for a test's server, kept apart from the ports the kernel
// hands out and from the other test processes of the machine. Header only,
// so that any test, benchmark or tool can use it; any thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace nettest {

namespace detail {

// True when `port` of 127.0.0.1 can be bound now for `type`.
inline bool LoopbackPortBindable(int type, uint16_t port) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// Claims `port` among the test processes of this machine: an abstract Unix
// socket named after it, which the kernel removes with the process (nothing
// is left behind by a test that crashes). -1 when another process holds it.
inline int ClaimTestPort(uint16_t port) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string name = "zorvex-test-port-" + std::to_string(port);
  memcpy(addr.sun_path + 1, name.data(), name.size());  // sun_path[0] = 0: abstract
  const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace detail

// A port of 127.0.0.1 that nothing has bound (for TCP nor UDP) and that no
// other test process of this machine was given lately, for a server started
// afterwards; 0 when none could be found.
//
// A port the kernel hands out (bind to port 0) is free only for a moment:
// until the server binds it, any socket of any process connecting somewhere
// may be given it as its own port, and under a loaded parallel run that
// happened. So the port comes from below the kernel's range for such ports,
// where only explicit binds go, and is claimed among test processes for the
// last 64 ports this process was given (a server is listening by then).
inline uint16_t FreeLoopbackPort(int type) {
  static std::mutex lock;
  static std::vector<int> claims;  // oldest first
  static std::mt19937 engine(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  unsigned low_ephemeral = 32768;
  if (FILE* f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    unsigned low = 0, high = 0;
    if (fscanf(f, "%u %u", &low, &high) == 2) low_ephemeral = low;
    fclose(f);
  }
  // Up to 16384 ports below the kernel's range, above the privileged ones;
  // none when that leaves fewer than 4096.
  const unsigned first = low_ephemeral <= 1024 + 4096 ? 0 : low_ephemeral > 1024 + 16384 ? low_ephemeral - 16384 : 1024;
  std::lock_guard<std::mutex> hold(lock);
  if (first != 0) {
    const unsigned span = low_ephemeral - first;
    const unsigned start = static_cast<unsigned>(engine() % span);
    for (unsigned i = 0; i < span; ++i) {
      const auto port = static_cast<uint16_t>(first + (start + i) % span);
      const int claim = detail::ClaimTestPort(port);
      if (claim < 0) continue;
      if (!detail::LoopbackPortBindable(SOCK_STREAM, port) || !detail::LoopbackPortBindable(SOCK_DGRAM, port)) {
        close(claim);
        continue;
      }
      claims.push_back(claim);
      if (claims.size() > 64) {
        close(claims.front());
        claims.erase(claims.begin());
      }
      return port;
    }
  }
  // No room below the kernel's range: a port it hands out, free a moment ago.
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

}  // namespace nettest
