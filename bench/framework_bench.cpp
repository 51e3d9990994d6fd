// The framework's memory pool against malloc + memset of the same size, the
// cost of zeroing a buffer against plain memset bandwidth, and the cost of
// creating and releasing a component through a module table.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "vezororod/framework/component_dll.h"
#include "vezororod/framework/frame_unknown.h"
#include "vezororod/framework/memory_allocator.h"

namespace {

constexpr uint32_t kMaxSize = 8 * 1024 * 1024;

// One pool for the whole run, as the framework keeps one per process.
CMemoryAllocator& Pool() {
  static CMemoryAllocator* pool = [] {
    auto* p = new CMemoryAllocator(nullptr);
    p->Init2(128, kMaxSize, 10);
    return p;
  }();
  return *pool;
}

void SizeClasses(benchmark::internal::Benchmark* b) {
  for (int64_t size = 128; size <= kMaxSize; size *= 2) b->Arg(size);
}

void BM_PoolAllocRelease(benchmark::State& state) {
  const auto size = static_cast<uint32_t>(state.range(0));
  CMemoryAllocator& pool = Pool();
  for (auto _ : state) {
    IWBuffer* buffer = nullptr;
    if (pool.Alloc(size, &buffer) != S_OK) {
      state.SkipWithError("Alloc failed");
      break;
    }
    benchmark::DoNotOptimize(buffer);
    buffer->Release();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_PoolAllocRelease)->Apply(SizeClasses);
BENCHMARK(BM_PoolAllocRelease)->Apply(SizeClasses)->Threads(8)->UseRealTime();

void BM_MallocMemsetFree(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = std::malloc(size);
    std::memset(p, 0, size);
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
    std::free(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_MallocMemsetFree)->Apply(SizeClasses);
BENCHMARK(BM_MallocMemsetFree)->Apply(SizeClasses)->Threads(8)->UseRealTime();

// memset alone over memory already touched: the floor for the pool's
// zeroing at each size.
void BM_MemsetOnly(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  auto* p = static_cast<char*>(std::malloc(size));
  std::memset(p, 1, size);
  for (auto _ : state) {
    std::memset(p, 0, size);
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
  }
  std::free(p);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_MemsetOnly)->Apply(SizeClasses);

// --------------------------------------------------------------- components

constexpr _GUID kBenchClass = {0x6a1eb001, 0x5555, 0x4d4d, {0xb0, 0, 0, 0, 0, 0, 0, 0x01}};
constexpr _GUID kBenchInterface = {0x6a1eb002, 0x5555, 0x4d4d, {0xb0, 0, 0, 0, 0, 0, 0, 0x02}};

class IBenchThing : public IUnknown {
 public:
  virtual int Value() = 0;
};

class CBenchThing : public FRAMEWORKSDK::CFrameUnknown, public IBenchThing {
 public:
  CBenchThing(IUnknown* outer, IComponentFactory* factory) : CFrameUnknown("BenchThing", outer, factory) {}
  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == kBenchInterface) return GetComponentInterface(static_cast<IBenchThing*>(this), out);
    return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
  }
  int Value() override { return 1; }

  static FRAMEWORKSDK::INonDelegatingUnknown* CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                             int32_t* result) {
    *result = S_OK;
    return new CBenchThing(outer, factory);
  }
};

// A table of seven entries with the wanted class last, like the largest
// module of the system.
const _GUID kOther[6] = {
    {1, 0, 0, {0}}, {2, 0, 0, {0}}, {3, 0, 0, {0}}, {4, 0, 0, {0}}, {5, 0, 0, {0}}, {6, 0, 0, {0}},
};
const ComponentTemplate kTable[] = {
    {"a", &kOther[0], nullptr, CBenchThing::CreateInstance}, {"b", &kOther[1], nullptr, CBenchThing::CreateInstance},
    {"c", &kOther[2], nullptr, CBenchThing::CreateInstance}, {"d", &kOther[3], nullptr, CBenchThing::CreateInstance},
    {"e", &kOther[4], nullptr, CBenchThing::CreateInstance}, {"f", &kOther[5], nullptr, CBenchThing::CreateInstance},
    {"BenchThing", &kBenchClass, nullptr, CBenchThing::CreateInstance},
};

void BM_CreateComponentRelease(benchmark::State& state) {
  for (auto _ : state) {
    IBenchThing* thing = nullptr;
    CPDllCreateComponent2(kBenchClass, kBenchInterface, nullptr, nullptr, reinterpret_cast<void**>(&thing), kTable,
                          7);
    benchmark::DoNotOptimize(thing);
    thing->Release();
  }
}
BENCHMARK(BM_CreateComponentRelease);
BENCHMARK(BM_CreateComponentRelease)->Threads(8)->UseRealTime();

// The same object made and ended directly: what the table walk, the query
// and the counting add.
void BM_NewDeleteComponent(benchmark::State& state) {
  for (auto _ : state) {
    auto* thing = new CBenchThing(nullptr, nullptr);
    benchmark::DoNotOptimize(thing);
    delete thing;
  }
}
BENCHMARK(BM_NewDeleteComponent);

}  // namespace
BENCHMARK_MAIN();
