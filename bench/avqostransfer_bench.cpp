// The QoS layer's FEC path.
//
// Erasure code: encoding the repair frames of one group and rebuilding lost
// sources, k = 16, r = 4 and 16, L = 1000, with our split-table kernels
// (each vector path and the plain table path) against ISA-L's
// ec_encode_data given the same matrix, and against memcpy of the group's
// source bytes. Throughput counts the group's k x L source bytes.
//
// Packing: CFramePacker and CFrameUnPacket against memcpy of the same bytes.
//
// Channel: frames delivered and residual loss through the FEC encoder and
// decoder over the tests' seeded lossy channel, at 5 % and 20 % random and
// burst loss, for the (k, r) pairs the FEC adjustment uses, next to the
// residual loss an ideal MDS code leaves under the same losses and, for
// random loss, the binomial expectation.
#include <benchmark/benchmark.h>
#include <isa-l/erasure_code.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/frame_packer.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/tests/fec_channel.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/wfec.h"

namespace {

using namespace avqos_transfer;
using wfec_detail::GfKernel;

constexpr int kK = 16;
constexpr int kL = 1000;

struct Group {
  std::vector<std::vector<uint8_t>> src, repair;
  std::vector<const uint8_t*> src_ptrs;
  std::vector<uint8_t*> src_mut, repair_ptrs;
  wfec_parms* code = nullptr;
  std::vector<uint8_t> isal_tables;
  Group(int k, int r) {
    std::mt19937 rng(7);
    src.assign(k, std::vector<uint8_t>(kL));
    repair.assign(r, std::vector<uint8_t>(kL));
    for (auto& f : src)
      for (auto& b : f) b = static_cast<uint8_t>(rng());
    for (auto& f : src) {
      src_ptrs.push_back(f.data());
      src_mut.push_back(f.data());
    }
    for (auto& f : repair) repair_ptrs.push_back(f.data());
    code = wfec_new(k, k + r);
    // ISA-L gets our own repair rows.
    std::vector<uint8_t> rows(static_cast<size_t>(r) * k);
    for (int i = 0; i < r; ++i)
      for (int j = 0; j < k; ++j) rows[i * k + j] = wfec_coefficient(code, k + i, j);
    isal_tables.resize(32 * static_cast<size_t>(k) * r);
    ec_init_tables(k, r, rows.data(), isal_tables.data());
    // Both must give the same repair bytes.
    std::vector<std::vector<uint8_t>> theirs(r, std::vector<uint8_t>(kL));
    std::vector<uint8_t*> their_ptrs;
    for (auto& f : theirs) their_ptrs.push_back(f.data());
    ec_encode_data(kL, k, r, isal_tables.data(), src_mut.data(), their_ptrs.data());
    for (int i = 0; i < r; ++i) {
      wfec_encode(code, src_ptrs.data(), repair[i].data(), k + i, kL);
      if (repair[i] != theirs[i]) {
        std::fprintf(stderr, "ISA-L and wfec disagree on repair %d\n", i);
        std::abort();
      }
    }
  }
  ~Group() { wfec_free(code); }
};

void SetGroupBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kK * kL);
}

// Our encoder: one wfec_encode per repair frame, as the FEC encoder sends
// them.
void BM_EncodeWfec(benchmark::State& state) {
  const int r = static_cast<int>(state.range(0));
  Group g(kK, r);
  for (auto _ : state) {
    for (int i = 0; i < r; ++i) wfec_encode(g.code, g.src_ptrs.data(), g.repair_ptrs[i], kK + i, kL);
    benchmark::DoNotOptimize(g.repair_ptrs[0][0]);
  }
  SetGroupBytes(state);
}
BENCHMARK(BM_EncodeWfec)->ArgName("r")->Arg(4)->Arg(16);

// Each kernel path on the same rows.
void BM_EncodeKernel(benchmark::State& state) {
  const int r = static_cast<int>(state.range(0));
  const auto kernel = static_cast<GfKernel>(state.range(1));
  if (!wfec_detail::GfKernelSupported(kernel)) {
    state.SkipWithError("kernel not supported by this CPU");
    return;
  }
  Group g(kK, r);
  std::vector<std::vector<uint8_t>> rows(r, std::vector<uint8_t>(kK));
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < kK; ++j) rows[i][j] = wfec_coefficient(g.code, kK + i, j);
  for (auto _ : state) {
    for (int i = 0; i < r; ++i) {
      wfec_detail::GfDotProduct(kernel, g.repair_ptrs[i], g.src_ptrs.data(), rows[i].data(), kK, kL);
    }
    benchmark::DoNotOptimize(g.repair_ptrs[0][0]);
  }
  SetGroupBytes(state);
}
void KernelArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"r", "kernel"});
  for (int r : {4, 16}) {
    for (GfKernel k : {GfKernel::kScalar, GfKernel::kSsse3, GfKernel::kAvx2, GfKernel::kGfniAvx2, GfKernel::kGfniAvx512}) {
      b->Args({r, static_cast<int>(k)});
    }
  }
}
// kernel: 0 plain tables, 1 SSSE3, 2 AVX2 split tables, 3 GFNI with AVX2,
// 4 GFNI with AVX-512 (unsupported ones report an error).
BENCHMARK(BM_EncodeKernel)->Apply(KernelArgs);

void BM_EncodeIsal(benchmark::State& state) {
  const int r = static_cast<int>(state.range(0));
  Group g(kK, r);
  for (auto _ : state) {
    ec_encode_data(kL, kK, r, g.isal_tables.data(), g.src_mut.data(), g.repair_ptrs.data());
    benchmark::DoNotOptimize(g.repair_ptrs[0][0]);
  }
  SetGroupBytes(state);
}
BENCHMARK(BM_EncodeIsal)->ArgName("r")->Arg(4)->Arg(16);

void BM_GroupMemcpy(benchmark::State& state) {
  std::vector<uint8_t> from(kK * kL, 1), to(kK * kL);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to[0]);
  }
  SetGroupBytes(state);
}
BENCHMARK(BM_GroupMemcpy);

// Rebuilding r lost sources (the most a group can lose) from the r repair
// frames: wfec_decode inverts the decoding matrix and computes the missing
// frames.
void BM_DecodeWfec(benchmark::State& state) {
  const int r = static_cast<int>(state.range(0));
  Group g(kK, r);
  std::vector<uint8_t*> frames(kK);
  std::vector<int> index(kK);
  for (auto _ : state) {
    for (int i = 0; i < kK; ++i) {
      const bool lost = i < r;
      frames[i] = lost ? g.repair_ptrs[i] : g.src_mut[i];
      index[i] = lost ? kK + i : i;
    }
    if (wfec_decode(g.code, frames.data(), index.data(), kL) != 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(frames[0][0]);
  }
  SetGroupBytes(state);
}
BENCHMARK(BM_DecodeWfec)->ArgName("r")->Arg(4)->Arg(16);

// The same with ISA-L: invert the same decoding matrix, build its tables
// for the lost rows and compute them.
void BM_DecodeIsal(benchmark::State& state) {
  const int r = static_cast<int>(state.range(0));
  Group g(kK, r);
  std::vector<uint8_t> matrix(kK * kK), inverse(kK * kK), rows(static_cast<size_t>(r) * kK),
      tables(32 * static_cast<size_t>(kK) * r);
  std::vector<uint8_t*> received(kK);
  std::vector<std::vector<uint8_t>> out(r, std::vector<uint8_t>(kL));
  std::vector<uint8_t*> out_ptrs;
  for (auto& f : out) out_ptrs.push_back(f.data());
  for (auto _ : state) {
    for (int i = 0; i < kK; ++i) {
      const bool lost = i < r;
      received[i] = lost ? g.repair_ptrs[i] : g.src_mut[i];
      for (int j = 0; j < kK; ++j) matrix[i * kK + j] = wfec_coefficient(g.code, lost ? kK + i : i, j);
    }
    if (gf_invert_matrix(matrix.data(), inverse.data(), kK) != 0) state.SkipWithError("singular");
    std::memcpy(rows.data(), inverse.data(), rows.size());  // rows 0 .. r-1 are the lost sources
    ec_init_tables(kK, r, rows.data(), tables.data());
    ec_encode_data(kL, kK, r, tables.data(), received.data(), out_ptrs.data());
    benchmark::DoNotOptimize(out_ptrs[0][0]);
  }
  if (out[0] != g.src[0]) state.SkipWithError("ISA-L rebuilt a wrong frame");
  SetGroupBytes(state);
}
BENCHMARK(BM_DecodeIsal)->ArgName("r")->Arg(4)->Arg(16);

// ISA-L's share of a decode alone: the lost rows' tables prepared once, only
// the multiply-adds timed.
void BM_DecodeIsalPrepared(benchmark::State& state) {
  const int r = static_cast<int>(state.range(0));
  Group g(kK, r);
  std::vector<uint8_t> matrix(kK * kK), inverse(kK * kK), tables(32 * static_cast<size_t>(kK) * r);
  std::vector<uint8_t*> received(kK);
  for (int i = 0; i < kK; ++i) {
    const bool lost = i < r;
    received[i] = lost ? g.repair_ptrs[i] : g.src_mut[i];
    for (int j = 0; j < kK; ++j) matrix[i * kK + j] = wfec_coefficient(g.code, lost ? kK + i : i, j);
  }
  gf_invert_matrix(matrix.data(), inverse.data(), kK);
  ec_init_tables(kK, r, inverse.data(), tables.data());
  std::vector<std::vector<uint8_t>> out(r, std::vector<uint8_t>(kL));
  std::vector<uint8_t*> out_ptrs;
  for (auto& f : out) out_ptrs.push_back(f.data());
  for (auto _ : state) {
    ec_encode_data(kL, kK, r, tables.data(), received.data(), out_ptrs.data());
    benchmark::DoNotOptimize(out_ptrs[0][0]);
  }
  SetGroupBytes(state);
}
BENCHMARK(BM_DecodeIsalPrepared)->ArgName("r")->Arg(4)->Arg(16);

// ---- packing ----------------------------------------------------------------

struct Drain : IFramePacketCallback {
  std::vector<std::vector<uint8_t>>* keep = nullptr;
  uint64_t bytes = 0;
  void OnFramePacket(const uint8_t* payload, int len) override {
    bytes += static_cast<uint64_t>(len);
    if (keep) keep->emplace_back(payload, payload + len);
    benchmark::DoNotOptimize(payload[0]);
  }
};

struct Swallow : IFrameUnPackCallback {
  uint64_t bytes = 0;
  void OnSample(int8_t, const uint8_t* data, uint32_t len) override {
    bytes += len;
    benchmark::DoNotOptimize(data[0]);
  }
};

std::vector<uint8_t> SampleBytes(size_t len) {
  std::vector<uint8_t> s(len);
  std::mt19937 rng(3);
  for (auto& b : s) b = static_cast<uint8_t>(rng());
  return s;
}

void BM_Pack(benchmark::State& state) {
  const size_t len = static_cast<size_t>(state.range(0));
  auto sample = SampleBytes(len);
  Drain drain;
  CFramePacker packer;
  packer.SetCallback(&drain);
  packer.SetFrameLen(1000);
  for (auto _ : state) packer.WriteSample(0, sample.data(), static_cast<uint32_t>(len));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * len));
}
BENCHMARK(BM_Pack)->ArgName("sample")->Arg(1200)->Arg(12000)->Arg(120000);

void BM_Unpack(benchmark::State& state) {
  const size_t len = static_cast<size_t>(state.range(0));
  auto sample = SampleBytes(len);
  std::vector<std::vector<uint8_t>> payloads;
  Drain drain;
  drain.keep = &payloads;
  CFramePacker packer;
  packer.SetCallback(&drain);
  packer.SetFrameLen(1000);
  constexpr int kSamples = 64;
  for (int i = 0; i < kSamples; ++i) packer.WriteSample(i == 0, sample.data(), static_cast<uint32_t>(len));
  packer.Flush();
  Swallow sink;
  CFrameUnPacket unpacker;
  unpacker.SetCallback(&sink);
  for (auto _ : state) {
    for (const auto& p : payloads) unpacker.WriteFrame(p.data(), static_cast<uint32_t>(p.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSamples * len));
  if (sink.bytes != state.iterations() * kSamples * len) state.SkipWithError("samples lost");
}
BENCHMARK(BM_Unpack)->ArgName("sample")->Arg(1200)->Arg(12000)->Arg(120000);

void BM_SampleMemcpy(benchmark::State& state) {
  const size_t len = static_cast<size_t>(state.range(0));
  auto sample = SampleBytes(len);
  std::vector<uint8_t> to(len);
  for (auto _ : state) {
    std::memcpy(to.data(), sample.data(), len);
    benchmark::DoNotOptimize(to[0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * len));
}
BENCHMARK(BM_SampleMemcpy)->ArgName("sample")->Arg(1200)->Arg(12000)->Arg(120000);

// ---- channel ----------------------------------------------------------------

void BM_Channel(benchmark::State& state) {
  avqostest::ChannelParams p;
  p.k = static_cast<int>(state.range(0));
  p.r = static_cast<int>(state.range(1));
  p.loss = static_cast<double>(state.range(2)) / 100.0;
  p.mean_burst = static_cast<double>(state.range(3));
  p.nack = state.range(4) != 0;
  p.payloads = 20000;
  p.frame_len = 200;
  avqostest::ChannelResult result;
  for (auto _ : state) result = avqostest::RunChannel(p);
  state.counters["delivered%"] = 100.0 * static_cast<double>(result.delivered) / result.sources;
  state.counters["residual%"] = 100.0 * result.Residual();
  state.counters["mds_same_loss%"] = 100.0 * result.MdsResidual();
  state.counters["frame_loss%"] = 100.0 * static_cast<double>(result.frames_lost) / result.frames_sent;
  if (p.mean_burst <= 1.0) state.counters["mds_theory%"] = 100.0 * avqostest::MdsResidualTheory(p.k, p.r, p.loss);
  state.counters["resent"] = static_cast<double>(result.retransmitted);
  state.counters["wrong"] = static_cast<double>(result.wrong);
}
void ChannelArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"k", "r", "loss%", "burst", "nack"});
  // Video at the default ratio 0.25 (k 8 and 16), audio at 0.75 (k 4 and
  // 12), and the ratio's ceiling for video.
  const int pairs[][2] = {{8, 2}, {16, 4}, {4, 3}, {12, 9}, {8, 6}};
  for (const auto& kr : pairs) {
    for (int loss : {5, 20}) {
      for (int burst : {1, 4}) b->Args({kr[0], kr[1], loss, burst, 0});
    }
  }
  for (int loss : {5, 20}) {
    for (int burst : {1, 4}) b->Args({8, 2, loss, burst, 1});
  }
  b->Iterations(1)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Channel)->Apply(ChannelArgs);

}  // namespace

BENCHMARK_MAIN();
