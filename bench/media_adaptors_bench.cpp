// The media adaptors' hops to the main thread.
//
// RenderCallback: the render-message callback with 64 adaptors registered,
// against a plain locked map look-up in the same run. "coalesced" is the
// callback while the adaptor's event already waits for the main thread
// (look-up and merge); "posting" drains the main loop after every round of
// 64, so each event is also posted and delivered. Counters: *_ns per call,
// ratio_coalesced = coalesced / map.
//
// MainBridge: a 16 ms timer on the main loop while 64 media streams send 50
// notices a second each through the speaker sink and 64 renders report 30
// events a second, against the same timer with no load. Counters: the
// timer's lateness p50/p99 in ms with and without load, and the main
// queue's largest length (it must not grow with time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/adaptors/media/audio_data_sinks.h"
#include "app/adaptors/media/video_render_manager_adaptor.h"
#include "platform/main_run_loop.h"

namespace {

using Clock = std::chrono::steady_clock;
using zvadaptors::VideoRenderManagerAdaptor;

// Keeps the notification records the adaptors hand to AddRender.
class NotifyKeeper : public IVideoRenderManager {
 public:
  HRESULT QueryInterface(const _GUID&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  HRESULT AddRender(void*, WBASE_NOTIFY* notify, uint32_t* id) override {
    notifies.push_back(*notify);
    *id = static_cast<uint32_t>(notifies.size());
    return S_OK;
  }
  std::vector<WBASE_NOTIFY> notifies;
};

struct Renders {
  explicit Renders(platform::MainRunLoop& loop, int count) {
    tile = std::make_shared<int>(0);
    for (int i = 0; i < count; ++i) {
      adaptors.push_back(VideoRenderManagerAdaptor::initWithLookup([this] { return &keeper; }, false, 0,
                                                                   loop.GetHandle()));
      uint32_t id = 0;
      auto counter = tile;
      adaptors.back()->addRender(nullptr, &id, tile, [counter](const zvadaptors::RenderMessageObj&) { ++*counter; });
    }
  }
  NotifyKeeper keeper;
  std::shared_ptr<int> tile;
  std::vector<std::unique_ptr<VideoRenderManagerAdaptor>> adaptors;
};

void BM_RenderCallback(benchmark::State& state) {
  platform::MainRunLoop loop;
  Renders renders(loop, 64);
  const std::vector<WBASE_NOTIFY>& n = renders.keeper.notifies;
  std::mutex map_lock;
  std::unordered_map<uint64_t, int> plain;
  for (const WBASE_NOTIFY& r : n) plain[r.nUserData] = 1;
  constexpr int kRound = 64;
  double map_ns = 0, coalesced_ns = 0, posting_ns = 0;
  int64_t rounds = 0;
  volatile int sink = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kRound; ++i) {
      std::lock_guard<std::mutex> hold(map_lock);
      auto it = plain.find(n[static_cast<size_t>(i)].nUserData);
      sink = sink + (it != plain.end() ? it->second : 0);
    }
    auto t1 = Clock::now();
    for (int i = 0; i < kRound; ++i) {
      const WBASE_NOTIFY& r = n[static_cast<size_t>(i)];
      r.pCallback(200, 4097, 1, 0, r.nUserData);
    }
    auto t2 = Clock::now();
    for (int i = 0; i < kRound; ++i) {
      const WBASE_NOTIFY& r = n[static_cast<size_t>(i)];
      r.pCallback(200, 4097, 1, 0, r.nUserData);
    }
    auto t3 = Clock::now();
    loop.RunOnce();  // deliver, so the next round posts again
    map_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    posting_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
    coalesced_ns += std::chrono::duration<double, std::nano>(t3 - t2).count();
    ++rounds;
  }
  const double calls = static_cast<double>(rounds) * kRound;
  state.counters["map_ns"] = map_ns / calls;
  state.counters["coalesced_ns"] = coalesced_ns / calls;
  state.counters["posting_ns"] = posting_ns / calls;
  state.counters["ratio_coalesced"] = coalesced_ns / map_ns;
  loop.RunOnce();
}
BENCHMARK(BM_RenderCallback)->Unit(benchmark::kMicrosecond);

class Counting : public zvadaptors::IMediaDataSinkAdaptor {
 public:
  explicit Counting(zvadaptors::SpeakerAudioDataCallBack* bridge) : bridge_(bridge) {}
  int64_t OnMediaData(uint8_t, uint8_t, const uint8_t*, uint64_t, uint64_t, uint64_t, uint32_t merged) override {
    delivered += 1 + merged;
    return 0;
  }
  IMediaDataSink* getMediaDataSink() override { return bridge_->audioDataSink(); }
  int64_t delivered = 0;

 private:
  zvadaptors::SpeakerAudioDataCallBack* bridge_;
};

// The timer's lateness for `seconds` of 16 ms ticks, with the load on or off.
void RunTimer(platform::MainRunLoop& loop, double seconds, std::vector<double>* late_ms, size_t* max_queue) {
  const auto tick = std::chrono::milliseconds(16);
  const auto start = Clock::now();
  const int ticks = static_cast<int>(seconds * 1000 / 16);
  for (int k = 1; k <= ticks; ++k) {
    const auto due = start + k * tick;
    for (auto now = Clock::now(); now < due; now = Clock::now()) {
      *max_queue = std::max(*max_queue, loop.PendingCount());
      loop.RunOnce(std::chrono::duration_cast<std::chrono::milliseconds>(due - now) + std::chrono::milliseconds(1));
      if (Clock::now() >= due) break;
    }
    late_ms->push_back(std::chrono::duration<double, std::milli>(Clock::now() - due).count());
  }
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void BM_MainBridge(benchmark::State& state) {
  for (auto _ : state) {
    platform::MainRunLoop loop;
    zvadaptors::SpeakerAudioDataCallBack bridge(loop.GetHandle());
    auto receiver = std::make_shared<Counting>(&bridge);
    bridge.setReceiver(receiver);
    Renders renders(loop, 64);

    std::vector<double> idle_late, busy_late;
    size_t idle_queue = 0, busy_queue = 0;
    RunTimer(loop, 2.0, &idle_late, &idle_queue);

    std::atomic<bool> stop{false};
    std::atomic<int64_t> sent{0};
    std::vector<std::thread> threads;
    IMediaDataSink* sink = bridge.audioDataSink();
    // Eight senders of eight streams each, 50 units a second per stream.
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        uint8_t unit[160] = {};
        auto next = Clock::now();
        while (!stop.load()) {
          for (int s = 0; s < 8; ++s) {
            sink->OnMediaData(1, 0, unit, sizeof(unit), static_cast<uint32_t>(t * 8 + s), 0);
            sent.fetch_add(1);
          }
          next += std::chrono::milliseconds(20);
          std::this_thread::sleep_until(next);
        }
      });
    }
    // One render thread: 64 renders, 30 events a second each.
    threads.emplace_back([&] {
      const std::vector<WBASE_NOTIFY>& n = renders.keeper.notifies;
      auto next = Clock::now();
      while (!stop.load()) {
        for (const WBASE_NOTIFY& r : n) r.pCallback(200, 4097, 1, 0, r.nUserData);
        next += std::chrono::microseconds(33333);
        std::this_thread::sleep_until(next);
      }
    });
    RunTimer(loop, 4.0, &busy_late, &busy_queue);
    stop.store(true);
    for (std::thread& t : threads) t.join();
    loop.RunOnce();

    state.counters["idle_p50_ms"] = Percentile(idle_late, 0.50);
    state.counters["idle_p99_ms"] = Percentile(idle_late, 0.99);
    state.counters["busy_p50_ms"] = Percentile(busy_late, 0.50);
    state.counters["busy_p99_ms"] = Percentile(busy_late, 0.99);
    state.counters["idle_max_queue"] = static_cast<double>(idle_queue);
    state.counters["busy_max_queue"] = static_cast<double>(busy_queue);
    state.counters["notices_sent"] = static_cast<double>(sent.load());
    state.counters["notices_delivered"] = static_cast<double>(receiver->delivered);
  }
}
BENCHMARK(BM_MainBridge)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
