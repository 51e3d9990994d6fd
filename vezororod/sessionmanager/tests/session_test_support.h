// Helpers shared by the session-layer tests, benchmarks and tools: raw
// loopback sockets, socket-layer doubles, a capture of log lines, a buffer
// pool and hex conversion. The socket helpers are inline so that a program
// linking none of this folder's sources can use them; any thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vezororod/framework/memory_allocator.h"
#include "vezororod/wnetwork/iwnetwork.h"
#include "vezororod/wnetwork/tests/loopback_port.h"

namespace sessiontest {

using nettest::FreeLoopbackPort;

// A UDP socket bound to `ip` and *port (0: any free port, written back),
// with a 20 ms receive time-out so reader loops can see a stop flag; -1 when
// it cannot be bound. The caller closes it.
inline int BoundUdp(const char* ip, uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = inet_addr(ip);
  addr.sin_port = htons(*port);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(addr.sin_port);
  timeval tv{0, 20000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// Connects the socket `fd` (TCP, or UDP to fix its peer) to
// 127.0.0.1:`port`; false when that failed.
inline bool ConnectFdToLoopback(int fd, uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  return connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
}

// A blocking TCP socket connected to 127.0.0.1:`port` (no Nagle delay), or
// -1. The caller closes it.
inline int ConnectLoopback(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (!ConnectFdToLoopback(fd, port)) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

std::vector<uint8_t> Hex(const std::string& text);  // spaces ignored
std::string ToHex(const uint8_t* data, size_t len);
inline std::string ToHex(const std::vector<uint8_t>& v) { return ToHex(v.data(), v.size()); }
std::vector<uint8_t> BufferBytes(IWBuffer* buffer);

// Every operation answers "not initialised" (17, id 0, null record); a test
// double overrides what it serves. Lives on the stack: counting does
// nothing.
class NetworkStub : public IWNetwork {
 public:
  NetworkStub() = default;
  virtual ~NetworkStub() = default;
  HRESULT QueryInterface(const _GUID&, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  uint32_t SetProxy(WNET_PROXY*) override { return WNET_NOT_INITIALIZED; }
  uint32_t TestProxy(WNET_PROXY*, const char*, uint16_t) override { return WNET_NOT_INITIALIZED; }
  uint32_t TCP_AddListen(uint32_t, uint16_t, WBASE_NOTIFY*) override { return 0; }
  uint32_t TCP_RemoveListen(uint32_t) override { return WNET_NOT_INITIALIZED; }
  uint32_t TCP_Connect(uint32_t, uint16_t, uint32_t, WBASE_NOTIFY*, uint64_t) override { return 0; }
  uint32_t TCP_SetNotify(uint32_t, WBASE_NOTIFY*) override { return WNET_NOT_INITIALIZED; }
  uint32_t TCP_PauseRead(uint32_t, BOOL) override { return WNET_NOT_INITIALIZED; }
  uint32_t TCP_SetUserData(uint32_t, uint64_t) override { return WNET_NOT_INITIALIZED; }
  uint32_t TCP_Send(uint32_t, const uint8_t*, int) override { return WNET_NOT_INITIALIZED; }
  WNET_EVENT* TCP_PopupMsg(uint32_t, uint32_t) override { return nullptr; }
  uint32_t TCP_FreeMsg(uint32_t, WNET_EVENT*) override { return WNET_OK; }
  uint32_t TCP_SetParam(uint32_t, int, void*, int*) override { return WNET_NOT_INITIALIZED; }
  uint32_t TCP_GetParam(uint32_t, int, void*, int*) override { return WNET_NOT_INITIALIZED; }
  uint32_t TCP_Close(uint32_t) override { return WNET_NOT_INITIALIZED; }
  uint32_t UDP_Create(uint32_t, uint16_t, BOOL, WBASE_NOTIFY*, uint64_t) override { return 0; }
  uint32_t UDP_SetNotify(uint32_t, WBASE_NOTIFY*) override { return WNET_NOT_INITIALIZED; }
  uint32_t UDP_SetUserData(uint32_t, uint64_t) override { return WNET_NOT_INITIALIZED; }
  uint32_t UDP_JoinGroup(uint32_t, uint32_t) override { return WNET_NOT_INITIALIZED; }
  uint32_t UDP_LeaveGroup(uint32_t, uint32_t) override { return WNET_NOT_INITIALIZED; }
  uint32_t UDP_Send(uint32_t, const uint8_t*, int, uint32_t, uint16_t) override { return WNET_NOT_INITIALIZED; }
  WNET_EVENT* UDP_PopupMsg(uint32_t, uint32_t) override { return nullptr; }
  uint32_t UDP_FreeMsg(uint32_t, WNET_EVENT*) override { return WNET_OK; }
  uint32_t UDP_SetParam(uint32_t, int, void*, int*) override { return WNET_NOT_INITIALIZED; }
  uint32_t UDP_GetParam(uint32_t, int, void*, int*) override { return WNET_NOT_INITIALIZED; }
  uint32_t UDP_Close(uint32_t) override { return WNET_NOT_INITIALIZED; }
  uint32_t UDP_SetPacedCtr(BOOL, uint32_t) override { return WNET_NOT_INITIALIZED; }
  uint32_t Ping(uint32_t, WBASE_NOTIFY*) override { return WNET_NOT_INITIALIZED; }
  uint32_t GetPingResult(uint32_t, uint32_t*, uint32_t*, uint32_t*) override { return WNET_NOT_INITIALIZED; }
  uint32_t RemovePing(uint32_t, WBASE_NOTIFY*) override { return WNET_NOT_INITIALIZED; }
  WNET_EVENT* TCP_AllocMsg() override { return nullptr; }
  WNET_EVENT* UDP_AllocMsg() override { return nullptr; }
  uint32_t GetProxy(WNET_PROXY*) override { return WNET_NOT_INITIALIZED; }
  uint32_t TCP_SendOOB(uint32_t, const uint8_t*, int) override { return WNET_NOT_INITIALIZED; }
  BOOL GetUdpLocalIpAndPort(uint32_t*, uint16_t*, uint32_t*, uint16_t*) override { return FALSE; }
  uint32_t GetNetworkStat(NetworkStat*, NetworkStat*) override { return WNET_FAILED; }
};

// Records every send and answers each with `result`.
class RecordingNetwork : public NetworkStub {
 public:
  enum Channel { kTcp, kTcpOob, kUdp };
  struct Sent {
    Channel channel;
    uint32_t sock;
    std::vector<uint8_t> bytes;
    uint32_t ip;
    uint16_t port;
  };
  uint32_t result = WNET_OK;
  std::vector<Sent> sent;

  uint32_t TCP_Send(uint32_t sock, const uint8_t* data, int length) override {
    return Record(kTcp, sock, data, length, 0, 0);
  }
  uint32_t TCP_SendOOB(uint32_t sock, const uint8_t* data, int length) override {
    return Record(kTcpOob, sock, data, length, 0, 0);
  }
  uint32_t UDP_Send(uint32_t sock, const uint8_t* data, int length, uint32_t ip, uint16_t port) override {
    return Record(kUdp, sock, data, length, ip, port);
  }

 private:
  uint32_t Record(Channel channel, uint32_t sock, const uint8_t* data, int length, uint32_t ip, uint16_t port) {
    sent.push_back({channel, sock, std::vector<uint8_t>(data, data + length), ip, port});
    return result;
  }
};

// Sends on real sockets: TCP ids and UDP ids name descriptors registered by
// the test. Blocking sends; any thread.
class LoopbackNetwork : public NetworkStub {
 public:
  // Returns the id under which `fd` is used (the descriptor stays the
  // test's).
  uint32_t AddTcp(int fd);
  uint32_t AddUdp(int fd);

  uint32_t TCP_Send(uint32_t sock, const uint8_t* data, int length) override;
  uint32_t TCP_SendOOB(uint32_t sock, const uint8_t* data, int length) override;
  uint32_t UDP_Send(uint32_t sock, const uint8_t* data, int length, uint32_t ip, uint16_t port) override;

 private:
  int Fd(uint32_t sock);
  std::mutex mutex_;
  std::vector<std::pair<uint32_t, int>> socks_;
  uint32_t next_tcp_ = 256;
  uint32_t next_udp_ = 1;
};

// Collects the lines of the session log and the framework log while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> Lines();
  bool Contains(const std::string& text);
  void Reset();
};

// A buffer pool with the framework's classes (128 B to 8 MiB).
class TestPool {
 public:
  TestPool() { allocator.Init2(128, 8 * 1024 * 1024, 10); }
  CMemoryAllocator allocator{nullptr};
};

}  // namespace sessiontest
