// Opening a session on loopback: CreateSession3 to event 4097 against a
// small in-process session server, with the server selector's cache cold
// (a fresh manager each time) and warm (one manager), next to a raw TCP
// connect plus one request/ack exchange. The warm open and the raw exchange
// also report p50_us and p99_us: on a shared machine the mean follows the
// scheduler's tail more than the code.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "bench/session_ack_server.h"
#include "vezororod/sessionmanager/connect/session_connector.h"
#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/tests/session_harness.h"

namespace {

using AckServer = benchsupport::SessionAckServer;

using Clock = std::chrono::steady_clock;

// Sorts the caller's samples in place and picks by index, without interpolation: 200 samples give
// us[100] as p50 and us[198] as p99. With no samples the counters are left out.
void Percentiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

double UsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Returns 0 both when CreateSession3 gives no id and when event 4097 does not arrive for it in
// time, so callers have a single failure value to test.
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
      // A new harness each time is what keeps the cache cold. Its scope closes while timing is
      // paused, so neither set-up nor teardown is counted, only OpenSession.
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
// The count is fixed because the untimed set-up dominates the real duration; a count chosen from
// the timed part alone could make the run very long.
BENCHMARK(BM_CreateSessionCold)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(30);

void BM_CreateSessionCached(benchmark::State& state) {
  AckServer server;
  const std::string link = "TCP:127.0.0.1:" + std::to_string(server.port()) + ";";
  sessiontest::ManagerHarness harness(false);
  harness.globals().SetConnectorFactory(&MakeSessionConnector);
  harness.Start();
  harness.manager().CloseSession(OpenSession(harness, link));  // fills the cache
  std::vector<double> us;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    uint16_t id = OpenSession(harness, link);
    // Taken before the check and the close, so the sample covers the same span as the timed part
    // of the iteration.
    us.push_back(UsSince(start));
    if (id == 0) state.SkipWithError("no session");
    state.PauseTiming();
    harness.manager().CloseSession(id);
    // Drops the recorded events while timing is paused, so that the next wait is for an event of
    // its own session.
    harness.sink.Reset();
    state.ResumeTiming();
  }
  Percentiles(state, us);
}
BENCHMARK(BM_CreateSessionCached)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);

void BM_RawTcpRequestAck(benchmark::State& state) {
  AckServer server;
  uint8_t request[13] = {0x00, 0x0D, 0x00, 0x00, 0x13, 0x30, 0x00, 0x14, 0x00, 0x01, 0x00, 0x01, 0x02};
  std::vector<double> us;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    // Each iteration uses a new socket, so its creation and closing are part of the figure along
    // with the connect and the exchange.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Turns off Nagle's algorithm, so a small write is not held back to be merged with later data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(server.port());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) state.SkipWithError("connect");
    (void)!write(fd, request, sizeof request);
    uint8_t ack[10];
    size_t got = 0;
    // TCP is a byte stream, so the 10 bytes may come in pieces, say 4 and then 6. End of stream or
    // an error leaves the loop instead of spinning.
    while (got < sizeof ack) {
      ssize_t n = read(fd, ack + got, sizeof ack - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    close(fd);
    us.push_back(UsSince(start));
  }
  Percentiles(state, us);
}
BENCHMARK(BM_RawTcpRequestAck)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
