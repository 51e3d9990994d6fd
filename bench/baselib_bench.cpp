// Base library primitives against their raw POSIX counterparts.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <atomic>
#include <thread>

#include "baselib/wlock.h"
#include "baselib/wsemaphore.h"

static void BM_WLockUncontended(benchmark::State& state) {
  WBASELIB::WLock lock;
  for (auto _ : state) {
    lock.Lock();
    lock.UnLock();
  }
}
BENCHMARK(BM_WLockUncontended);

static void BM_PthreadMutexUncontended(benchmark::State& state) {
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  for (auto _ : state) {
    pthread_mutex_lock(&m);
    pthread_mutex_unlock(&m);
  }
  pthread_mutex_destroy(&m);
}
BENCHMARK(BM_PthreadMutexUncontended);

static WBASELIB::WLock g_shared_wlock;
static void BM_WLockContended(benchmark::State& state) {
  for (auto _ : state) {
    g_shared_wlock.Lock();
    benchmark::ClobberMemory();
    g_shared_wlock.UnLock();
  }
}
BENCHMARK(BM_WLockContended)->Threads(4)->UseRealTime();

static pthread_mutex_t g_shared_mutex = PTHREAD_MUTEX_INITIALIZER;
static void BM_PthreadMutexContended(benchmark::State& state) {
  for (auto _ : state) {
    pthread_mutex_lock(&g_shared_mutex);
    benchmark::ClobberMemory();
    pthread_mutex_unlock(&g_shared_mutex);
  }
}
BENCHMARK(BM_PthreadMutexContended)->Threads(4)->UseRealTime();

// Round trip: one thread releases, the other waits and answers on a second
// semaphore. Half the round trip is the wake latency.
static void BM_SemaphorePingPong(benchmark::State& state) {
  WBASELIB::WSemaphore ping(0, 1), pong(0, 1);
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    while (true) {
      ping.WaitSemaphore(INFINITE);
      if (stop) break;
      pong.ReleaseSemaphore(1);
    }
  });
  for (auto _ : state) {
    ping.ReleaseSemaphore(1);
    pong.WaitSemaphore(INFINITE);
  }
  stop = true;
  ping.ReleaseSemaphore(1);
  peer.join();
  state.counters["wake_latency_ns"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 2,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SemaphorePingPong)->UseRealTime();

BENCHMARK_MAIN();
