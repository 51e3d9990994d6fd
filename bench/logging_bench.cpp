// What a log line costs the calling thread, and how many lines a logger gets
// into a file per second, against spdlog's asynchronous logger as a
// baseline (same kind of design: the caller formats and queues, one thread
// writes).
//
//   *Suppressed   a line below the logger's level
//   *InfoLine     a written INFO line of the usual shape (two arguments),
//                 to a writer that discards it: the caller's share only
//   *FileLines    lines per second that reach a file, in batches the queue
//                 holds, waiting for each batch to be written
//
// Our file writer hands every line to the system at once (so an ERROR
// caller's line is in the file when it resumes); spdlog's file sink buffers
// unless told to flush, so it is measured both ways.
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "logging/cp_interface.h"
#include "logging/log_message.h"
#include "logging/log_mgr.h"

namespace {

constexpr int kBatch = 5000;

// Counts the lines that reach it. The count has a cache line of its own:
// the writer thread bumps it for every line, and sharing a line with data
// the calling thread reads would charge the caller for it.
class CountingWriter : public Zorvex::ILogWriter {
 public:
  void AppendLog(const char*, uint32_t, Zorvex::LogLevel) override {
    count.fetch_add(1, std::memory_order_relaxed);
  }
  alignas(64) std::atomic<uint64_t> count{0};
  char pad[64 - sizeof(std::atomic<uint64_t>)];
};

template <class Mutex>
class CountingSink : public spdlog::sinks::base_sink<Mutex> {
 public:
  alignas(64) std::atomic<uint64_t> count{0};
  char pad[64 - sizeof(std::atomic<uint64_t>)];

 protected:
  void sink_it_(const spdlog::details::log_msg&) override {
    count.fetch_add(1, std::memory_order_relaxed);
  }
  void flush_() override {}
};

std::string TempFolder() {
  char pattern[] = "/tmp/zorvex-logbench-XXXXXX";
  const char* made = mkdtemp(pattern);
  return made ? made : "/tmp";
}

// One manager for the whole run, with a quiet logger (level TRACE), a
// logger that takes everything into a counting writer, and a file logger.
struct Ours {
  Ours() : folder(TempFolder()) {
    Zorvex::InitCrossPlatformInterface();
    mgr = std::make_unique<Zorvex::LogMgr>(folder.c_str());
    Zorvex::LoggerParam param;
    param.mode = 0;
    param.SetName("quiet");
    quiet = mgr->RegisterLogger(param, Zorvex::LogLevelTrace);
    param.SetName("counted");
    counted = mgr->RegisterLogger(param, Zorvex::LogLevelInfo);
    mgr->AddLogWriter(counted, &counter);
    param.SetName("file");
    param.SetFolder(folder);
    param.mode = Zorvex::LoggerModeFile;
    file = mgr->RegisterLogger(param, Zorvex::LogLevelInfo);
    mgr->AddLogWriter(file, &file_counter);
  }
  ~Ours() {
    mgr.reset();
    Zorvex::UninitCrossPlatformInterface();
    Zorvex::LinuxRemoveDir(folder.c_str());
  }
  std::string folder;
  std::unique_ptr<Zorvex::LogMgr> mgr;
  int64_t quiet = 0, counted = 0, file = 0;
  CountingWriter counter, file_counter;
};

Ours& GetOurs() {
  static Ours ours;
  return ours;
}

struct Theirs {
  Theirs() : folder(TempFolder()) {
    spdlog::init_thread_pool(8192, 1);
    pattern = "%Y-%m-%d %H:%M:%S.%f %L %t %s %#] %v";
    quiet = MakeLogger("quiet", std::make_shared<spdlog::sinks::null_sink_mt>());
    quiet->set_level(spdlog::level::info);
    counter = std::make_shared<CountingSink<std::mutex>>();
    counted = MakeLogger("counted", counter);
    file_counter = std::make_shared<CountingSink<std::mutex>>();
    file = MakeLogger("file", std::make_shared<spdlog::sinks::basic_file_sink_mt>(folder + "/spdlog.log"),
                      file_counter);
    flushed_counter = std::make_shared<CountingSink<std::mutex>>();
    flushed = MakeLogger(
        "flushed", std::make_shared<spdlog::sinks::basic_file_sink_mt>(folder + "/spdlog-flushed.log"),
        flushed_counter);
    flushed->flush_on(spdlog::level::trace);
  }
  ~Theirs() {
    spdlog::shutdown();
    Zorvex::LinuxRemoveDir(folder.c_str());
  }

  std::shared_ptr<spdlog::async_logger> MakeLogger(const std::string& name, spdlog::sink_ptr sink,
                                                   spdlog::sink_ptr second = nullptr) {
    std::vector<spdlog::sink_ptr> sinks{sink};
    if (second) sinks.push_back(second);
    auto logger = std::make_shared<spdlog::async_logger>(name, sinks.begin(), sinks.end(),
                                                         spdlog::thread_pool(),
                                                         spdlog::async_overflow_policy::block);
    logger->set_pattern(pattern);
    logger->set_level(spdlog::level::trace);
    return logger;
  }

  std::string folder;
  std::string pattern;
  std::shared_ptr<spdlog::async_logger> quiet, counted, file, flushed;
  std::shared_ptr<CountingSink<std::mutex>> counter, file_counter, flushed_counter;
};

Theirs& GetTheirs() {
  static Theirs theirs;
  return theirs;
}

void WaitUntil(const std::atomic<uint64_t>& count, uint64_t target) {
  while (count.load(std::memory_order_relaxed) < target) std::this_thread::yield();
}

#define SPDLOG_AT(logger, level, ...) \
  (logger)->log(spdlog::source_loc{__FILE__, __LINE__, ""}, level, __VA_ARGS__)

// --- Suppressed line -----------------------------------------------------------

void BM_ZorvexSuppressed(benchmark::State& state) {
  Ours& ours = GetOurs();
  int user = 42;
  for (auto _ : state) {
    ZO_LOG(ours.mgr.get(), ours.quiet, Zorvex::LogLevelInfo, "user %d joined room %s", user, "r1");
    benchmark::DoNotOptimize(user);
  }
}
BENCHMARK(BM_ZorvexSuppressed)->Threads(1)->Threads(4);

void BM_SpdlogSuppressed(benchmark::State& state) {
  Theirs& theirs = GetTheirs();
  int user = 42;
  for (auto _ : state) {
    SPDLOG_AT(theirs.quiet, spdlog::level::debug, "user {} joined room {}", user, "r1");
    benchmark::DoNotOptimize(user);
  }
}
BENCHMARK(BM_SpdlogSuppressed)->Threads(1)->Threads(4);

// --- Written INFO line: the caller's cost -----------------------------------------

void BM_ZorvexInfoLine(benchmark::State& state) {
  Ours& ours = GetOurs();
  const uint64_t before = ours.counter.count.load();
  int user = 42;
  for (auto _ : state) {
    ZO_LOG(ours.mgr.get(), ours.counted, Zorvex::LogLevelInfo, "user %d joined room %s", user, "r1");
  }
  // A synchronous line: every line before it has been written, so the
  // count shows whether any were dropped on a full queue.
  ZO_LOG(ours.mgr.get(), ours.counted, Zorvex::LogLevelError, "sync");
  if (state.threads() == 1) {
    state.counters["written"] =
        benchmark::Counter(static_cast<double>(ours.counter.count.load() - before - 1) /
                           static_cast<double>(state.iterations()));
  }
}
BENCHMARK(BM_ZorvexInfoLine)->Threads(1)->Threads(4);

void BM_SpdlogInfoLine(benchmark::State& state) {
  Theirs& theirs = GetTheirs();
  int user = 42;
  for (auto _ : state) {
    SPDLOG_AT(theirs.counted, spdlog::level::info, "user {} joined room {}", user, "r1");
  }
}
BENCHMARK(BM_SpdlogInfoLine)->Threads(1)->Threads(4);

// --- Lines per second into a file ---------------------------------------------------

void BM_ZorvexFileLines(benchmark::State& state) {
  Ours& ours = GetOurs();
  int user = 42;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      ZO_LOG(ours.mgr.get(), ours.file, Zorvex::LogLevelInfo, "user %d joined room %s", user, "r1");
    }
    // Returns once the batch is in the file.
    ZO_LOG(ours.mgr.get(), ours.file, Zorvex::LogLevelError, "batch written");
  }
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * (kBatch + 1),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ZorvexFileLines)->UseRealTime()->Unit(benchmark::kMillisecond);

void SpdlogFileLines(benchmark::State& state, spdlog::async_logger& logger,
                     std::atomic<uint64_t>& count) {
  int user = 42;
  for (auto _ : state) {
    const uint64_t target = count.load() + kBatch + 1;
    for (int i = 0; i < kBatch; ++i) {
      SPDLOG_AT(&logger, spdlog::level::info, "user {} joined room {}", user, "r1");
    }
    SPDLOG_AT(&logger, spdlog::level::err, "batch written");
    WaitUntil(count, target);
  }
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * (kBatch + 1),
                         benchmark::Counter::kIsRate);
}

void BM_SpdlogFileLinesBuffered(benchmark::State& state) {
  Theirs& theirs = GetTheirs();
  SpdlogFileLines(state, *theirs.file, theirs.file_counter->count);
}
BENCHMARK(BM_SpdlogFileLinesBuffered)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SpdlogFileLinesFlushedEachLine(benchmark::State& state) {
  Theirs& theirs = GetTheirs();
  SpdlogFileLines(state, *theirs.flushed, theirs.flushed_counter->count);
}
BENCHMARK(BM_SpdlogFileLinesFlushedEachLine)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
