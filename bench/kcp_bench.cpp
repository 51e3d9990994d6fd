// The KCP engine: throughput of 1 KiB and 64 KiB messages over the
// in-memory link (5 ms each way) with and without loss, and the cost of
// sweeping 1,000 idle control blocks every 10 ms as the flush thread does.
//
// Throughput is reported twice: bytes_per_second is what one core can push
// through both engines (CPU time), link_MiBps is what the protocol achieves
// in link time with the sessions' windows and time-outs.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "vezororod/sessionmanager/kcp/kcp_engine.h"
#include "vezororod/sessionmanager/tests/kcp_link.h"

namespace {

constexpr size_t kBytesPerRun = 4 << 20;

void BM_KcpThroughput(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const size_t count = kBytesPerRun / size;
  std::vector<uint8_t> message(size, 0x5A);
  std::vector<uint8_t> in(size);
  uint64_t link_ms = 0;
  uint64_t datagrams = 0;
  uint64_t seed = 1;
  for (auto _ : state) {
    kcptest::LinkOptions options;
    options.loss = static_cast<double>(state.range(1)) / 100.0;
    options.seed = static_cast<uint32_t>(seed++);
    kcptest::KcpPair pair(options);
    IKCPCB* tx = pair.kcp(0);
    IKCPCB* rx = pair.kcp(1);
    size_t sent = 0;
    size_t received = 0;
    const uint32_t start = pair.now();
    while (received < count) {
      // Keep the sender's queue full without letting it grow.
      while (sent < count && ikcp_waitsnd(tx) < 1024) {
        ikcp_send(tx, message.data(), static_cast<int>(size));
        ++sent;
      }
      pair.Step(1);
      while (ikcp_recv(rx, in.data(), static_cast<int>(in.size())) > 0) ++received;
    }
    link_ms += pair.now() - start;
    datagrams += pair.datagrams_sent;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count * size));
  const double runs = static_cast<double>(state.iterations());
  state.counters["link_ms"] = static_cast<double>(link_ms) / runs;
  state.counters["link_MiBps"] =
      link_ms == 0 ? 0.0 : (runs * static_cast<double>(count * size) / (1 << 20)) / (static_cast<double>(link_ms) / 1000.0);
  state.counters["datagrams"] = static_cast<double>(datagrams) / runs;
}
BENCHMARK(BM_KcpThroughput)
    ->ArgNames({"msg", "loss%"})
    ->Args({1024, 0})
    ->Args({1024, 5})
    ->Args({1024, 20})
    ->Args({65535, 0})
    ->Args({65535, 5})
    ->Args({65535, 20})
    ->Unit(benchmark::kMillisecond);

// 1,000 connected, idle control blocks with the sessions' tuning.
struct IdleBlocks {
  std::vector<IKCPCB*> blocks;
  std::vector<uint32_t> next_check;
  uint32_t now = 1000;
  uint64_t outputs = 0;

  IdleBlocks() {
    for (int i = 0; i < 1000; ++i) {
      IKCPCB* kcp = ikcp_create(kcptest::kSessionConv, this);
      ikcp_setoutput(kcp, [](const uint8_t*, int, IKCPCB*, void* user) {
        ++static_cast<IdleBlocks*>(user)->outputs;
        return 0;
      });
      kcptest::ApplySessionParams(kcp);
      ikcp_update(kcp, now);
      blocks.push_back(kcp);
      next_check.push_back(ikcp_check(kcp, now));
    }
  }
  ~IdleBlocks() {
    for (IKCPCB* kcp : blocks) ikcp_release(kcp);
  }
};

// The sweep as sessions run it: update only the blocks whose check time has
// come, then ask for the next one.
void BM_KcpIdleSweepCheckThenUpdate(benchmark::State& state) {
  IdleBlocks idle;
  uint64_t updates = 0;
  for (auto _ : state) {
    idle.now += 10;
    for (size_t i = 0; i < idle.blocks.size(); ++i) {
      if (static_cast<int32_t>(idle.next_check[i] - idle.now) > 0) continue;
      ikcp_update(idle.blocks[i], idle.now);
      idle.next_check[i] = ikcp_check(idle.blocks[i], idle.now);
      ++updates;
    }
  }
  state.counters["ns_per_block"] = benchmark::Counter(static_cast<double>(state.iterations() * idle.blocks.size()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["updates_per_sweep"] = static_cast<double>(updates) / static_cast<double>(state.iterations());
  state.counters["datagrams"] = static_cast<double>(idle.outputs);
}
BENCHMARK(BM_KcpIdleSweepCheckThenUpdate)->Unit(benchmark::kMicrosecond);

// ikcp_update (and so a flush) on every block at every sweep.
void BM_KcpIdleSweepUpdateAll(benchmark::State& state) {
  IdleBlocks idle;
  for (auto _ : state) {
    idle.now += 10;
    for (IKCPCB* kcp : idle.blocks) ikcp_update(kcp, idle.now);
  }
  state.counters["ns_per_block"] = benchmark::Counter(static_cast<double>(state.iterations() * idle.blocks.size()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_KcpIdleSweepUpdateAll)->Unit(benchmark::kMicrosecond);

// ikcp_check alone on every block, between two flush times.
void BM_KcpIdleCheckOnly(benchmark::State& state) {
  IdleBlocks idle;
  uint32_t sink = 0;
  for (auto _ : state) {
    for (IKCPCB* kcp : idle.blocks) sink += ikcp_check(kcp, idle.now + 1);
  }
  benchmark::DoNotOptimize(sink);
  state.counters["ns_per_block"] = benchmark::Counter(static_cast<double>(state.iterations() * idle.blocks.size()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_KcpIdleCheckOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
