// The framework's start and release through the C entry points, and what a
// started, idle framework costs: resident memory and threads (counters).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "vezororod/frameworkobject/framework_object.h"

namespace {

// The benchmark's own data folder, so the user's is never touched.
void UseTempDataFolder() {
  static bool done = [] {
    if (std::getenv("ZORVEX_DATA_DIR") == nullptr) {
      char pattern[] = "/tmp/zorvex_bench_XXXXXX";
      if (const char* made = ::mkdtemp(pattern)) ::setenv("ZORVEX_DATA_DIR", made, 1);
    }
    return true;
  }();
  (void)done;
}

size_t ThreadCount() {
  size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
    ::closedir(dir);
  }
  return count;
}

// Resident memory in KiB.
double ResidentKiB() {
  long pages = 0, resident = 0;
  if (FILE* file = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(file);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024.0;
}

// Registered first, so that the process holds nothing of an earlier
// start. A started framework left idle for a moment: resident memory and threads
// it adds to the process, and its totals.
void BM_IdleFramework(benchmark::State& state) {
  UseTempDataFolder();
  const double rss_before = ResidentKiB();
  const size_t threads_before = ThreadCount();
  double rss_started = 0;
  size_t threads_started = 0;
  for (auto _ : state) {
    IComponentFactory* factory = nullptr;
    if (FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory) < 0) {
      state.SkipWithError("start failed");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    rss_started = ResidentKiB();
    threads_started = ThreadCount();
    factory->Release();
    FWReleaseFrameWork();
  }
  state.counters["rss_total_KiB"] = rss_started;
  state.counters["rss_added_KiB"] = rss_started - rss_before;
  state.counters["threads_total"] = static_cast<double>(threads_started);
  state.counters["threads_added"] = static_cast<double>(threads_started) - static_cast<double>(threads_before);
}
BENCHMARK(BM_IdleFramework)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FrameworkStart(benchmark::State& state) {
  UseTempDataFolder();
  for (auto _ : state) {
    IComponentFactory* factory = nullptr;
    if (FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory) < 0) {
      state.SkipWithError("start failed");
      break;
    }
    state.PauseTiming();
    factory->Release();
    FWReleaseFrameWork();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FrameworkStart)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_FrameworkRelease(benchmark::State& state) {
  UseTempDataFolder();
  for (auto _ : state) {
    state.PauseTiming();
    IComponentFactory* factory = nullptr;
    if (FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory) < 0) {
      state.SkipWithError("start failed");
      break;
    }
    factory->Release();
    state.ResumeTiming();
    FWReleaseFrameWork();
  }
}
BENCHMARK(BM_FrameworkRelease)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
