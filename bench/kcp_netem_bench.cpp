// A KCP session against a reliable TCP session on the same lossy link: a
// private network namespace whose loopback delays every packet by 20 ms
// each way and drops 1 %, 5 % or 20 % of them (netem, or the packet filter
// and a delay line where the kernel has no netem; needs root, skipped
// otherwise; the label names the link used). Both ends live in one process, so a message's one-way latency
// is read on one clock from the send time it carries.
//
// Per case: p50/p99/max latency of a paced stream (one 1000-byte message
// every 5 ms, 1500 messages) and the goodput of a bulk stream (as fast as
// the session takes them, 4 s); loss 0 is the baseline. The KCP type is 2
// (a type-0 client connects over TCP only). Plus the memory of idle
// sessions: resident size of N idle TCP session pairs against N idle KCP
// session pairs, and how many of them hold a KCP block.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vezororod/sessionmanager/connect/session_connector.h"
#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/tests/lossy_link.h"
#include "vezororod/sessionmanager/tests/session_harness.h"

namespace {

using sessiontest::EventSink;
using sessiontest::ManagerHarness;

const uint32_t kLoopback = htonl(INADDR_LOOPBACK);
constexpr uint16_t kApp = 90;
constexpr uint32_t kMessageSize = 1000;

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Pair {
  uint16_t client = 0;
  uint16_t server = 0;
};

// Opens `count` client sessions over `transport` ("TCP" type 0, "KCP"
// type 2) to a listen of the same manager and waits for every accepted side.
bool OpenPairs(ManagerHarness& h, EventSink& sink, const std::string& transport, int count, std::vector<Pair>* out,
               std::string* error) {
  const bool tcp = transport == "TCP";
  const uint16_t port = sessiontest::FreeLoopbackPort(tcp ? SOCK_STREAM : SOCK_DGRAM);
  if ((tcp ? h.manager().AddTcpListen2(kLoopback, port, TRUE) : h.manager().AddUdpListen2(kLoopback, port, TRUE)) ==
      0) {
    *error = "no listen";
    return false;
  }
  const std::string link = transport + ":127.0.0.1:" + std::to_string(port) + ";";
  const size_t accepted_before = sink.Ids(SESSION_EVENT_ACCEPTED).size();
  for (int i = 0; i < count; ++i) {
    Pair pair;
    pair.client = h.manager().CreateSession3(link.c_str(), tcp ? 0 : 2, kApp, h.sink.notify(), 0, FALSE);
    SESSION_EVENT* created = pair.client != 0 ? h.WaitEvent(pair.client, SESSION_EVENT_CREATED, 15000) : nullptr;
    if (created == nullptr) {
      *error = "session " + std::to_string(i) + " was not created";
      return false;
    }
    h.Free(created);
    out->push_back(pair);
  }
  // A UDP session is accepted with its first packet: say hello on each.
  const uint8_t hello = 0;
  for (const Pair& pair : *out) h.manager().Send(pair.client, &hello, 1);
  const int64_t end = NowUs() + 15000000;
  while (sink.Ids(SESSION_EVENT_ACCEPTED).size() < accepted_before + static_cast<size_t>(count) && NowUs() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const std::vector<uint16_t> accepted = sink.Ids(SESSION_EVENT_ACCEPTED);
  if (accepted.size() < accepted_before + static_cast<size_t>(count)) {
    *error = "only " + std::to_string(accepted.size() - accepted_before) + " sessions accepted";
    return false;
  }
  for (int i = 0; i < count; ++i) (*out)[i].server = accepted[accepted_before + i];
  // Take the hellos.
  for (const Pair& pair : *out) {
    std::vector<SESSION_EVENT*> events = h.Drain(pair.server);
    h.FreeAll(events);
  }
  return true;
}

struct StreamFigures {
  double p50_ms = 0;
  double p99_ms = 0;
  double max_ms = 0;
  double goodput_kbps = 0;  // kilobytes per second delivered
  uint32_t lost = 0;
};

// Sends `count` messages client to server, one every `gap_us` (0: as fast as
// the session takes them, `window` at most unread), for at most `limit_us`;
// collects one-way latencies from the time each message carries.
bool Stream(ManagerHarness& h, const Pair& pair, uint32_t count, int64_t gap_us, uint32_t window, int64_t limit_us,
            StreamFigures* figures, std::string* error) {
  std::vector<double> latencies;
  latencies.reserve(count);
  std::vector<uint8_t> msg(kMessageSize, 0x5a);
  uint32_t sent = 0;
  uint32_t received = 0;
  const int64_t start = NowUs();
  const int64_t end = start + limit_us;
  int64_t next_send = start;
  uint64_t bytes = 0;
  int64_t last_arrival = start;
  while (received < count && NowUs() < end) {
    int64_t now = NowUs();
    while (sent < count && sent - received < window && (gap_us == 0 || now >= next_send)) {
      SessionWriteU32(msg.data(), sent);
      const int64_t stamp = NowUs();
      std::memcpy(msg.data() + 4, &stamp, sizeof stamp);
      if (h.manager().Send(pair.client, msg.data(), kMessageSize) != S_OK) break;
      ++sent;
      next_send += gap_us;
      now = NowUs();
    }
    bool any = false;
    while (SESSION_EVENT* event = h.manager().GetEvent(pair.server)) {
      if (event->nEventType == SESSION_EVENT_CLOSED) {
        *error = "the server session closed after " + std::to_string(received) + " messages";
        h.Free(event);
        return false;
      }
      if (event->nEventType == SESSION_EVENT_DATA && event->nDataLen == kMessageSize) {
        int64_t stamp = 0;
        std::memcpy(&stamp, event->pData + 4, sizeof stamp);
        const int64_t arrival = NowUs();
        latencies.push_back(static_cast<double>(arrival - stamp) / 1000.0);
        bytes += event->nDataLen;
        last_arrival = arrival;
        ++received;
        any = true;
      }
      h.Free(event);
    }
    // Keep the client's queue empty (its events are not measured).
    while (SESSION_EVENT* event = h.manager().GetEvent(pair.client)) h.Free(event);
    if (!any) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  if (latencies.empty()) {
    *error = "nothing arrived";
    return false;
  }
  std::sort(latencies.begin(), latencies.end());
  figures->p50_ms = latencies[latencies.size() / 2];
  figures->p99_ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  figures->max_ms = latencies.back();
  figures->lost = count - received;
  const double seconds = static_cast<double>(last_arrival - start) / 1e6;
  figures->goodput_kbps = seconds > 0 ? static_cast<double>(bytes) / 1000.0 / seconds : 0;
  return true;
}

void RunLossyCase(benchmark::State& state, const char* transport) {
  const int loss = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const sessiontest::IsolatedResult result = sessiontest::RunOnLossyLink(20, loss, 120000, [&](std::string* text) {
          EventSink sink;
          ManagerHarness h(false);
          h.globals().SetConnectorFactory(&MakeSessionConnector);
          if (!h.Start()) {
            *text = "the manager did not start";
            return false;
          }
          if (h.manager().RegisterApplication(kApp, sink.notify(), 0) != S_OK) {
            *text = "register failed";
            return false;
          }
          std::vector<Pair> pairs;
          if (!OpenPairs(h, sink, transport, 1, &pairs, text)) return false;
          StreamFigures paced;
          StreamFigures bulk;
          const uint64_t sweeps_before = h.manager().GetKcpSweepCount();
          const int64_t paced_start = NowUs();
          if (!Stream(h, pairs[0], 1500, 5000, 100000, 40000000, &paced, text)) return false;
          const double sweeps_per_s = static_cast<double>(h.manager().GetKcpSweepCount() - sweeps_before) * 1e6 /
                                      static_cast<double>(NowUs() - paced_start);
          if (!Stream(h, pairs[0], 1000000, 0, 512, 4000000, &bulk, text)) return false;
          char line[256];
          std::snprintf(line, sizeof line, "%f %f %f %u %f %f", paced.p50_ms, paced.p99_ms, paced.max_ms, paced.lost,
                        bulk.goodput_kbps, sweeps_per_s);
          *text = line;
          h.manager().CloseSession(pairs[0].client);
          h.manager().CloseSession(pairs[0].server);
          return true;
        });
    if (result.kind == sessiontest::IsolatedResult::kSkipped) {
      state.SkipWithError(("skipped: " + result.text).c_str());
      return;
    }
    if (result.kind != sessiontest::IsolatedResult::kPassed) {
      state.SkipWithError(("failed: " + result.text).c_str());
      return;
    }
    std::istringstream in(result.text);
    double p50 = 0, p99 = 0, max = 0, goodput = 0, sweeps = 0;
    unsigned lost = 0;
    in >> p50 >> p99 >> max >> lost >> goodput >> sweeps;
    state.SetLabel(result.link);
    state.counters["flush_sweeps_per_s"] = sweeps;
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = p99;
    state.counters["max_ms"] = max;
    state.counters["paced_unarrived"] = lost;
    state.counters["goodput_KBps"] = goodput;
  }
}

void BM_KcpSessionOverLossyLink(benchmark::State& state) { RunLossyCase(state, "KCP"); }
void BM_TcpSessionOverLossyLink(benchmark::State& state) { RunLossyCase(state, "TCP"); }
BENCHMARK(BM_KcpSessionOverLossyLink)->Arg(0)->Arg(1)->Arg(5)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TcpSessionOverLossyLink)->Arg(0)->Arg(1)->Arg(5)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

long RssKb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
    std::string rest;
    std::getline(status, rest);
  }
  return 0;
}

// Resident growth per idle session pair (client and accepted side, both in
// this process), TCP sessions against KCP sessions.
void BM_IdleSessionMemory(benchmark::State& state) {
  const bool kcp = state.range(0) != 0;
  const int count = static_cast<int>(state.range(1));
  for (auto _ : state) {
    EventSink sink;
    ManagerHarness h(false);
    h.globals().SetConnectorFactory(&MakeSessionConnector);
    if (!h.Start() || h.manager().RegisterApplication(kApp, sink.notify(), 0) != S_OK) {
      state.SkipWithError("the manager did not start");
      return;
    }
    // One pair first, so pools and threads that every session shares are
    // already in place.
    std::vector<Pair> warm;
    std::string error;
    if (!OpenPairs(h, sink, kcp ? "KCP" : "TCP", 1, &warm, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    const long before = RssKb();
    std::vector<Pair> pairs;
    if (!OpenPairs(h, sink, kcp ? "KCP" : "TCP", count, &pairs, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long after = RssKb();
    state.counters["rss_kb_per_pair"] = static_cast<double>(after - before) / count;
    state.counters["pairs"] = count;
    int with_kcp = 0;
    for (const Pair& p : pairs) {
      CWSession* c = h.manager().GetSessionObject(p.client);
      CWSession* s = h.manager().GetSessionObject(p.server);
      with_kcp += (c != nullptr && c->HasKcp()) + (s != nullptr && s->HasKcp());
    }
    state.counters["sessions_with_kcp"] = with_kcp;
    state.counters["session_object_bytes"] = sizeof(CWSession);
    for (const Pair& p : pairs) {
      h.manager().CloseSession(p.client);
      h.manager().CloseSession(p.server);
    }
  }
}
BENCHMARK(BM_IdleSessionMemory)
    ->Args({0, 200})
    ->Args({1, 200})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
