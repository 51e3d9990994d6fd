// The socket layer's UDP path, paced sending and accepting on loopback,
// each against plain sockets in the same run where there is a baseline:
// - datagrams per second of 1200 bytes through the flat interface (socket
//   to socket, the receiver taking events) against a plain sendto/recvfrom
//   pair, both with at most 256 datagrams in flight so that nothing is lost;
// - pacing accuracy at 1, 10 and 100 Mbit/s over 5 s: the rate a plain
//   receiver sees from a paced socket that always has datagrams queued, and
//   the processor time of the paced send threads;
// - connections accepted per second through the listen manager (each sends
//   one byte and closes, and is handed over) against a plain accept loop.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vezororod/wnetwork/wnetwork.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDatagram = 1200;
constexpr int kBatch = 20000;    // datagrams per iteration of a rate run
constexpr int kInFlight = 256;   // sent and not yet received
constexpr int kConnections = 2000;  // connections per iteration of an accept run
// Connections opened and not yet taken; below the listen backlog (128), or
// the system drops connection requests and the client waits a second to
// repeat them.
constexpr int kConnectsInFlight = 64;

uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }

int BoundUdp(uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = Loopback();
  socklen_t n = sizeof(a);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  const int size = 4 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  *port = ntohs(a.sin_port);
  return fd;
}

uint16_t FreeUdpPort() {
  uint16_t port = 0;
  close(BoundUdp(&port));
  return port;
}

sockaddr_in To(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = Loopback();
  a.sin_port = htons(port);
  return a;
}

// An owner that wakes one waiting thread on every notice.
class Waker {
 public:
  Waker() {
    std::memset(&notify_, 0, sizeof(notify_));
    notify_.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify_.pCallback = &Waker::Callback;
    notify_.nUserData = reinterpret_cast<uint64_t>(this);
  }
  const WBASE_NOTIFY* notify() const { return &notify_; }
  void Wait(std::chrono::milliseconds limit = std::chrono::milliseconds(20)) {
    std::unique_lock<std::mutex> hold(mutex_);
    cv_.wait_for(hold, limit, [&] { return pending_; });
    pending_ = false;
  }

 private:
  static int Callback(uint32_t, uint64_t, int64_t, uint32_t, uint64_t user) {
    auto* self = reinterpret_cast<Waker*>(user);
    std::lock_guard<std::mutex> hold(self->mutex_);
    self->pending_ = true;
    self->cv_.notify_one();
    return 1;
  }
  WBASE_NOTIFY notify_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool pending_ = false;
};

// --- datagrams per second ---------------------------------------------------

void BM_RawUdpPps(benchmark::State& state) {
  uint16_t rx_port = 0, tx_port = 0;
  const int rx = BoundUdp(&rx_port);
  const int tx = BoundUdp(&tx_port);
  const sockaddr_in to = To(rx_port);
  std::atomic<int> received{0};
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    char buf[2048];
    while (!stop.load()) {
      pollfd p{rx, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      while (recvfrom(rx, buf, sizeof(buf), MSG_DONTWAIT, nullptr, nullptr) > 0) received.fetch_add(1);
    }
  });
  char data[kDatagram] = {};
  for (auto _ : state) {
    const int base = received.load();
    for (int sent = 0; sent < kBatch; ++sent) {
      while (sent - (received.load() - base) >= kInFlight) std::this_thread::yield();
      sendto(tx, data, sizeof(data), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }
    while (received.load() - base < kBatch) std::this_thread::yield();
  }
  stop.store(true);
  reader.join();
  close(rx);
  close(tx);
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(state.iterations() * kBatch * kDatagram);
}
BENCHMARK(BM_RawUdpPps)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_WnetUdpPps(benchmark::State& state) {
  WNET_Init(FALSE, TRUE, 0, 100, "");
  Waker waker;
  uint16_t rx_port = 0;
  uint32_t rx = 0, tx = 0;
  for (int attempt = 0; attempt < 20 && rx == 0; ++attempt) {
    rx_port = FreeUdpPort();
    rx = WNET_UDP_Create(Loopback(), rx_port, FALSE, waker.notify(), 0);
  }
  for (int attempt = 0; attempt < 20 && tx == 0; ++attempt) {
    tx = WNET_UDP_Create(Loopback(), FreeUdpPort(), FALSE, waker.notify(), 0);
  }
  if (rx == 0 || tx == 0) state.SkipWithError("no UDP socket");
  std::atomic<int> received{0};
  std::atomic<bool> stop{false};
  std::thread owner([&] {
    while (!stop.load()) {
      waker.Wait();
      while (WNET_EVENT* e = WNET_UDP_PopupMsg(rx, 0)) {
        if (e->nEventType == WNET_EVENT_UDP_DATA) received.fetch_add(1);
        WNET_UDP_FreeMsg(rx, e);
      }
    }
  });
  char data[kDatagram] = {};
  uint64_t refused = 0;
  for (auto _ : state) {
    const int base = received.load();
    for (int sent = 0; sent < kBatch;) {
      while (sent - (received.load() - base) >= kInFlight) std::this_thread::yield();
      if (WNET_UDP_Send(tx, data, sizeof(data), Loopback(), rx_port) == WNET_OK) {
        ++sent;
      } else {
        ++refused;
      }
    }
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (received.load() - base < kBatch && Clock::now() < deadline) std::this_thread::yield();
    if (received.load() - base < kBatch) state.SkipWithError("datagrams were lost");
  }
  stop.store(true);
  owner.join();
  WNET_Release();
  state.counters["refused"] = static_cast<double>(refused);
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(state.iterations() * kBatch * kDatagram);
}
BENCHMARK(BM_WnetUdpPps)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// --- pacing accuracy ---------------------------------------------------------

// Processor time (s) of this process's threads with the given name.
double ThreadCpuSeconds(const char* name) {
  double total = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return 0;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + entry->d_name;
    std::ifstream comm(base + "/comm");
    std::string thread_name;
    std::getline(comm, thread_name);
    if (thread_name != name) continue;
    std::ifstream stat(base + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the name in parentheses; utime and stime are 14 and 15.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::vector<std::string> fields;
    size_t pos = close + 2;
    while (pos < line.size()) {
      const size_t next = line.find(' ', pos);
      fields.push_back(line.substr(pos, next - pos));
      if (next == std::string::npos) break;
      pos = next + 1;
    }
    if (fields.size() > 12) total += (std::stod(fields[11]) + std::stod(fields[12])) / tick;
  }
  closedir(dir);
  return total;
}

void BM_PacingAccuracy(benchmark::State& state) {
  const uint32_t rate = static_cast<uint32_t>(state.range(0)) * 1000000u;
  const auto duration = std::chrono::seconds(5);
  WNET_Init(FALSE, TRUE, 0, 100, "");
  WNET_UDP_SetPacedCtr(TRUE, rate);
  Waker waker;
  uint16_t rx_port = 0;
  const int rx = BoundUdp(&rx_port);
  uint32_t tx = 0;
  for (int attempt = 0; attempt < 20 && tx == 0; ++attempt) {
    tx = WNET_UDP_Create(Loopback(), FreeUdpPort(), FALSE, waker.notify(), 0);
  }
  if (tx == 0) state.SkipWithError("no UDP socket");
  std::atomic<uint64_t> bytes{0};
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    char buf[2048];
    while (!stop.load()) {
      pollfd p{rx, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      ssize_t n;
      while ((n = recvfrom(rx, buf, sizeof(buf), MSG_DONTWAIT, nullptr, nullptr)) > 0) bytes.fetch_add(n);
    }
  });
  char data[kDatagram] = {};
  double achieved = 0, cpu_percent = 0;
  for (auto _ : state) {
    const double cpu_before = ThreadCpuSeconds("zv-paced-send");
    const uint64_t base = bytes.load();
    const auto start = Clock::now();
    // Keep the queue from ever running dry.
    while (Clock::now() - start < duration) {
      if (WNET_UDP_Send(tx, data, sizeof(data), Loopback(), rx_port) == WNET_BUFFER_FULL) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    achieved = static_cast<double>(bytes.load() - base) * 8 / seconds;
    cpu_percent = 100.0 * (ThreadCpuSeconds("zv-paced-send") - cpu_before) / seconds;
  }
  // Closing the socket drops what is still queued.
  WNET_UDP_Close(tx);
  stop.store(true);
  reader.join();
  close(rx);
  WNET_Release();
  state.counters["set_Mbps"] = rate / 1e6;
  state.counters["achieved_Mbps"] = achieved / 1e6;
  state.counters["ratio"] = achieved / rate;
  state.counters["paced_cpu_pct"] = cpu_percent;
}
BENCHMARK(BM_PacingAccuracy)->Arg(1)->Arg(10)->Arg(100)->Iterations(1)->UseRealTime()->Unit(
    benchmark::kSecond);

// --- accepts per second ------------------------------------------------------

// Opens connections to the port, each sending one byte and closing, at
// most kConnectsInFlight ahead of `done` (connections the server has taken).
void Connector(uint16_t port, int count, const std::atomic<int>& done, std::atomic<bool>& failed) {
  const sockaddr_in to = To(port);
  for (int i = 0; i < count && !failed.load(); ++i) {
    while (i - done.load(std::memory_order_acquire) >= kConnectsInFlight) std::this_thread::yield();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0 ||
        send(fd, "x", 1, MSG_NOSIGNAL) != 1) {
      failed.store(true);
    }
    close(fd);
  }
}

void BM_RawAccepts(benchmark::State& state) {
  const int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = To(0);
  socklen_t n = sizeof(a);
  bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  listen(lfd, 128);
  getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &n);
  const uint16_t port = ntohs(a.sin_port);
  for (auto _ : state) {
    std::atomic<int> done{0};
    std::atomic<bool> failed{false};
    std::thread client(Connector, port, kConnections, std::cref(done), std::ref(failed));
    for (int i = 0; i < kConnections && !failed.load(); ++i) {
      const int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
      char c;
      if (fd >= 0) {
        recv(fd, &c, 1, 0);
        close(fd);
      }
      done.fetch_add(1);
    }
    client.join();
    if (failed.load()) state.SkipWithError("connect failed");
  }
  close(lfd);
  state.SetItemsProcessed(state.iterations() * kConnections);
}
BENCHMARK(BM_RawAccepts)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_WnetAccepts(benchmark::State& state) {
  WNET_Init(TRUE, FALSE, 1000, 0, "");
  Waker waker;
  uint16_t port = 0;
  uint32_t lid = 0;
  for (int attempt = 0; attempt < 20 && lid == 0; ++attempt) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = To(0);
    socklen_t n = sizeof(a);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    port = ntohs(a.sin_port);
    lid = WNET_TCP_AddListen(Loopback(), port, waker.notify());
  }
  if (lid == 0) state.SkipWithError("no listen socket");
  for (auto _ : state) {
    std::atomic<int> done{0};
    std::atomic<bool> failed{false};
    std::thread client(Connector, port, kConnections, std::cref(done), std::ref(failed));
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (done.load() < kConnections && !failed.load() && Clock::now() < deadline) {
      waker.Wait(std::chrono::milliseconds(5));
      while (WNET_EVENT* e = WNET_TCP_PopupMsg(lid, 0)) {
        if (e->nEventType == WNET_EVENT_TCP_ACCEPTED) {
          // The connection's own events are dropped with it.
          WNET_TCP_Close(e->nSockID);
          done.fetch_add(1);
        }
        WNET_TCP_FreeMsg(lid, e);
      }
    }
    client.join();
    if (failed.load() || done.load() < kConnections) state.SkipWithError("connections were lost");
  }
  WNET_TCP_RemoveListen(lid);
  WNET_Release();
  state.SetItemsProcessed(state.iterations() * kConnections);
}
BENCHMARK(BM_WnetAccepts)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
