// The framework timer service: the cost of taking, arming, disarming and
// freeing timers on the wheel (with the wheel empty or holding many armed
// timers), the cost of one idle poll, the jitter of a 10 ms periodic timer
// on the real timer thread, and the processor time the timer thread takes.
//
// Flags of our own (taken out before Google Benchmark reads the rest):
//   --jitter_seconds=N  how long the 10 ms timer runs (default 10)
//   --idle_seconds=N    how long the thread's processor time is measured
//                       (default 2)
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "baselib/wbase_time.h"
#include "vezororod/framework/timer_manager.h"

namespace {

int g_jitter_seconds = 10;
int g_idle_seconds = 2;

class NullSink : public IWTimer {
 public:
  int OnTimer(unsigned int) override { return 0; }
};

ZoTimerNotify NotifyFor(IWTimer* sink) {
  ZoTimerNotify n;
  std::memset(&n, 0, sizeof(n));
  n.Notify.nNotifyMode = WBASE_NOTIFYMODE_TIMER;
  n.Notify.pTimer = sink;
  return n;
}

// A manager whose thread is not started, with `armed` timers spread over
// intervals of 10 ms to 100 s already on the wheel.
struct LoadedWheel {
  explicit LoadedWheel(int armed) : manager(nullptr), notify(NotifyFor(&sink)) {
    for (int i = 0; i < armed; ++i) {
      auto t = manager.CreateTimer();
      t->SetTimer(ZO_TIMER_PERIODIC, 10 + (i * 7919) % 100000, &notify);
      timers.push_back(std::move(t));
    }
  }
  TimerManager manager;
  NullSink sink;
  ZoTimerNotify notify;
  std::vector<std::shared_ptr<IZoTimer>> timers;
};

void BM_CreateArmKillDestroy(benchmark::State& state) {
  LoadedWheel wheel(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto timer = wheel.manager.CreateTimer();
    timer->SetTimer(ZO_TIMER_ONCE, 1000, &wheel.notify);
    timer->KillTimer();
    benchmark::DoNotOptimize(timer.get());
  }
}
BENCHMARK(BM_CreateArmKillDestroy)->Arg(0)->Arg(1000)->Arg(19000);

void BM_ArmDisarm(benchmark::State& state) {
  LoadedWheel wheel(static_cast<int>(state.range(0)));
  auto timer = wheel.manager.CreateTimer();
  for (auto _ : state) {
    timer->SetTimer(ZO_TIMER_PERIODIC, 500, &wheel.notify);
    timer->KillTimer();
  }
}
BENCHMARK(BM_ArmDisarm)->Arg(0)->Arg(1000)->Arg(19000);

void BM_AllocFreeTimer(benchmark::State& state) {
  LoadedWheel wheel(static_cast<int>(state.range(0)));
  WBASE_NOTIFY n = wheel.notify.Notify;
  for (auto _ : state) {
    const uint32_t id = wheel.manager.AllocTimer(1000, &n);
    wheel.manager.FreeTimer(id);
  }
}
BENCHMARK(BM_AllocFreeTimer)->Arg(0)->Arg(19000);

// One poll that finds nothing due (the clock has not moved a tick).
void BM_IdlePoll(benchmark::State& state) {
  LoadedWheel wheel(static_cast<int>(state.range(0)));
  for (auto _ : state) wheel.manager.Poll();
}
BENCHMARK(BM_IdlePoll)->Arg(0)->Arg(19000);

// Records the monotonic time of every expiry.
class StampSink : public IWTimer {
 public:
  int OnTimer(unsigned int) override {
    std::lock_guard<std::mutex> hold(mutex);
    stamps.push_back(WBASELIB::MonotonicTickUs());
    return 0;
  }
  std::mutex mutex;
  std::vector<uint64_t> stamps;
};

double Percentile(std::vector<int64_t> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
  return static_cast<double>(values[index]);
}

// A 10 ms periodic timer on the real thread: the spread of the intervals
// between expiries, and how late each expiry is against a perfect 10 ms
// schedule from the first.
void BM_PeriodicJitter10ms(benchmark::State& state) {
  for (auto _ : state) {
    TimerManager manager(nullptr);
    StampSink sink;
    sink.stamps.reserve(static_cast<size_t>(g_jitter_seconds) * 120);
    const ZoTimerNotify n = NotifyFor(&sink);
    auto timer = manager.CreateTimer();
    manager.Start();
    timer->SetTimer(ZO_TIMER_PERIODIC, 10, &n);
    std::this_thread::sleep_for(std::chrono::seconds(g_jitter_seconds));
    timer->KillTimer();
    manager.Stop();

    std::vector<int64_t> intervals, deviation, lateness;
    for (size_t i = 1; i < sink.stamps.size(); ++i) {
      const int64_t d = static_cast<int64_t>(sink.stamps[i] - sink.stamps[i - 1]);
      intervals.push_back(d);
      deviation.push_back(d > 10000 ? d - 10000 : 10000 - d);
      lateness.push_back(static_cast<int64_t>(sink.stamps[i] - sink.stamps[0]) - static_cast<int64_t>(i) * 10000);
    }
    state.counters["fires"] = static_cast<double>(sink.stamps.size());
    state.counters["interval_p50_us"] = Percentile(intervals, 0.50);
    state.counters["interval_p99_us"] = Percentile(intervals, 0.99);
    state.counters["interval_max_us"] = intervals.empty() ? 0 : static_cast<double>(*std::max_element(intervals.begin(), intervals.end()));
    state.counters["interval_min_us"] = intervals.empty() ? 0 : static_cast<double>(*std::min_element(intervals.begin(), intervals.end()));
    state.counters["dev_p50_us"] = Percentile(deviation, 0.50);
    state.counters["dev_p99_us"] = Percentile(deviation, 0.99);
    state.counters["dev_max_us"] = intervals.empty() ? 0 : static_cast<double>(*std::max_element(deviation.begin(), deviation.end()));
    state.counters["late_p50_us"] = Percentile(lateness, 0.50);
    state.counters["late_p99_us"] = Percentile(lateness, 0.99);
    state.counters["late_max_us"] = Percentile(lateness, 1.0);
  }
}
BENCHMARK(BM_PeriodicJitter10ms)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor time of the process while only the timer thread works (the
// benchmark's own thread sleeps), as a share of one core. Arg: timers armed
// (10 ms periodic).
void BM_TimerThreadCpu(benchmark::State& state) {
  for (auto _ : state) {
    TimerManager manager(nullptr);
    NullSink sink;
    const ZoTimerNotify n = NotifyFor(&sink);
    std::vector<std::shared_ptr<IZoTimer>> timers;
    for (int64_t i = 0; i < state.range(0); ++i) {
      timers.push_back(manager.CreateTimer());
      timers.back()->SetTimer(ZO_TIMER_PERIODIC, 10, &n);
    }
    manager.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // settle
    const double cpu0 = ProcessCpuSeconds();
    const uint64_t wall0 = WBASELIB::MonotonicTickUs();
    std::this_thread::sleep_for(std::chrono::seconds(g_idle_seconds));
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double wall = static_cast<double>(WBASELIB::MonotonicTickUs() - wall0) / 1e6;
    manager.Stop();
    timers.clear();
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["cpu_us_per_s"] = 1e6 * cpu / wall;
  }
}
BENCHMARK(BM_TimerThreadCpu)->Arg(0)->Arg(1)->Arg(1000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Takes "--name=N" out of argv; true when found.
bool TakeIntFlag(int* argc, char** argv, const char* name, int* value) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) != 0) continue;
    *value = std::max(1, std::atoi(argv[i] + prefix.size()));
    for (int j = i; j + 1 < *argc; ++j) argv[j] = argv[j + 1];
    --*argc;
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  TakeIntFlag(&argc, argv, "jitter_seconds", &g_jitter_seconds);
  TakeIntFlag(&argc, argv, "idle_seconds", &g_idle_seconds);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
