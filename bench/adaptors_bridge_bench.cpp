// The adaptors' bridge from component threads to the main thread.
//
// Notice: a worker reports 1000 transfer events through the file
// adaptor's notify function (token look-up, a value posted, the receiver's
// liveness checked and its action run on the main thread), against the
// bare main-run-loop post of a task that runs the same action; then the
// main thread delivers them. Counters: ns per event, adaptor / bare.
//
// Jitter: a 16 ms user-interface timer on the main thread, alone and while
// 64 streams each report 50 times a second (file transfer events, and a
// desktop viewer's size report for every fourth stream) from four worker
// threads. Counters: the timer's lateness p50/p99/max in ms, and the most
// tasks ever queued on the loop (a queue that grows would show here).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/adaptors/files/file_manager_adaptor.h"
#include "app/adaptors/share/vnc_share_room.h"
#include "app/adaptors/share/vnc_view_mp_adaptor.h"
#include "platform/main_run_loop.h"

namespace {

using Clock = std::chrono::steady_clock;
using zvadaptors::FileManagerAdaptor;

// A file component that only hands out transfer ids and keeps the records.
class TokenFiles : public IFileManager {
 public:
  HRESULT QueryInterface(const _GUID&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT Initialize(ISessionManager2*, const char*, const char*) override { return 0; }
  HRESULT Login(uint16_t, const char*, const char*, uint32_t, uint32_t, int32_t, const char*, const wchar_t*,
                const char*, const char*, IFileListNotify*) override {
    return 0;
  }
  HRESULT Logout() override { return 0; }
  uint32_t StartRecvFile(_GUID*, uint32_t, uint16_t, const char*, const wchar_t*, const wchar_t*, int8_t,
                         WBASE_NOTIFY* notify) override {
    notifies.push_back(*notify);
    return static_cast<uint32_t>(notifies.size());
  }
  std::vector<WBASE_NOTIFY> notifies;
};

// A room whose viewer is a plain object: the benchmark calls the notify.
class NoViewer : public IVncViewMP {
 public:
  HRESULT QueryInterface(const _GUID&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT Initialize(ISessionManager2*, WBASE_NOTIFY*) override { return 0; }
  HRESULT StartView(const _GUID*, uint32_t, uint32_t, uint32_t, uint16_t, const char*,
                    const VNCViewConfig_S*) override {
    return 0;
  }
  HRESULT GetConfig(VNCViewConfig_S*) override { return 0; }
  HRESULT SetConfig(const VNCViewConfig_S*) override { return 0; }
  HRESULT StopView() override { return 0; }
};

class BenchRoom : public zvadaptors::VncShareRoom {
 public:
  IVncHostMP* StartVncHost(const VNCHostConfig&) override { return nullptr; }
  void StopVncHost() override {}
  IVncViewMP* StartVncViewEx(uint32_t, const VNCViewConfig_S&, const WBASE_NOTIFY& n) override {
    notify = n;
    return &viewer;
  }
  void StopVncView() override {}
  IVncHostMP* CurrentVncHost() override { return nullptr; }
  IVncViewMP* CurrentVncView() override { return &viewer; }
  NoViewer viewer;
  WBASE_NOTIFY notify{};
};

class Sizes : public zvadaptors::VNCViewDelegate {
 public:
  void onVNCCallBack(zvadaptors::ZVSize) override { ++count; }
  uint64_t count = 0;
};

constexpr int kBurst = 1000;

void BM_TransferNotice(benchmark::State& state) {
  const bool adaptor_path = state.range(0) == 1;
  platform::MainRunLoop loop;
  TokenFiles files;
  FileManagerAdaptor adaptor([&] { return &files; }, loop.GetHandle());
  auto owner = std::make_shared<int>(0);
  uint64_t delivered = 0;
  zvadaptors::FileNotifyAction action = [&](const zvadaptors::FileNotifyValues& v) { delivered += v[1] != 0; };
  const uint32_t id = adaptor.StartRecvFile("1,2,3,4,5,6,7,8,9,a,b", 1, 1, "a", "/x", nullptr, 0, owner, action);
  const WBASE_NOTIFY notify = files.notifies.at(id - 1);
  platform::MainRunLoop::Handle handle = loop.GetHandle();
  double total_ns = 0;
  for (auto _ : state) {
    const auto begin = Clock::now();
    std::thread worker([&] {
      for (int i = 0; i < kBurst; ++i) {
        if (adaptor_path) {
          notify.pCallback(notify.nMsgId, 4101, (1 << 16) | id, 0, notify.nUserData);
        } else {
          const zvadaptors::FileNotifyValues values = {200, 4101, (1u << 16) | id, 0};
          handle.Post([&action, values] { action(values); });
        }
      }
    });
    worker.join();
    while (loop.RunOnce() != 0) {
    }
    total_ns += std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
  }
  state.counters["ns_per_event"] = total_ns / (static_cast<double>(state.iterations()) * kBurst);
  state.counters["delivered"] = static_cast<double>(delivered);
}
BENCHMARK(BM_TransferNotice)->Arg(0)->Arg(1)->ArgName("adaptor")->Unit(benchmark::kMicrosecond);

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void BM_UiTimerJitter(benchmark::State& state) {
  const bool loaded = state.range(0) == 1;
  constexpr int kStreams = 64;
  constexpr int kPerSecond = 50;
  constexpr int kWorkers = 4;
  constexpr auto kTimer = std::chrono::milliseconds(16);
  constexpr auto kRun = std::chrono::seconds(2);
  for (auto _ : state) {
    platform::MainRunLoop loop;
    TokenFiles files;
    FileManagerAdaptor adaptor([&] { return &files; }, loop.GetHandle());
    auto owner = std::make_shared<int>(0);
    uint64_t delivered = 0;
    std::vector<uint32_t> ids;
    for (int s = 0; s < kStreams; ++s)
      ids.push_back(adaptor.StartRecvFile("1,2,3,4,5,6,7,8,9,a,b", 1, 1, "a", "/x", nullptr, 0, owner,
                                          [&](const zvadaptors::FileNotifyValues&) { ++delivered; }));
    BenchRoom room;
    zvadaptors::VncViewMPAdaptor viewer(&room, loop.GetHandle());
    auto sizes = std::make_shared<Sizes>();
    zvadaptors::VNCViewConfigObj config;
    viewer.startView(1, &config, sizes);

    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    if (loaded) {
      for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
          // Each worker serves 16 streams, 50 reports a second each,
          // spread evenly over the second.
          const auto period = std::chrono::microseconds(1000000 / (kPerSecond * kStreams / kWorkers));
          auto next = Clock::now();
          uint64_t n = 0;
          while (!stop.load(std::memory_order_relaxed)) {
            const int stream = w * (kStreams / kWorkers) + static_cast<int>(n % (kStreams / kWorkers));
            const WBASE_NOTIFY& f = files.notifies[ids[stream] - 1];
            f.pCallback(f.nMsgId, 4101, (1 << 16) | ids[stream], 0, f.nUserData);
            if (stream % 4 == 0)
              room.notify.pCallback(room.notify.nMsgId, 0, (640 << 16) | 480, 5, room.notify.nUserData);
            ++n;
            next += period;
            std::this_thread::sleep_until(next);
          }
        });
      }
    }
    std::vector<double> late_ms;
    size_t most_queued = 0;
    const auto end = Clock::now() + kRun;
    auto due = Clock::now() + kTimer;
    while (Clock::now() < end) {
      // The loop's own wait until the timer is due, running what arrives.
      for (auto now = Clock::now(); now < due; now = Clock::now()) {
        most_queued = std::max(most_queued, loop.PendingCount());
        loop.RunOnce(std::chrono::duration_cast<std::chrono::milliseconds>(due - now));
      }
      late_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - due).count());
      due += kTimer;
    }
    stop.store(true);
    for (std::thread& t : workers) t.join();
    while (loop.RunOnce() != 0) {
    }
    viewer.stopView();
    state.counters["late_p50_ms"] = Percentile(late_ms, 0.50);
    state.counters["late_p99_ms"] = Percentile(late_ms, 0.99);
    state.counters["late_max_ms"] = Percentile(late_ms, 1.0);
    state.counters["most_queued"] = static_cast<double>(most_queued);
    state.counters["notices"] = static_cast<double>(delivered + sizes->count);
  }
}
BENCHMARK(BM_UiTimerJitter)->Arg(0)->Arg(1)->ArgName("loaded")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
