// The base timer thread (firing jitter, idle CPU) and the base buffer pool
// (allocate/release against the C heap).
//
// The timer runs last --timer_seconds=N each (default 10).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "baselib/wbase_time.h"
#include "baselib/wmemory_allocator.h"
#include "baselib/wtimer_manager.h"

namespace {

int g_timer_seconds = 10;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct FireLog {
  std::vector<uint64_t> times_us;
  static int Callback(uint32_t, uint64_t user) {
    FireLog* self = reinterpret_cast<FireLog*>(user);
    if (self->times_us.size() < self->times_us.capacity()) {
      self->times_us.push_back(WBASELIB::MonotonicTickUs());
    }
    return 0;
  }
};

int Noop(uint32_t, uint64_t) { return 0; }

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
  return values[index];
}

}  // namespace

// A 10 ms timer on the media QoS layer's manager (10 ms tick, 10 s longest):
// how far each gap between two firings strays from 10 ms.
static void BM_TimerJitter10ms(benchmark::State& state) {
  for (auto _ : state) {
    WBASELIB::WTimerManager mgr(10, 10000);
    mgr.StartTimer(FALSE);
    FireLog log;
    log.times_us.reserve(static_cast<size_t>(g_timer_seconds) * 200 + 100);
    mgr.AddTimer(&FireLog::Callback, reinterpret_cast<uint64_t>(&log), 10);
    std::this_thread::sleep_for(std::chrono::seconds(g_timer_seconds));
    mgr.StopTimer();
    std::vector<double> jitter_us;
    for (size_t i = 1; i < log.times_us.size(); ++i) {
      const double gap = static_cast<double>(log.times_us[i] - log.times_us[i - 1]);
      jitter_us.push_back(gap > 10000 ? gap - 10000 : 10000 - gap);
    }
    state.counters["fires"] = static_cast<double>(log.times_us.size());
    state.counters["p50_us"] = Percentile(jitter_us, 0.50);
    state.counters["p99_us"] = Percentile(jitter_us, 0.99);
    state.counters["max_us"] = jitter_us.empty() ? 0 : *std::max_element(jitter_us.begin(), jitter_us.end());
  }
}
BENCHMARK(BM_TimerJitter10ms)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// CPU the timer thread uses with 100 timers that do nothing: all at the
// argument's interval in ms, or (argument 0) spread over 10 ms to 10 s.
static void BM_TimerIdleCpu100(benchmark::State& state) {
  const uint32_t interval = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    WBASELIB::WTimerManager mgr(10, 10000);
    mgr.StartTimer(FALSE);
    for (uint32_t i = 0; i < 100; ++i) {
      static const uint32_t kSpread[] = {10, 100, 1000, 10000};
      mgr.AddTimer(&Noop, 0, interval ? interval : kSpread[i % 4]);
    }
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(g_timer_seconds));
    const double cpu = CpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    mgr.StopTimer();
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["cpu_ms_per_s"] = 1000.0 * cpu / wall;
  }
}
BENCHMARK(BM_TimerIdleCpu100)->Arg(10)->Arg(1000)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// One allocate, one byte written, one release; the pool hands out zeroed
// memory, so calloc is the like-for-like heap figure, malloc the floor.
static void BM_BufferPoolAllocRelease(benchmark::State& state) {
  // Built once, thread-safely, and shared by every thread of the run.
  static WBASELIB::WMemoryAllocator& pool = *[] {
    auto* p = new WBASELIB::WMemoryAllocator;
    p->Init2(256, 262144, 10);
    return p;
  }();
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    WBASELIB::WBuffer* buffer = pool.Alloc(size);
    buffer->GetBuffer()[0] = 1;
    benchmark::DoNotOptimize(buffer->GetBuffer());
    buffer->Release();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
static void BM_MallocFreeBytes(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    uint8_t* p = static_cast<uint8_t*>(std::malloc(size));
    p[0] = 1;
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
static void BM_CallocFreeBytes(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    uint8_t* p = static_cast<uint8_t*>(std::calloc(1, size));
    p[0] = 1;
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
#define BUFFER_SIZES Arg(256)->Arg(4096)->Arg(8192)->Arg(65536)->Arg(262144)
BENCHMARK(BM_BufferPoolAllocRelease)->BUFFER_SIZES;
BENCHMARK(BM_MallocFreeBytes)->BUFFER_SIZES;
BENCHMARK(BM_CallocFreeBytes)->BUFFER_SIZES;
BENCHMARK(BM_BufferPoolAllocRelease)->Arg(4096)->Threads(4)->UseRealTime();
BENCHMARK(BM_MallocFreeBytes)->Arg(4096)->Threads(4)->UseRealTime();

int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--timer_seconds=", 16) == 0) {
      g_timer_seconds = std::max(1, std::atoi(argv[i] + 16));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
