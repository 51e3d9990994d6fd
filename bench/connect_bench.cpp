// Opening a session on loopback: CreateSession3 to event 4097 against a
// small in-process session server, with the server selector's cache cold
// (a fresh manager each time) and warm (one manager), next to a raw TCP
// connect plus one request/ack exchange.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "vezororod/sessionmanager/session_connector.h"
#include "vezororod/sessionmanager/session_packet.h"
#include "vezororod/sessionmanager/tests/session_harness.h"

namespace {

// Accepts connections on 127.0.0.1 and answers each session request with
// an accepting ack; everything else is read and dropped.
class AckServer {
 public:
  AckServer() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listen_fd_, 128);
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~AckServer() {
    stop_ = true;
    thread_.join();
    for (auto& c : conns_) close(c.first);
    close(listen_fd_);
  }
  uint16_t port() const { return port_; }

 private:
  struct Conn {
    std::vector<uint8_t> bytes;
    bool acked = false;
  };
  void Run() {
    while (!stop_) {
      std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
      for (auto& c : conns_) fds.push_back({c.first, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 50) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        int fd = accept(listen_fd_, nullptr, nullptr);
        if (fd >= 0) {
          int one = 1;
          setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          conns_[fd] = Conn{};
        }
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        uint8_t buf[4096];
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          close(fds[i].fd);
          conns_.erase(fds[i].fd);
          continue;
        }
        Conn& c = conns_[fds[i].fd];
        if (c.acked) continue;
        c.bytes.insert(c.bytes.end(), buf, buf + n);
        SessionReqBody req{};
        if (c.bytes.size() >= 13 && ParseSessionReq(c.bytes.data(), 13, &req)) {
          uint8_t ack[SESSION_ACK_LEN];
          BuildSessionAck(ack, req.wSrcSessionID, 7, SESSION_ACK_ACCEPTED, 0, 0);
          (void)!write(fds[i].fd, ack, sizeof ack);
          c.acked = true;
        }
      }
    }
  }
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::map<int, Conn> conns_;
};

uint16_t OpenSession(sessiontest::ManagerHarness& harness, const std::string& link) {
  uint16_t id = harness.manager().CreateSession3(link.c_str(), 0, 20, harness.sink.notify(), 0, FALSE);
  if (id == 0 || !harness.sink.WaitCount(4097, 1, id, 5000)) return 0;
  return id;
}

void BM_CreateSessionCold(benchmark::State& state) {
  AckServer server;
  const std::string link = "TCP:127.0.0.1:" + std::to_string(server.port()) + ";";
  for (auto _ : state) {
    state.PauseTiming();
    {
      sessiontest::ManagerHarness harness(false);
      harness.globals().SetConnectorFactory(&MakeSessionConnector);
      harness.Start();
      state.ResumeTiming();
      uint16_t id = OpenSession(harness, link);
      state.PauseTiming();
      if (id == 0) state.SkipWithError("no session");
      harness.manager().CloseSession(id);
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateSessionCold)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(30);

void BM_CreateSessionCached(benchmark::State& state) {
  AckServer server;
  const std::string link = "TCP:127.0.0.1:" + std::to_string(server.port()) + ";";
  sessiontest::ManagerHarness harness(false);
  harness.globals().SetConnectorFactory(&MakeSessionConnector);
  harness.Start();
  harness.manager().CloseSession(OpenSession(harness, link));  // fills the cache
  for (auto _ : state) {
    uint16_t id = OpenSession(harness, link);
    if (id == 0) state.SkipWithError("no session");
    state.PauseTiming();
    harness.manager().CloseSession(id);
    harness.sink.Reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateSessionCached)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);

void BM_RawTcpRequestAck(benchmark::State& state) {
  AckServer server;
  uint8_t request[13] = {0x00, 0x0D, 0x00, 0x00, 0x13, 0x30, 0x00, 0x14, 0x00, 0x01, 0x00, 0x01, 0x02};
  for (auto _ : state) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(server.port());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) state.SkipWithError("connect");
    (void)!write(fd, request, sizeof request);
    uint8_t ack[10];
    size_t got = 0;
    while (got < sizeof ack) {
      ssize_t n = read(fd, ack + got, sizeof ack - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    close(fd);
  }
}
BENCHMARK(BM_RawTcpRequestAck)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
