// The conference core's message bus: post → delivery on the main run loop,
// against a plain mutex + condition-variable queue drained by one thread, in
// the same run.
//
// Each posting thread either keeps one message in flight (Ping: latency
// without queueing) or posts its share as fast as it can (Burst: messages
// per second). Counters: p50_us and p99_us of post-to-delivery latency,
// items_per_second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "clientcommon/meetingcore/bus/msg_mgr.h"
#include "platform/main_run_loop.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

constexpr uint32_t kMsgId = 500;
constexpr uint32_t kStop = 501;

// Latencies per posting thread, and per-thread delivery counters posters
// wait on in Ping mode.
struct Sink {
  // The vector is built at its final size because atomics can be neither copied nor moved, so it
  // could not grow later.
  explicit Sink(int threads) : delivered(threads) {
    for (auto& d : delivered) d.store(0);
  }
  // Runs on the one consumer thread, so the latency vector needs no lock. The release increment
  // comes after the sample is stored and is what lets a waiting Ping poster go on.
  void Record(int thread, int64_t posted) {
    latencies.push_back(NowNs() - posted);
    delivered[thread].fetch_add(1, std::memory_order_release);
  }
  std::vector<int64_t> latencies;  // consumer thread only
  std::vector<std::atomic<int64_t>> delivered;
};

// Sorts the caller's samples in place and picks percentiles by index: with 2000 samples, p50 is
// element 1000 and p99 is element 1980. Samples are nanoseconds, hence the division by 1000. With
// no samples, both counters are left out.
void Report(benchmark::State& state, std::vector<int64_t>& latencies, int64_t total) {
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    state.counters["p50_us"] = latencies[latencies.size() / 2] / 1000.0;
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100] / 1000.0;
  }
  state.SetItemsProcessed(total);
}

// Returns once every poster has finished posting. In Burst mode messages may still be queued then,
// so the caller must stop and join its consumer before reading the sink.
template <class Post>
void RunPosters(int threads, int per_thread, bool ping, Sink& sink, Post post) {
  std::vector<std::thread> posters;
  for (int t = 0; t < threads; ++t) {
    // The thread index is captured by value because the loop goes on changing it; the rest can be
    // references since the threads are joined before this function returns.
    posters.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) {
        // The timestamp is taken before the post call, so time spent inside it, such as waiting
        // for a lock, counts as latency.
        post(t, NowNs());
        // Message i is delivered once this thread's count exceeds i: after the first post (i = 0)
        // the poster yields until the count reaches 1.
        if (ping) {
          while (sink.delivered[t].load(std::memory_order_acquire) <= i) std::this_thread::yield();
        }
      }
    });
  }
  for (auto& p : posters) p.join();
}

class BusReceiver : public MsgHandler {
 public:
  // Holds a reference to the caller's pointer, because the receiver is built while that pointer is
  // still null and the loop thread fills it in later.
  BusReceiver(Sink& sink, platform::MainRunLoop*& loop) : sink_(sink), loop_(loop) {}
  bool handleMsg(HandlerMsg* msg) override {
    if (msg->msgId == kMsgId) sink_.Record(static_cast<int>(msg->p2), static_cast<int64_t>(msg->p1));
    if (msg->msgId == kStop) loop_->Stop();
    return true;
  }
  Sink& sink_;
  platform::MainRunLoop*& loop_;
};

void BM_Bus(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const bool ping = state.range(1) != 0;
  const int per_thread = ping ? 2000 : 20000;
  std::vector<int64_t> all;
  int64_t total = 0;
  for (auto _ : state) {
    Sink sink(threads);
    // Reserved for the full count, so recording never reallocates in the middle of a run.
    sink.latencies.reserve(static_cast<size_t>(threads) * per_thread);
    platform::MainRunLoop* loop_ptr = nullptr;
    std::atomic<bool> ready{false};
    std::unique_ptr<MsgMgr> bus;
    BusReceiver receiver(sink, loop_ptr);
    // The loop and the bus are both created and torn down on this thread. The flag is set only
    // after the pointer, bus and handler are in place, so posters cannot start early.
    std::thread main_thread([&] {
      platform::MainRunLoop loop;
      loop_ptr = &loop;
      bus = std::make_unique<MsgMgr>(loop.GetHandle());
      bus->addMsgHandler(&receiver);
      ready = true;
      loop.Run();
      bus->removeMsgHandler(&receiver);
      bus.reset();
    });
    while (!ready) std::this_thread::yield();
    RunPosters(threads, per_thread, ping, sink, [&](int t, int64_t now) { bus->sendMsg(kMsgId, now, t, 0); });
    // Sent after all posters have joined, so it is posted behind every measured message.
    bus->sendMsg(kStop, 0, 0, 0);
    main_thread.join();
    all.insert(all.end(), sink.latencies.begin(), sink.latencies.end());
    total += static_cast<int64_t>(threads) * per_thread;
  }
  Report(state, all, total);
}

// The bus's own transport alone: a task per message on the main run loop
// (what the bridge does underneath), to tell the bus's share from the loop's.
void BM_RunLoopPost(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const bool ping = state.range(1) != 0;
  const int per_thread = ping ? 2000 : 20000;
  std::vector<int64_t> all;
  int64_t total = 0;
  for (auto _ : state) {
    Sink sink(threads);
    sink.latencies.reserve(static_cast<size_t>(threads) * per_thread);
    platform::MainRunLoop::Handle handle;
    platform::MainRunLoop* loop_ptr = nullptr;
    std::atomic<bool> ready{false};
    std::thread main_thread([&] {
      platform::MainRunLoop loop;
      loop_ptr = &loop;
      handle = loop.GetHandle();
      ready = true;
      loop.Run();
    });
    while (!ready) std::this_thread::yield();
    RunPosters(threads, per_thread, ping, sink,
               [&](int t, int64_t now) { handle.Post([&sink, t, now] { sink.Record(t, now); }); });
    handle.Post([&] { loop_ptr->Stop(); });
    main_thread.join();
    all.insert(all.end(), sink.latencies.begin(), sink.latencies.end());
    total += static_cast<int64_t>(threads) * per_thread;
  }
  Report(state, all, total);
}

// The baseline: a mutex + condition-variable queue drained by one thread.
void BM_MutexQueue(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const bool ping = state.range(1) != 0;
  const int per_thread = ping ? 2000 : 20000;
  struct Item {
    int64_t posted;
    int thread;
  };
  std::vector<int64_t> all;
  int64_t total = 0;
  for (auto _ : state) {
    Sink sink(threads);
    sink.latencies.reserve(static_cast<size_t>(threads) * per_thread);
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Item> queue;
    bool stop = false;
    std::thread consumer([&] {
      std::unique_lock<std::mutex> hold(mutex);
      for (;;) {
        cv.wait(hold, [&] { return stop || !queue.empty(); });
        while (!queue.empty()) {
          Item item = queue.front();
          queue.pop_front();
          // The lock is dropped while recording, so posters can push in the meantime.
          hold.unlock();
          sink.Record(item.thread, item.posted);
          hold.lock();
        }
        // Checked only when the queue is empty and the lock is held, so items queued before the
        // stop are still recorded.
        if (stop) return;
      }
    });
    RunPosters(threads, per_thread, ping, sink, [&](int t, int64_t now) {
      {
        std::lock_guard<std::mutex> hold(mutex);
        queue.push_back({now, t});
      }
      cv.notify_one();
    });
    {
      std::lock_guard<std::mutex> hold(mutex);
      stop = true;
    }
    cv.notify_one();
    consumer.join();
    all.insert(all.end(), sink.latencies.begin(), sink.latencies.end());
    total += static_cast<int64_t>(threads) * per_thread;
  }
  Report(state, all, total);
}

// Args: posting threads, ping (1) or burst (0).
BENCHMARK(BM_Bus)->Args({1, 1})->Args({4, 1})->Args({1, 0})->Args({4, 0})->UseRealTime()->Unit(benchmark::kMillisecond);
// Wall-clock time is used because the work happens on other threads, which the benchmark thread's
// CPU time would miss.
BENCHMARK(BM_RunLoopPost)->Args({1, 1})->Args({4, 1})->Args({1, 0})->Args({4, 0})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MutexQueue)->Args({1, 1})->Args({4, 1})->Args({1, 0})->Args({4, 0})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
