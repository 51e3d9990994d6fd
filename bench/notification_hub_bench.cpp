// The notification hub: a notice posted on a worker thread reaching its
// observer on the main thread, against the bare main-run-loop post of a task
// from the same worker (the hop every notice rides on), interleaved in the
// same run.
//
// Ping: the worker posts one item each time the main thread asks (it spins
// on a counter, so its own wake-up is not measured) and the main thread
// waits in RunOnce until the item is delivered: post-to-delivery latency.
// Burst: the worker posts 1000 items back to back, then the main thread
// delivers them: post and delivery cost per item, without wake-ups.
// Counters: bare_*_p50_ns, hub_*_p50_ns (and p99), *_ratio_p50 = hub / bare.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/main_run_loop.h"
#include "platform/notification_hub.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

constexpr const char* kName = "ZVAudioOutputVolumeChangeNofication";

enum Variant { kBarePost = 0, kHubNotice = 1 };

// The worker: waits (spinning) for the main thread's request and posts
// `count` items of the requested variant.
class Worker {
 public:
  Worker(platform::MainRunLoop::Handle loop, platform::NotificationHub::Handle hub, int* delivered)
      : loop_(std::move(loop)), hub_(std::move(hub)), delivered_(delivered), thread_([this] { Run(); }) {}
  ~Worker() {
    stop_.store(true, std::memory_order_release);
    thread_.join();
  }
  void Request(Variant variant, int count) {
    variant_.store(variant, std::memory_order_relaxed);
    count_.store(count, std::memory_order_relaxed);
    requests_.fetch_add(1, std::memory_order_release);
  }
  int64_t posted_at() const { return posted_at_.load(std::memory_order_acquire); }
  // Requests whose posts are all made, and how long the last one's took.
  uint64_t finished() const { return finished_.load(std::memory_order_acquire); }
  int64_t posting_ns() const { return posting_ns_.load(std::memory_order_relaxed); }

 private:
  void Run() {
    uint64_t seen = 0;
    while (!stop_.load(std::memory_order_acquire)) {
      const uint64_t now = requests_.load(std::memory_order_acquire);
      if (now == seen) {
        CpuRelax();
        continue;
      }
      seen = now;
      const int count = count_.load(std::memory_order_relaxed);
      const Variant variant = variant_.load(std::memory_order_relaxed);
      const int64_t start = NowNs();
      posted_at_.store(start, std::memory_order_release);
      for (int i = 0; i < count; ++i) {
        if (variant == kBarePost) {
          int* delivered = delivered_;
          loop_.Post([delivered] { ++*delivered; });
        } else {
          hub_.Post(kName);
        }
      }
      posting_ns_.store(NowNs() - start, std::memory_order_relaxed);
      finished_.fetch_add(1, std::memory_order_release);
    }
  }

  const platform::MainRunLoop::Handle loop_;
  const platform::NotificationHub::Handle hub_;
  int* const delivered_;  // main thread only: the worker only passes it on
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> requests_{0};
  std::atomic<Variant> variant_{kBarePost};
  std::atomic<int> count_{1};
  std::atomic<int64_t> posted_at_{0};
  std::atomic<int64_t> posting_ns_{0};
  std::atomic<uint64_t> finished_{0};
  std::thread thread_;
};

int64_t Median(std::vector<int64_t>& v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}
int64_t P99(std::vector<int64_t>& v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() * 99 / 100, v.end());
  return v[v.size() * 99 / 100];
}

void Report(benchmark::State& state, const char* what, std::vector<int64_t> (&times)[2]) {
  const double bare = Median(times[kBarePost]), notice = Median(times[kHubNotice]);
  const std::string w(what);
  state.counters["bare_" + w + "_p50_ns"] = bare;
  state.counters["hub_" + w + "_p50_ns"] = notice;
  state.counters["bare_" + w + "_p99_ns"] = P99(times[kBarePost]);
  state.counters["hub_" + w + "_p99_ns"] = P99(times[kHubNotice]);
  state.counters[w + "_ratio_p50"] = bare > 0 ? notice / bare : 0;
}

// One notice in flight: from the worker's post to the delivery on the main
// thread, which waits in RunOnce. Each iteration runs both variants, in
// alternating order, so both see the same machine: a shared machine's load
// moves both figures alike.
void BM_Ping(benchmark::State& state) {
  platform::MainRunLoop loop;
  platform::NotificationHub hub(loop.GetHandle());
  int delivered = 0;
  platform::NotificationHub::Token token = hub.AddObserver(kName, [&](const platform::Notice&) { ++delivered; });
  Worker worker(loop.GetHandle(), hub.GetHandle(), &delivered);

  std::vector<int64_t> latency[2];
  auto one = [&](Variant variant) {
    const int target = delivered + 1;
    worker.Request(variant, 1);
    while (delivered < target) loop.RunOnce(std::chrono::seconds(1));
    latency[variant].push_back(NowNs() - worker.posted_at());
  };
  bool hub_first = false;
  for (auto _ : state) {
    one(hub_first ? kHubNotice : kBarePost);
    one(hub_first ? kBarePost : kHubNotice);
    hub_first = !hub_first;
  }
  state.SetItemsProcessed(state.iterations() * 2);
  Report(state, "latency", latency);
}

// The cost of the queue without wake-ups: the worker posts 1000 items back
// to back (post cost per item), then the main thread delivers them all
// (delivery cost per item). Interleaved as above.
void BM_Burst1000(benchmark::State& state) {
  constexpr int kItems = 1000;
  platform::MainRunLoop loop;
  platform::NotificationHub hub(loop.GetHandle());
  int delivered = 0;
  platform::NotificationHub::Token token = hub.AddObserver(kName, [&](const platform::Notice&) { ++delivered; });
  Worker worker(loop.GetHandle(), hub.GetHandle(), &delivered);

  std::vector<int64_t> post[2], deliver[2], total[2];
  auto one = [&](Variant variant) {
    const uint64_t finished = worker.finished();
    const int target = delivered + kItems;
    worker.Request(variant, kItems);
    while (worker.finished() == finished) CpuRelax();
    const int64_t start = NowNs();
    while (delivered < target) loop.RunOnce(std::chrono::seconds(1));
    const int64_t per_post = worker.posting_ns() / kItems, per_delivery = (NowNs() - start) / kItems;
    post[variant].push_back(per_post);
    deliver[variant].push_back(per_delivery);
    total[variant].push_back(per_post + per_delivery);
  };
  bool hub_first = false;
  for (auto _ : state) {
    one(hub_first ? kHubNotice : kBarePost);
    one(hub_first ? kBarePost : kHubNotice);
    hub_first = !hub_first;
  }
  state.SetItemsProcessed(state.iterations() * kItems * 2);
  Report(state, "post", post);
  Report(state, "deliver", deliver);
  Report(state, "total", total);
}

BENCHMARK(BM_Ping)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Burst1000)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
