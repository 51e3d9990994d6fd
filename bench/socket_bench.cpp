// The socket layer's TCP path on loopback against plain blocking sockets in
// the same run:
// - throughput of 65,535-byte sends (the largest one send takes) through the
//   flat interface, each way: the library sending to a plain reader, and a
//   plain writer sending to the library's events; against a plain blocking
//   loop of the same sends;
// - round-trip time of 100-byte messages to a plain echo thread, p50 and p99;
// - processor time while 1,000 connections sit idle.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "vezororod/wnetwork/wnetwork.h"

namespace {

constexpr int kSendSize = 65535;
// 64 MiB is 67,108,864 bytes, which makes 1,024 sends of kSendSize and a last one of 1,024 bytes.
constexpr size_t kVolume = 64u << 20;  // bytes per iteration of a throughput run
constexpr int kEchoSize = 100;

// Already in network byte order, so it goes into sin_addr as it is; ports are kept in host order
// and converted where a sockaddr is filled.
uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }

// An owner that wakes one waiting thread on every notice.
class Waker {
 public:
  Waker() {
    std::memset(&notify_, 0, sizeof(notify_));
    notify_.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify_.pCallback = &Waker::Callback;
    // The library hands this address back to Callback, so the object must stay in place until the
    // connection is closed and the library released. The benchmarks declare the Waker outside the
    // connection's life for that reason.
    notify_.nUserData = reinterpret_cast<uint64_t>(this);
  }
  const WBASE_NOTIFY* notify() const { return &notify_; }
  // Waits until a notice came after the last Wait (or the limit passed).
  void Wait(std::chrono::milliseconds limit = std::chrono::milliseconds(100)) {
    std::unique_lock<std::mutex> hold(mutex_);
    // pending_ remembers a notice that came between the caller's last look at the queue and this
    // wait, which then returns at once. Several notices collapse into one, and the limit can pass
    // with none, so callers must look at the queue or retry the send after each return.
    cv_.wait_for(hold, limit, [&] { return pending_; });
    pending_ = false;
  }
  uint32_t last_type() const { return last_type_.load(); }

 private:
  static int Callback(uint32_t, uint64_t type, int64_t, uint32_t, uint64_t user) {
    auto* self = reinterpret_cast<Waker*>(user);
    self->last_type_.store(static_cast<uint32_t>(type));
    // The flag changes under the mutex; otherwise a waiter could see it false, miss the notify and
    // sleep until its limit.
    std::lock_guard<std::mutex> hold(self->mutex_);
    self->pending_ = true;
    self->cv_.notify_one();
    return 1;
  }
  WBASE_NOTIFY notify_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool pending_ = false;
  std::atomic<uint32_t> last_type_{0};
};

class Listener {
 public:
  // The kernel completes handshakes into the backlog without Accept. That lets one thread connect
  // first and accept afterwards, as the benchmarks here do.
  explicit Listener(int backlog = 128) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = Loopback();
    socklen_t n = sizeof(a);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(fd_, backlog);
    // The bind left the port at zero, so the kernel picked a free one; it is read back here for
    // the connecting side.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { close(fd_); }
  uint16_t port() const { return port_; }
  int Accept() { return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  int fd_;
  uint16_t port_;
};

int RawConnect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = Loopback();
  a.sin_port = htons(port);
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  // Nagle's algorithm is turned off so that a small message leaves at once instead of waiting for
  // earlier data to be acknowledged.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return fd;
}

bool RawSendAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    // One send may take only part of the block, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return where SIGPIPE would end the whole benchmark.
    ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Reads and discards `total` bytes.
bool RawDrain(int fd, size_t total) {
  std::vector<char> buf(65536);
  while (total > 0) {
    // Asking for no more than what is left keeps bytes beyond `total` in the socket for the next
    // call. A peer that closes early gives 0 and so false.
    ssize_t k = recv(fd, buf.data(), std::min(buf.size(), total), 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    total -= static_cast<size_t>(k);
  }
  return true;
}

// Sends kVolume bytes in kSendSize pieces through the library, waiting for
// the send-complete notice whenever the send queue is full.
bool WnetSendVolume(uint32_t id, const std::vector<char>& block, Waker& waker) {
  size_t sent = 0;
  while (sent < kVolume) {
    const int n = static_cast<int>(std::min<size_t>(kSendSize, kVolume - sent));
    const uint32_t result = WNET_TCP_Send(id, block.data(), n);
    if (result == WNET_OK) {
      sent += static_cast<size_t>(n);
    } else if (result == WNET_BUFFER_FULL) {
      // `sent` has not moved, so the same piece is tried again after the wait. Events queued
      // meanwhile are popped and freed, as nothing else in the send benchmark takes them.
      waker.Wait();
      while (WNET_EVENT* e = WNET_TCP_PopupMsg(id, 0)) WNET_TCP_FreeMsg(id, e);
    } else {
      return false;
    }
  }
  return true;
}

// Takes data events until `total` bytes arrived.
bool WnetReceiveVolume(uint32_t id, size_t total, Waker& waker) {
  size_t got = 0;
  while (got < total) {
    WNET_EVENT* e = WNET_TCP_PopupMsg(id, 0);
    // The wait comes only once the queue is empty, because one wake-up may stand for several
    // events.
    if (!e) {
      waker.Wait();
      continue;
    }
    if (e->nEventType == WNET_EVENT_TCP_CLOSED) {
      WNET_TCP_FreeMsg(id, e);
      return false;
    }
    // The length must be read before the event is freed. Events of other kinds are freed without
    // counting. An event counts whole, so the peer should send exactly `total` bytes per call, or
    // the surplus is lost to the next one.
    if (e->nEventType == WNET_EVENT_TCP_RECV_COMPLETE) got += e->nDataLen;
    WNET_TCP_FreeMsg(id, e);
  }
  return true;
}

// The baseline: a plain blocking writer thread and reader.
void BM_RawThroughput(benchmark::State& state) {
  Listener listener;
  const int writer_fd = RawConnect(listener.port());
  const int reader_fd = listener.Accept();
  std::vector<char> block(kSendSize, 'r');
  for (auto _ : state) {
    // The volume is far larger than the socket buffers, so blocking sends and reads on one thread
    // would hang; the writer needs a thread of its own.
    std::thread writer([&] {
      size_t sent = 0;
      while (sent < kVolume) {
        const size_t n = std::min<size_t>(kSendSize, kVolume - sent);
        if (!RawSendAll(writer_fd, block.data(), n)) break;
        sent += n;
      }
    });
    if (!RawDrain(reader_fd, kVolume)) state.SkipWithError("raw reader failed");
    writer.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kVolume));
  close(writer_fd);
  close(reader_fd);
}
// Wall time is used since much of the work happens outside the benchmark's own thread, whose
// processor time would give too high a rate.
BENCHMARK(BM_RawThroughput)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The library sends, a plain blocking reader takes.
void BM_WnetSendThroughput(benchmark::State& state) {
  WNET_Init(TRUE, FALSE, 1000, 0, "");
  Listener listener;
  Waker waker;
  // Zero means no connection was made; any other value names the connection in the later calls.
  // The listener's backlog holds it until Accept on the next line.
  const uint32_t id = WNET_TCP_Connect(Loopback(), listener.port(), 3000, waker.notify(), 0);
  const int reader_fd = listener.Accept();
  if (id == 0 || reader_fd < 0) state.SkipWithError("no connection");
  std::vector<char> block(kSendSize, 'w');
  for (auto _ : state) {
    std::thread reader([&] { RawDrain(reader_fd, kVolume); });
    if (!WnetSendVolume(id, block, waker)) state.SkipWithError("send failed");
    // Joining inside the iteration counts the time until the last byte has reached the reader, not
    // just until the library has queued it.
    reader.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kVolume));
  WNET_TCP_Close(id);
  close(reader_fd);
  WNET_Release();
}
BENCHMARK(BM_WnetSendThroughput)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A plain blocking writer sends, the library's events carry it to the owner.
void BM_WnetRecvThroughput(benchmark::State& state) {
  WNET_Init(TRUE, FALSE, 1000, 0, "");
  Listener listener;
  Waker waker;
  const uint32_t id = WNET_TCP_Connect(Loopback(), listener.port(), 3000, waker.notify(), 0);
  const int writer_fd = listener.Accept();
  if (id == 0 || writer_fd < 0) state.SkipWithError("no connection");
  std::vector<char> block(kSendSize, 'r');
  for (auto _ : state) {
    std::thread writer([&] {
      size_t sent = 0;
      while (sent < kVolume) {
        const size_t n = std::min<size_t>(kSendSize, kVolume - sent);
        if (!RawSendAll(writer_fd, block.data(), n)) break;
        sent += n;
      }
    });
    // The events are taken on the benchmark's thread while the writer fills the socket, so the
    // time covers the path up to the owner's queue.
    if (!WnetReceiveVolume(id, kVolume, waker)) state.SkipWithError("receive failed");
    writer.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kVolume));
  WNET_TCP_Close(id);
  close(writer_fd);
  WNET_Release();
}
BENCHMARK(BM_WnetRecvThroughput)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A plain echo thread: returns every byte it reads.
class EchoPeer {
 public:
  // Takes over `fd` and closes it in the destructor. TCP keeps no message borders, so an echo may
  // come back in pieces; the callers count bytes.
  explicit EchoPeer(int fd) : fd_(fd), thread_([this] {
    char buf[4096];
    for (;;) {
      ssize_t k = recv(fd_, buf, sizeof(buf), 0);
      if (k <= 0 || !RawSendAll(fd_, buf, static_cast<size_t>(k))) break;
    }
  }) {}
  ~EchoPeer() {
    // The shutdown makes a blocked recv return, so the join can finish. Closing comes last, or the
    // thread could use a descriptor number already given to something else.
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }

 private:
  // Must stay declared before thread_: members are initialised in this order, and the thread reads
  // fd_ as soon as it starts.
  int fd_;
  std::thread thread_;
};

void ReportPercentiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  // With 1,000 samples p50 is element 500 and p99 element 990 of the sorted list; a single sample
  // serves as both.
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_RawEchoRoundTrip(benchmark::State& state) {
  Listener listener;
  const int fd = RawConnect(listener.port());
  EchoPeer echo(listener.Accept());
  char msg[kEchoSize] = {};
  std::vector<double> us;
  us.reserve(200000);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    RawSendAll(fd, msg, sizeof(msg));
    // The whole echo is read before the next send, so only one message is under way at a time.
    RawDrain(fd, sizeof(msg));
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  ReportPercentiles(state, us);
  close(fd);
}
BENCHMARK(BM_RawEchoRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_WnetEchoRoundTrip(benchmark::State& state) {
  WNET_Init(TRUE, FALSE, 1000, 0, "");
  Listener listener;
  Waker waker;
  const uint32_t id = WNET_TCP_Connect(Loopback(), listener.port(), 3000, waker.notify(), 0);
  {
    // The inner block ends the echo thread after the connection is closed and before WNET_Release.
    EchoPeer echo(listener.Accept());
    char msg[kEchoSize] = {};
    std::vector<double> us;
    us.reserve(200000);
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      if (WNET_TCP_Send(id, msg, sizeof(msg)) != WNET_OK) state.SkipWithError("send failed");
      if (!WnetReceiveVolume(id, sizeof(msg), waker)) state.SkipWithError("no echo");
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    ReportPercentiles(state, us);
    WNET_TCP_Close(id);
  }
  WNET_Release();
}
BENCHMARK(BM_WnetEchoRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

double ProcessCpuSeconds() {
  timespec t;
  // This clock adds up all threads of the process, so the library's work threads are included.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Processor time of the whole process while 1,000 connections (16 work
// threads) wait for data; each iteration is one idle second.
void BM_IdleConnectionsCpu(benchmark::State& state) {
  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  // Each connection needs a descriptor, so the soft limit is raised where the hard limit allows
  // it.
  if (r.rlim_cur < 4096 && (r.rlim_max == RLIM_INFINITY || r.rlim_max >= 4096)) {
    r.rlim_cur = 4096;
    setrlimit(RLIMIT_NOFILE, &r);
  }
  WNET_Init(TRUE, FALSE, 1000, 0, "");
  // Nothing accepts these connections; they all stay in the listen queue, which must therefore
  // hold 1,000.
  Listener listener(1100);
  Waker waker;
  std::vector<uint32_t> ids;
  for (int i = 0; i < 1000; ++i) {
    const uint32_t id = WNET_TCP_Connect(Loopback(), listener.port(), 0, waker.notify(), 0);
    if (id == 0) break;
    ids.push_back(id);
  }
  if (ids.size() != 1000) state.SkipWithError("could not open 1,000 connections");
  // Lets the connecting settle, and the loop below empties the queues, so that start-up work stays
  // out of the idle figure.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (uint32_t id : ids) {
    while (WNET_EVENT* e = WNET_TCP_PopupMsg(id, 0)) WNET_TCP_FreeMsg(id, e);
  }
  double cpu = 0;
  for (auto _ : state) {
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    cpu += ProcessCpuSeconds() - before;
  }
  // An iteration is one second, so 0.06 s of processor time over three iterations reads as 2
  // percent of one core.
  state.counters["cpu_percent"] = 100.0 * cpu / static_cast<double>(state.iterations());
  for (uint32_t id : ids) WNET_TCP_Close(id);
  WNET_Release();
}
BENCHMARK(BM_IdleConnectionsCpu)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
