// Echo through the session layer on loopback, against a raw TCP echo in the
// same run. The framework runs once in this process; its session manager
// both accepts (an in-process echo server that sends every message back on
// its session) and connects (type-0 TCP sessions, one per security type).
//
// BM_SessionEcho / BM_RawTcpEcho: one iteration sends a window of 16
// messages and takes all 16 echoes back; items and bytes count the messages
// and payload bytes of one direction. BM_SessionRtt / BM_RawTcpRtt: one
// message at a time; p50_us and p99_us are round-trip percentiles.
// BM_IdleSessionMemory: resident memory per idle session pair (the client
// session and the accepted one, both in this process).
//
// Fair baselines (bench/handoff_emulation.h): BM_RawTcpPerMessage* writes
// each message with its own send() on both ends, as the session layer must;
// BM_Emulated* runs the layer's threading model (socket thread, working
// thread, owner, both ways) with the base library's queues and nothing of
// the session layer, the floor this design can reach here: with threads of
// its own per end (the floor for two processes) and, BM_EmulatedShared*,
// with one socket thread and one working thread for both ends (the floor
// for the session echo in one process). BM_Emulated*Acked*: the same with
// the acknowledgements a type-0 TCP session must send (every third message
// received, before it is queued), to show what that rule costs.
// BM_RemoteSession*: the same session echo against zorvex_session_echo in
// another process.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "baselib/wstring_convert.h"
#include "bench/handoff_emulation.h"
#include "bench/notify_waiter.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace {

constexpr int kWindow = 16;
constexpr HRESULT kTryLater = static_cast<HRESULT>(0x8000000Au);
constexpr uint16_t kFirstApp = 100;

// The framework, the in-process echo server and one client session per
// security type, made on first use and kept for the whole run.
class EchoWorld {
 public:
  static EchoWorld& Get() {
    static EchoWorld* world = new EchoWorld();
    return *world;
  }

  ISessionManager2* sessions() { return sessions_; }
  bool ok() const { return sessions_ != nullptr && port_ != 0; }
  uint16_t port() const { return port_; }

  // A connected type-0 TCP client session to the echo server, 0 on failure.
  uint16_t Connect(uint8_t security) { return ConnectTo(port_, static_cast<uint16_t>(kFirstApp + security)); }
  uint16_t ConnectTo(uint16_t port, uint16_t app) {
    const std::string link = "TCP:127.0.0.1:" + std::to_string(port) + ";";
    const auto begin = std::chrono::steady_clock::now();
    const uint16_t id = sessions_->CreateSession3(link.c_str(), 0, app, client_.notify(), 0, FALSE);
    if (id == 0) {
      std::fprintf(stderr, "echo bench: session not created\n");
      return 0;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      while (SESSION_EVENT* event = sessions_->GetEvent(id)) {
        const uint32_t type = event->nEventType;
        sessions_->FreeEvent(id, event);
        if (type == SESSION_EVENT_CREATED) return id;
        if (type == SESSION_EVENT_CREATE_FAILED) {
          std::fprintf(stderr, "echo bench: session %u failed to connect after %lld ms\n", id,
                       static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - begin)
                                                  .count()));
          return 0;
        }
      }
      client_.Take();
    }
    return 0;
  }
  uint16_t Client(uint8_t security) {
    if (clients_[security] == 0) clients_[security] = Connect(security);
    return clients_[security];
  }
  // A session to zorvex_session_echo in another process (started on first
  // use, application kFirstApp, no payload security), 0 on failure.
  uint16_t RemoteClient() {
    if (remote_client_ == 0 && !remote_tried_) {
      remote_tried_ = true;
      const uint16_t port = StartRemoteServer();
      if (port != 0) remote_client_ = ConnectTo(port, kFirstApp);
    }
    return remote_client_;
  }
  // Sends `count` messages of `size` bytes on the client session and takes
  // their `count` echoes (each freed). A send refused for want of room is
  // tried again when the session says it has room (4103) or an echo came;
  // no spinning on Send. False on a failed send or a 10 s stall.
  bool Exchange(uint16_t id, const uint8_t* data, uint32_t size, int count, uint64_t* bytes) {
    int sent = 0;
    int received = 0;
    bool room = true;
    auto last = std::chrono::steady_clock::now();
    while (received < count) {
      while (room && sent < count) {
        const HRESULT hr = sessions_->Send(id, data, size);
        if (hr == kTryLater) {
          room = false;
        } else if (hr != S_OK) {
          return false;
        } else {
          ++sent;
        }
      }
      bool got = false;
      while (SESSION_EVENT* event = sessions_->GetEvent(id)) {
        if (event->nEventType == SESSION_EVENT_DATA) {
          *bytes += event->nDataLen;
          ++received;
          room = true;
          got = true;
        } else if (event->nEventType == SESSION_EVENT_SEND_RESUMED) {
          room = true;
          got = true;
        }
        sessions_->FreeEvent(id, event);
      }
      if (got) {
        last = std::chrono::steady_clock::now();
      } else if (received < count) {
        if (std::chrono::steady_clock::now() - last > std::chrono::seconds(10)) return false;
        client_.Take();
        // Nothing for a while: look for room again in any case.
        room = true;
      }
    }
    return true;
  }
  size_t AcceptedCount() { return accepted_.load(); }
  // Ends the echo thread and the framework (end of the run).
  void Shutdown() {
    if (!echo_.joinable()) return;
    stop_.store(true);
    server_.Wake();
    echo_.join();
    for (uint16_t id : clients_) {
      if (id != 0) sessions_->CloseSession(id);
    }
    if (remote_client_ != 0) sessions_->CloseSession(remote_client_);
    if (remote_pid_ > 0) {
      kill(remote_pid_, SIGTERM);
      waitpid(remote_pid_, nullptr, 0);
    }
    std::error_code ignored;
    if (!remote_dir_.empty()) std::filesystem::remove_all(remote_dir_, ignored);
    sessions_->Release();
    factory_->Release();
    FWReleaseFrameWork();
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

 private:
  EchoWorld() {
    char folder_text[] = "/tmp/zorvex_echo_benchXXXXXX";
    if (mkdtemp(folder_text) == nullptr) return;
    folder_ = folder_text;
    std::vector<wchar_t> folder(std::strlen(folder_text) + 1, L'\0');
    WBASELIB::ConvertUtf8ToUnicode(folder_text, folder.data(), static_cast<int>(folder.size()));
    if (FWInitFrameWorkFromPath(FALSE, nullptr, folder.data(), &factory_) < 0 ||
        factory_->QueryInterface(IID_ISessionManager2, reinterpret_cast<void**>(&sessions_)) < 0) {
      sessions_ = nullptr;
      return;
    }
    for (uint8_t security = 0; security < 3; ++security) {
      sessions_->RegisterApplication(static_cast<uint16_t>(kFirstApp + security), server_.notify(), security);
    }
    const uint16_t port = sessiontest::FreeLoopbackPort(SOCK_STREAM);
    if (sessions_->AddTcpListen2(htonl(INADDR_LOOPBACK), port, TRUE) != 0) port_ = port;
    echo_ = std::thread([this] { EchoLoop(); });
  }

  // Starts the echo server program on a free port; the port, 0 on failure.
  uint16_t StartRemoteServer() {
    char dir[] = "/tmp/zorvex_echo_bench_remoteXXXXXX";
    if (mkdtemp(dir) == nullptr) return 0;
    remote_dir_ = dir;
    const uint16_t port = sessiontest::FreeLoopbackPort(SOCK_STREAM);
    const std::string port_text = std::to_string(port);
    const std::string app_text = std::to_string(kFirstApp);
    int out[2];
    if (pipe(out) != 0) return 0;
    remote_pid_ = fork();
    if (remote_pid_ < 0) return 0;
    if (remote_pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      setenv("ZORVEX_DATA_DIR", dir, 1);
      execl(ZORVEX_ECHO_SERVER, ZORVEX_ECHO_SERVER, "--tcp", port_text.c_str(), "--app", app_text.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (seen.find("listening:") == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
    }
    // The server's later lines go nowhere; it must not block on a full pipe.
    std::thread([fd = out[0]] {
      char buf[512];
      while (read(fd, buf, sizeof buf) > 0) {
      }
      close(fd);
    }).detach();
    if (seen.find("listening:") == std::string::npos) {
      std::fprintf(stderr, "echo bench: %s did not start\n", ZORVEX_ECHO_SERVER);
      return 0;
    }
    return port;
  }

  // The echo server: every message back on the session it came on, straight
  // from its event while the session has room. Echoes the session refused
  // wait in order and go when it says it has room again (4103).
  void EchoLoop() {
    std::map<uint16_t, std::deque<std::vector<uint8_t>>> held;
    auto flush = [this](uint16_t id, std::deque<std::vector<uint8_t>>& queue) {
      while (!queue.empty()) {
        const HRESULT hr = sessions_->Send(id, queue.front().data(), static_cast<uint32_t>(queue.front().size()));
        if (hr == kTryLater) return false;
        queue.pop_front();
      }
      return true;
    };
    while (!stop_.load()) {
      std::set<uint16_t> ready = server_.Take();
      for (auto& [id, queue] : held) {
        if (!queue.empty()) ready.insert(id);
      }
      for (uint16_t id : ready) {
        std::deque<std::vector<uint8_t>>& queue = held[id];
        bool room = flush(id, queue);
        while (SESSION_EVENT* event = sessions_->GetEvent(id)) {
          if (event->nEventType == SESSION_EVENT_DATA) {
            HRESULT hr = kTryLater;
            if (room && queue.empty()) hr = sessions_->Send(id, event->pData, event->nDataLen);
            if (hr == kTryLater) {
              room = false;
              queue.emplace_back(event->pData, event->pData + event->nDataLen);
            }
          } else if (event->nEventType == SESSION_EVENT_SEND_RESUMED) {
            room = flush(id, queue);
          } else if (event->nEventType == SESSION_EVENT_ACCEPTED) {
            accepted_.fetch_add(1);
          }
          sessions_->FreeEvent(id, event);
        }
      }
    }
  }

  IComponentFactory* factory_ = nullptr;
  ISessionManager2* sessions_ = nullptr;
  uint16_t port_ = 0;
  benchsupport::NotifyWaiter server_{std::chrono::milliseconds(100)};
  benchsupport::NotifyWaiter client_{std::chrono::milliseconds(100)};
  uint16_t clients_[3] = {};
  uint16_t remote_client_ = 0;
  bool remote_tried_ = false;
  pid_t remote_pid_ = -1;
  std::string remote_dir_;
  std::string folder_;
  std::atomic<size_t> accepted_{0};
  std::atomic<bool> stop_{false};
  std::thread echo_;
};

// A plain TCP echo on loopback: a thread writes back whatever it reads.
class RawEcho {
 public:
  static RawEcho& Get() {
    static RawEcho* echo = new RawEcho();
    return *echo;
  }
  int client() const { return client_; }

 private:
  RawEcho() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    listen(listener, 1);
    client_ = socket(AF_INET, SOCK_STREAM, 0);
    connect(client_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    const int server = accept(listener, nullptr, nullptr);
    close(listener);
    const int on = 1;
    setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    thread_ = std::thread([server] {
      std::vector<uint8_t> buf(256 * 1024);
      for (;;) {
        const ssize_t n = recv(server, buf.data(), buf.size(), 0);
        if (n <= 0) return;
        for (ssize_t done = 0; done < n;) {
          const ssize_t sent = send(server, buf.data() + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
          if (sent <= 0) return;
          done += sent;
        }
      }
    });
    thread_.detach();
  }
  int client_ = -1;
  std::thread thread_;
};

bool SendAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool RecvAll(int fd, uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t n = recv(fd, data, length, 0);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void Percentiles(benchmark::State& state, std::vector<double>& rtt_us) {
  if (rtt_us.empty()) return;
  std::sort(rtt_us.begin(), rtt_us.end());
  state.counters["p50_us"] = rtt_us[rtt_us.size() / 2];
  state.counters["p99_us"] = rtt_us[std::min(rtt_us.size() - 1, rtt_us.size() * 99 / 100)];
}

void BM_SessionEcho(benchmark::State& state) {
  const auto size = static_cast<uint32_t>(state.range(0));
  const auto security = static_cast<uint8_t>(state.range(1));
  EchoWorld& world = EchoWorld::Get();
  const uint16_t id = world.ok() ? world.Client(security) : 0;
  if (id == 0) {
    state.SkipWithError("no session to the echo server");
    return;
  }
  std::vector<uint8_t> msg(size, 0x5A);
  uint64_t bytes = 0;
  for (auto _ : state) {
    if (!world.Exchange(id, msg.data(), size, kWindow, &bytes)) {
      state.SkipWithError("echoes stalled");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kWindow);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_RawTcpEcho(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  const int fd = RawEcho::Get().client();
  std::vector<uint8_t> out(size * kWindow, 0x5A);
  std::vector<uint8_t> in(out.size());
  for (auto _ : state) {
    if (!SendAll(fd, out.data(), out.size()) || !RecvAll(fd, in.data(), in.size())) {
      state.SkipWithError("raw echo failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kWindow);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

void BM_SessionRtt(benchmark::State& state) {
  const auto size = static_cast<uint32_t>(state.range(0));
  const auto security = static_cast<uint8_t>(state.range(1));
  EchoWorld& world = EchoWorld::Get();
  const uint16_t id = world.ok() ? world.Client(security) : 0;
  if (id == 0) {
    state.SkipWithError("no session to the echo server");
    return;
  }
  std::vector<uint8_t> msg(size, 0x33);
  std::vector<double> rtt_us;
  uint64_t bytes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!world.Exchange(id, msg.data(), size, 1, &bytes)) {
      state.SkipWithError("echo stalled");
      return;
    }
    rtt_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  Percentiles(state, rtt_us);
}

void BM_RawTcpRtt(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  const int fd = RawEcho::Get().client();
  std::vector<uint8_t> out(size, 0x33);
  std::vector<uint8_t> in(size);
  std::vector<double> rtt_us;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!SendAll(fd, out.data(), size) || !RecvAll(fd, in.data(), size)) {
      state.SkipWithError("raw echo failed");
      return;
    }
    rtt_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  Percentiles(state, rtt_us);
}

// Session echo over a session from `pick` (window of 16, or one at a time).
template <class Pick>
void SessionWindow(benchmark::State& state, Pick pick, int window) {
  const auto size = static_cast<uint32_t>(state.range(0));
  EchoWorld& world = EchoWorld::Get();
  const uint16_t id = world.ok() ? pick(world) : 0;
  if (id == 0) {
    state.SkipWithError("no session to the echo server");
    return;
  }
  std::vector<uint8_t> msg(size, 0x5A);
  std::vector<double> rtt_us;
  uint64_t bytes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!world.Exchange(id, msg.data(), size, window, &bytes)) {
      state.SkipWithError("echoes stalled");
      return;
    }
    if (window == 1) {
      rtt_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  state.SetItemsProcessed(state.iterations() * window);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  Percentiles(state, rtt_us);
}

void BM_RemoteSessionEcho(benchmark::State& state) {
  SessionWindow(state, [](EchoWorld& w) { return w.RemoteClient(); }, kWindow);
}
void BM_RemoteSessionRtt(benchmark::State& state) {
  SessionWindow(state, [](EchoWorld& w) { return w.RemoteClient(); }, 1);
}

// A baseline with Send(data, size) and Receive(count) over a window.
template <class Link>
void LinkWindow(benchmark::State& state, Link& link, int window) {
  const auto size = static_cast<uint32_t>(state.range(0));
  if (!link.ok()) {
    state.SkipWithError("no loopback connection");
    return;
  }
  std::vector<uint8_t> msg(size, 0x5A);
  std::vector<double> rtt_us;
  uint64_t bytes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < window; ++i) {
      if (!link.Send(msg.data(), size)) {
        state.SkipWithError("send failed");
        return;
      }
    }
    if (!link.Receive(window, size, &bytes)) {
      state.SkipWithError("echoes stalled");
      return;
    }
    if (window == 1) {
      rtt_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  state.SetItemsProcessed(state.iterations() * window);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  Percentiles(state, rtt_us);
}

template <bool kShared, bool kAcked = false>
struct EmulatedAdapter {
  benchsupport::EmulatedLink& link = benchsupport::EmulatedLink::Get(kShared, kAcked);
  bool ok() const { return link.ok(); }
  bool Send(const uint8_t* data, uint32_t size) { return link.Send(data, size); }
  bool Receive(int count, uint32_t, uint64_t* bytes) { return link.Receive(count, bytes); }
};
struct PerMessageAdapter {
  benchsupport::PerMessageEcho& echo = benchsupport::PerMessageEcho::Get();
  bool ok() const { return echo.ok(); }
  bool Send(const uint8_t* data, uint32_t size) { return echo.Send(data, size); }
  bool Receive(int count, uint32_t size, uint64_t* bytes) {
    *bytes += static_cast<uint64_t>(count) * size;
    return echo.Receive(count, size);
  }
};

void BM_EmulatedEcho(benchmark::State& state) {
  EmulatedAdapter<false> link;
  LinkWindow(state, link, kWindow);
}
void BM_EmulatedRtt(benchmark::State& state) {
  EmulatedAdapter<false> link;
  LinkWindow(state, link, 1);
}
void BM_EmulatedSharedEcho(benchmark::State& state) {
  EmulatedAdapter<true> link;
  LinkWindow(state, link, kWindow);
}
void BM_EmulatedSharedRtt(benchmark::State& state) {
  EmulatedAdapter<true> link;
  LinkWindow(state, link, 1);
}
void BM_EmulatedAckedEcho(benchmark::State& state) {
  EmulatedAdapter<false, true> link;
  LinkWindow(state, link, kWindow);
}
void BM_EmulatedAckedRtt(benchmark::State& state) {
  EmulatedAdapter<false, true> link;
  LinkWindow(state, link, 1);
}
void BM_EmulatedSharedAckedEcho(benchmark::State& state) {
  EmulatedAdapter<true, true> link;
  LinkWindow(state, link, kWindow);
}
void BM_EmulatedSharedAckedRtt(benchmark::State& state) {
  EmulatedAdapter<true, true> link;
  LinkWindow(state, link, 1);
}
void BM_RawTcpPerMessageEcho(benchmark::State& state) {
  PerMessageAdapter link;
  LinkWindow(state, link, kWindow);
}
void BM_RawTcpPerMessageRtt(benchmark::State& state) {
  PerMessageAdapter link;
  LinkWindow(state, link, 1);
}

long ResidentKiB() {
  FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  long pages = 0;
  long resident = 0;
  if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(file);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_IdleSessionMemory(benchmark::State& state) {
  // Each pair holds two descriptors: stay well below the usual limit of 1024.
  constexpr int kPairs = 400;
  EchoWorld& world = EchoWorld::Get();
  if (!world.ok()) {
    state.SkipWithError("no echo server");
    return;
  }
  for (auto _ : state) {
    const size_t accepted_before = world.AcceptedCount();
    const long before = ResidentKiB();
    std::vector<uint16_t> ids;
    for (int i = 0; i < kPairs; ++i) {
      const uint16_t id = world.Connect(0);
      if (id != 0) ids.push_back(id);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (world.AcceptedCount() - accepted_before < ids.size() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const long after = ResidentKiB();
    state.counters["pairs"] = static_cast<double>(ids.size());
    state.counters["KiB_per_pair"] = ids.empty() ? 0.0 : static_cast<double>(after - before) / ids.size();
    for (uint16_t id : ids) world.sessions()->CloseSession(id);
  }
}

const int64_t kSizes[] = {100, 1024, 16 * 1024, 60 * 1024};

void EchoArgs(benchmark::internal::Benchmark* b) {
  for (int64_t size : kSizes) {
    for (int64_t security = 0; security < 3; ++security) b->Args({size, security});
  }
}

void RawArgs(benchmark::internal::Benchmark* b) {
  for (int64_t size : kSizes) b->Arg(size);
}

BENCHMARK(BM_SessionEcho)->Apply(EchoArgs)->ArgNames({"size", "security"})->UseRealTime();
BENCHMARK(BM_RawTcpEcho)->Apply(RawArgs)->ArgNames({"size"})->UseRealTime();
BENCHMARK(BM_RawTcpPerMessageEcho)->Apply(RawArgs)->ArgNames({"size"})->UseRealTime();
BENCHMARK(BM_EmulatedEcho)->Apply(RawArgs)->ArgNames({"size"})->UseRealTime();
BENCHMARK(BM_EmulatedSharedEcho)->Apply(RawArgs)->ArgNames({"size"})->UseRealTime();
BENCHMARK(BM_EmulatedAckedEcho)->Apply(RawArgs)->ArgNames({"size"})->UseRealTime();
BENCHMARK(BM_EmulatedSharedAckedEcho)->Apply(RawArgs)->ArgNames({"size"})->UseRealTime();
BENCHMARK(BM_RemoteSessionEcho)->Apply(RawArgs)->ArgNames({"size"})->UseRealTime();
BENCHMARK(BM_SessionRtt)
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({100, 2})
    ->Args({1024, 0})
    ->Args({16 * 1024, 0})
    ->Args({60 * 1024, 0})
    ->ArgNames({"size", "security"})
    ->UseRealTime();
BENCHMARK(BM_RawTcpRtt)->Arg(100)->ArgNames({"size"})->UseRealTime();
BENCHMARK(BM_RawTcpPerMessageRtt)->Apply(RawArgs)->ArgNames({"size"})->UseRealTime();
BENCHMARK(BM_EmulatedRtt)->Apply(RawArgs)->ArgNames({"size"})->UseRealTime();
BENCHMARK(BM_EmulatedSharedRtt)->Apply(RawArgs)->ArgNames({"size"})->UseRealTime();
BENCHMARK(BM_EmulatedAckedRtt)->Apply(RawArgs)->ArgNames({"size"})->UseRealTime();
BENCHMARK(BM_EmulatedSharedAckedRtt)->Apply(RawArgs)->ArgNames({"size"})->UseRealTime();
BENCHMARK(BM_RemoteSessionRtt)->Apply(RawArgs)->ArgNames({"size"})->UseRealTime();
BENCHMARK(BM_IdleSessionMemory)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  EchoWorld::Get().Shutdown();
  return 0;
}
