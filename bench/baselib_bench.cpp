// Base library primitives against their raw POSIX counterparts.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "baselib/welement_allocator.h"
#include "baselib/wlock.h"
#include "baselib/wsemaphore.h"
#include "baselib/wthread.h"

// Times locks, semaphores, a record pool and thread message channels, most of them next to a
// pthread or standard library equivalent doing the same work. The lock and allocation benchmarks
// loop over one primitive; the cross-thread ones feed a second thread from the timed loop and stop
// it before the locals it uses are destroyed. PosterToWorker, ThreadMsgLatency and
// ThreadMsgThroughput are templates, so both sides of a comparison run the same loop and differ
// only in the Source or Channel type. Both channels report through a Receipts object, whose count
// tells the sender when its messages have arrived.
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

// WLock is recursive by contract; this is the raw mutex of the same kind.
static void BM_PthreadRecursiveMutexUncontended(benchmark::State& state) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_t m;
  pthread_mutex_init(&m, &attr);
  for (auto _ : state) {
    pthread_mutex_lock(&m);
    pthread_mutex_unlock(&m);
  }
  pthread_mutex_destroy(&m);
  pthread_mutexattr_destroy(&attr);
}
BENCHMARK(BM_PthreadRecursiveMutexUncontended);

// At file scope because the benchmark function runs once in each thread: a local lock would give
// every thread its own and nothing would contend.
static WBASELIB::WLock g_shared_wlock;
static void BM_WLockContended(benchmark::State& state) {
  for (auto _ : state) {
    g_shared_wlock.Lock();
    benchmark::ClobberMemory();
    g_shared_wlock.UnLock();
  }
}
// Wall time, since a thread blocked on the lock uses little CPU time and the waiting would
// otherwise go uncounted.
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
  // The two sides strictly alternate, so neither semaphore has more than one release outstanding.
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
  // The flag must be set before the last release. The peer is waiting on ping and looks at the
  // flag only after waking; if it woke first, it could answer and then wait forever, and the join
  // would hang.
  stop = true;
  ping.ReleaseSemaphore(1);
  peer.join();
  // Inverting the rate gives elapsed time over twice the iterations: 1000 round trips in 10 ms
  // come to 10 ms / 2000 = 5 us per wake.
  state.counters["wake_latency_ns"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 2,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SemaphorePingPong)->UseRealTime();

// Element pool against malloc/free for a thread-message record: one record
// taken and given back per iteration, and a burst of `n` taken, then all
// given back (deeper than malloc's per-thread cache).
static void BM_ElementPoolAllocFree(benchmark::State& state) {
  WBASELIB::WElementAllocator<WBASE_MSG> pool(WBASELIB::WTHREAD_POOL_BLOCK);
  const auto n = static_cast<size_t>(state.range(0));
  std::vector<WBASE_MSG*> held(n);
  for (auto _ : state) {
    for (auto& p : held) {
      p = pool.Alloc();
      benchmark::DoNotOptimize(p);
    }
    for (auto* p : held) pool.Free(p);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_ElementPoolAllocFree)->Arg(1)->Arg(64);

static void BM_MallocFree(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  std::vector<WBASE_MSG*> held(n);
  for (auto _ : state) {
    for (auto& p : held) {
      p = static_cast<WBASE_MSG*>(std::malloc(sizeof(WBASE_MSG)));
      // Makes the pointer observable, as a compiler may otherwise remove a malloc whose result is
      // only freed.
      benchmark::DoNotOptimize(p);
    }
    for (auto* p : held) std::free(p);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_MallocFree)->Arg(1)->Arg(64);

namespace {

// A single-producer single-consumer ring of pointers: the same cheap
// transport for both allocators below, so the difference is the allocator.
class PointerRing {
 public:
  // For the producer thread only. The indices keep growing and are reduced only to pick a slot, so
  // full and empty stay distinct: with write_ at 1030 and read_ at 6 the difference is 1024 and
  // the push fails; once read_ is 7, slot 1030 % 1024 = 6 is free.
  bool Push(void* p) {
    const size_t w = write_.load(std::memory_order_relaxed);
    if (w - read_.load(std::memory_order_acquire) == kSize) return false;
    slots_[w % kSize] = p;
    // Publishes the slot: the release pairs with the acquire in Pop, so the consumer never sees
    // the new index before the pointer.
    write_.store(w + 1, std::memory_order_release);
    return true;
  }
  // For the consumer thread only. Null means empty, so a null pointer must not be pushed.
  void* Pop() {
    const size_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return nullptr;
    void* p = slots_[r % kSize];
    // Hands the slot back, so it must follow the read of the slot; earlier, the producer could
    // overwrite the pointer first.
    read_.store(r + 1, std::memory_order_release);
    return p;
  }

 private:
  static constexpr size_t kSize = 1024;
  // The indices sit 64 bytes apart so that one side's writes do not keep evicting the cache line
  // the other side writes.
  alignas(64) std::atomic<size_t> write_{0};
  alignas(64) std::atomic<size_t> read_{0};
  alignas(64) void* slots_[kSize];
};

// One source is shared by all posters and the worker, so Alloc and Free run at the same time on
// different threads.
struct PoolSource {
  WBASELIB::WElementAllocator<WBASE_MSG> pool{WBASELIB::WTHREAD_POOL_BLOCK};
  void* Alloc() { return pool.Alloc(); }
  void Free(void* p) { pool.Free(static_cast<WBASE_MSG*>(p)); }
};
struct MallocSource {
  void* Alloc() { return std::malloc(sizeof(WBASE_MSG)); }
  void Free(void* p) { std::free(p); }
};

// How thread messages use their records: poster threads take them, the
// worker gives them back. range(0) posters, one worker.
template <class Source>
void PosterToWorker(benchmark::State& state) {
  const int posters = static_cast<int>(state.range(0));
  constexpr int64_t kPerPoster = 100000;
  Source source;
  // One ring per poster keeps each ring at a single producer. The vector gets its final size here
  // because the atomics make a ring impossible to move.
  std::vector<PointerRing> rings(posters);
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    for (;;) {
      // Read before the sweep, not after it. The flag is set once all posters have been joined, so
      // a sweep that starts with it true finds every remaining record; a later read could end the
      // loop with records pushed behind the sweep.
      const bool last = stop.load(std::memory_order_acquire);
      for (auto& ring : rings) {
        while (void* p = ring.Pop()) source.Free(p);
      }
      if (last) return;
    }
  });
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int i = 0; i < posters; ++i) {
      // The index is captured by value, since the loop changes it while earlier threads are still
      // running.
      threads.emplace_back([&, i] {
        for (int64_t k = 0; k < kPerPoster; ++k) {
          void* p = source.Alloc();
          while (!rings[i].Push(p)) std::this_thread::yield();
        }
      });
    }
    // Waits for the posters alone; the worker may still be emptying the rings when the iteration
    // ends.
    for (auto& t : threads) t.join();
  }
  stop.store(true, std::memory_order_release);
  worker.join();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPerPoster * posters);
}

}  // namespace

static void BM_ElementPoolPosterToWorker(benchmark::State& state) {
  PosterToWorker<PoolSource>(state);
}
BENCHMARK(BM_ElementPoolPosterToWorker)->Arg(1)->Arg(3)->UseRealTime();
static void BM_MallocPosterToWorker(benchmark::State& state) {
  PosterToWorker<MallocSource>(state);
}
BENCHMARK(BM_MallocPosterToWorker)->Arg(1)->Arg(3)->UseRealTime();

namespace {

using BenchClock = std::chrono::steady_clock;

uint64_t NowNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(BenchClock::now().time_since_epoch())
          .count());
}

// What the receiving side of both channels records: post-to-receive
// latencies and a count the sender waits on.
struct Receipts {
  std::atomic<uint64_t> received{0};
  std::vector<uint64_t> latency_ns;  // written by the receiver only
  // The sample is stored before the count is released. A sender that has seen the count through
  // WaitFor can therefore read latency_ns without a lock, as long as no further message is in
  // flight.
  void Take(uint64_t posted_ns, bool sample) {
    if (sample) latency_ns.push_back(NowNs() - posted_ns);
    received.fetch_add(1, std::memory_order_release);
  }
  // Spins instead of sleeping, so the sender adds no wake-up delay of its own.
  void WaitFor(uint64_t count) const {
    while (received.load(std::memory_order_acquire) < count) {
    }
  }
  // Call it only when the receiver has no messages left, as it sorts the samples in place. The
  // rank is cut to a whole index: for 1000 samples p99 takes 0.99 * 999 = 989.01, so index 989.
  // Without samples no counters are set.
  void Report(benchmark::State& state) {
    if (latency_ns.empty()) return;
    std::sort(latency_ns.begin(), latency_ns.end());
    auto pct = [&](double q) {
      return static_cast<double>(latency_ns[static_cast<size_t>(q * (latency_ns.size() - 1))]) / 1000.0;
    };
    state.counters["p50_us"] = pct(0.50);
    state.counters["p99_us"] = pct(0.99);
  }
};

// A worker thread that takes its messages as every worker does.
class ReceiverThread : public WBASELIB::WThread {
 public:
  explicit ReceiverThread(Receipts* receipts) : receipts_(receipts) {}
  // Stops the thread here because a base class destructor would run only after this class's part,
  // which ThreadProcEx uses, is gone.
  ~ReceiverThread() override { StopThread(); }
  int ThreadProcEx() override {
    WBASE_MSG m;
    while (WaitForThreadMsg(INFINITE, &m) == WBASELIB::WTHREAD_WAIT_MSG) {
      receipts_->Take(m.wParam, m.lParam != 0);
    }
    return 0;
  }
  bool Post(uint64_t posted_ns, bool sample) {
    return PostThreadMessage(this, 1, posted_ns, sample ? 1 : 0);
  }

 private:
  Receipts* receipts_;
};

// The baseline: a deque under a mutex with a condition variable.
class CondVarChannel {
 public:
  explicit CondVarChannel(Receipts* receipts) : receipts_(receipts) {
    consumer_ = std::thread([this] {
      std::unique_lock<std::mutex> hold(mutex_);
      for (;;) {
        ready_.wait(hold, [this] { return stop_ || !queue_.empty(); });
        // Stopping wins over queued messages, which are dropped; the benchmarks wait for every
        // receipt before the channel is destroyed.
        if (stop_) return;
        WBASE_MSG m = queue_.front();
        queue_.pop_front();
        // The lock is released while the receipt is taken so that Post is not held up, and taken
        // again before the queue is next touched.
        hold.unlock();
        receipts_->Take(m.wParam, m.lParam != 0);
        hold.lock();
      }
    });
  }
  ~CondVarChannel() {
    {
      // Setting the flag under the mutex keeps it from falling between the consumer's check and
      // its sleep, where the notification would be lost.
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    ready_.notify_one();
    consumer_.join();
  }
  bool Post(uint64_t posted_ns, bool sample) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      queue_.push_back(WBASE_MSG{1, posted_ns, sample ? 1 : 0});
    }
    ready_.notify_one();
    return true;
  }

 private:
  Receipts* receipts_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<WBASE_MSG> queue_;
  bool stop_ = false;
  std::thread consumer_;
};

struct WThreadChannel {
  explicit WThreadChannel(Receipts* receipts) : thread(receipts) { thread.StartThread(); }
  bool Post(uint64_t posted_ns, bool sample) { return thread.Post(posted_ns, sample); }
  ReceiverThread thread;
};

// One message in flight: the receiver is asleep when each message arrives,
// so this is the post-to-wake-up latency.
template <class Channel>
void ThreadMsgLatency(benchmark::State& state) {
  Receipts receipts;
  receipts.latency_ns.reserve(1 << 20);
  // Declared after receipts so that it is destroyed first, ending the receiving thread while the
  // Receipts it writes to still exists.
  Channel channel(&receipts);
  uint64_t sent = 0;
  for (auto _ : state) {
    // Sampling stops at the reserved 1048576 entries, so the vector never reallocates during a
    // measurement.
    const bool sample = receipts.latency_ns.size() < (1u << 20);
    channel.Post(NowNs(), sample);
    receipts.WaitFor(++sent);
  }
  receipts.Report(state);
}

// Bursts of 1000 messages; items per second is the throughput.
template <class Channel>
void ThreadMsgThroughput(benchmark::State& state) {
  Receipts receipts;
  Channel channel(&receipts);
  uint64_t sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      while (!channel.Post(0, false)) std::this_thread::yield();
    }
    // The received count is never reset, so the target is cumulative: the third burst waits for
    // 3000.
    sent += 1000;
    receipts.WaitFor(sent);
  }
  state.SetItemsProcessed(static_cast<int64_t>(sent));
}

}  // namespace

static void BM_ThreadMsgLatency(benchmark::State& state) { ThreadMsgLatency<WThreadChannel>(state); }
BENCHMARK(BM_ThreadMsgLatency)->UseRealTime();
static void BM_CondVarDequeLatency(benchmark::State& state) { ThreadMsgLatency<CondVarChannel>(state); }
BENCHMARK(BM_CondVarDequeLatency)->UseRealTime();
static void BM_ThreadMsgThroughput(benchmark::State& state) { ThreadMsgThroughput<WThreadChannel>(state); }
BENCHMARK(BM_ThreadMsgThroughput)->UseRealTime();
static void BM_CondVarDequeThroughput(benchmark::State& state) {
  ThreadMsgThroughput<CondVarChannel>(state);
}
BENCHMARK(BM_CondVarDequeThroughput)->UseRealTime();

BENCHMARK_MAIN();
