// Helpers shared by the session-layer tests: socket-layer doubles, a
// capture of log lines, a buffer pool and hex conversion.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vezororod/framework/memory_allocator.h"
#include "vezororod/wnetwork/iwnetwork.h"

namespace sessiontest {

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
