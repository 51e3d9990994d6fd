// The QoS clients and their manager.
//
// Timer: the manager's 10 ms timer thread driving 100 receiving clients,
// against the same timer with no clients (the baseline): how regular its
// rounds are (deviation of each interval from 10 ms) and the share of one
// core its thread uses.
//
// Loop: a sender, an impaired link and a receiver on a simulated clock (the
// tests' loop), 60 s of 25 frame/s video or 50 sample/s audio at 5 % and
// 20 % random loss and 5 % loss in bursts of 3. Each run is measured with
// FEC and NACK on and against the same loop and seed with both off: residual
// sample loss of each, and the bandwidth added (all data-unit bytes over
// those of the bare run), split into repair frames and NACK resends.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/manager/avqos_manager.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/tests/qos_loop.h"
#include "baselib/wfile_helpers.h"

namespace {

using namespace avqos_transfer;

// The manager and the sending clients save "QosCfg.xml": into a temporary
// data folder, removed at exit.
struct TempData {
  std::string path;
  TempData() {
    char templ[] = "/tmp/avqos_bench_XXXXXX";
    if (mkdtemp(templ) != nullptr) {
      path = templ;
      setenv("ZORVEX_DATA_DIR", path.c_str(), 1);
    }
  }
  ~TempData() {
    if (!path.empty()) WBASELIB::WRemoveDirectoryEx(path.c_str());
  }
} g_temp_data;

struct RoundLog {
  std::mutex mutex;
  std::vector<int64_t> at_ns;
  int64_t cpu_first = -1, cpu_last = 0;
};

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void OnRound(void* context) {
  auto* log = static_cast<RoundLog*>(context);
  timespec cpu{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  const int64_t cpu_ns = cpu.tv_sec * 1000000000LL + cpu.tv_nsec;
  std::lock_guard<std::mutex> hold(log->mutex);
  log->at_ns.push_back(NowNs());
  if (log->cpu_first < 0) log->cpu_first = cpu_ns;
  log->cpu_last = cpu_ns;
}

// A receiving client that has seen a stream: its decoder is configured and
// holds NACK records, so each tick does the work of a live stream.
struct Sink : IAVQosMsgCallback, IAVQosSampleCallback {
  void OnQosData(const uint8_t*, uint32_t, const char*, const char*) override {}
  void OnDataUnit(int, const uint8_t*, uint32_t, const char*, const char*) override {}
  int OnAudioSample(const uint8_t*, uint32_t, const char*, const char*) override { return 0; }
  int OnVideoSample(const uint8_t*, uint32_t, const char*, const char*) override { return 0; }
};

void Feed(IAVQosClientR* client, int lose_every) {
  uint8_t unit[4 + 102] = {};
  for (uint16_t seq = 0; seq < 200; ++seq) {
    if (seq % lose_every == 3) continue;
    const uint16_t head = static_cast<uint16_t>(1 | 1 << 4 | 3 << 8 | 1 << 12);  // 1 frame, k 4, r 2
    unit[0] = head & 0xFF;
    unit[1] = head >> 8;
    unit[2] = seq & 0xFF;
    unit[3] = seq >> 8;
    const uint16_t fec = static_cast<uint16_t>((seq / 4) | ((seq % 4) << 11));
    unit[4] = fec & 0xFF;
    unit[5] = fec >> 8;
    client->WriteDataUnit(unit, sizeof unit);
  }
}

void BM_TimerRounds(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  for (auto _ : state) {
    RoundLog log;
    AVQosInit(nullptr, nullptr, 1);
    Sink sink;
    std::vector<IAVQosClientR*> list;
    for (int i = 0; i < clients; ++i) {
      IAVQosClientR* c = AVQosCreateClientR(i % 2 ? 1 : 2, "1", "2");
      c->SetCallback(&sink, &sink);
      Feed(c, 17);
      list.push_back(c);
    }
    CAVQosManager::SetRoundObserver(&OnRound, &log);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    CAVQosManager::SetRoundObserver(nullptr, nullptr);
    for (IAVQosClientR* c : list) AVQosDestroyClientR(c);
    AVQosRelease();

    std::lock_guard<std::mutex> hold(log.mutex);
    std::vector<double> dev;
    for (size_t i = 1; i < log.at_ns.size(); ++i) {
      dev.push_back(std::abs((log.at_ns[i] - log.at_ns[i - 1]) / 1e6 - 10.0));
    }
    std::sort(dev.begin(), dev.end());
    if (dev.empty()) continue;
    const double wall = (log.at_ns.back() - log.at_ns.front()) / 1e9;
    double mean = 0;
    for (double d : dev) mean += d;
    state.counters["rounds/s"] = (log.at_ns.size() - 1) / wall;
    state.counters["dev_mean_ms"] = mean / dev.size();
    state.counters["dev_p50_ms"] = dev[dev.size() / 2];
    state.counters["dev_p99_ms"] = dev[dev.size() * 99 / 100];
    state.counters["dev_max_ms"] = dev.back();
    state.counters["cpu%"] = 100.0 * (log.cpu_last - log.cpu_first) / 1e9 / wall;
  }
}
BENCHMARK(BM_TimerRounds)->Arg(0)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

struct LoopCase {
  const char* name;
  int media;
  double loss, burst;
};
const LoopCase kCases[] = {
    {"video 5%", 2, 0.05, 1}, {"video 20%", 2, 0.20, 1}, {"video 5% bursts of 3", 2, 0.05, 3},
    {"audio 5%", 1, 0.05, 1}, {"audio 20%", 1, 0.20, 1}, {"audio 5% bursts of 3", 1, 0.05, 3},
};

void BM_ImpairedLoop(benchmark::State& state) {
  const LoopCase& c = kCases[state.range(0)];
  state.SetLabel(c.name);
  for (auto _ : state) {
    avqostest::LoopParams p;
    p.media_type = c.media;
    p.interval_ms = c.media == 1 ? 20 : 40;
    p.sample_bytes = c.media == 1 ? 160 : 3000;
    p.duration_ms = 60000;
    p.forward.loss = c.loss;
    p.forward.mean_burst = c.burst;
    p.seed = 21;
    const auto prot = avqostest::RunQosLoop(p);
    p.fec = false;
    p.nack = false;
    const auto bare = avqostest::RunQosLoop(p);
    const double base = static_cast<double>(bare.unit_bytes);
    state.counters["residual%"] = 100.0 * prot.Residual();
    state.counters["bare_residual%"] = 100.0 * bare.Residual();
    state.counters["added_bw%"] = 100.0 * (prot.unit_bytes - base) / base;
    state.counters["repair%"] = 100.0 * prot.repair_bytes / base;
    state.counters["nack%"] = 100.0 * prot.resent_bytes / base;
    state.counters["unit_loss%"] = 100.0 * prot.units_lost / std::max<uint64_t>(1, prot.units_sent);
  }
}
BENCHMARK(BM_ImpairedLoop)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
