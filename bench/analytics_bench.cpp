// Analytics stores and crash archives:
//  - appends to a store of N records (JSON lines appended at the end) against
//    the read-whole-list / write-whole-list form, at N = 100 and 10,000;
//  - zipping a folder of incompressible and text data against `zip -r -6`;
//  - a crash-archive upload to a loopback FTP server against `curl -T`;
//  - the process's CPU time while a collector delays its reply by 2 s (the
//    waiting thread blocks in the transfer's poll, it does not spin).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <ctime>

#include "app/analytics/http_post.h"
#include "app/analytics/record_store.h"
#include "app/analytics/ums_agent.h"
#include "app/shell/crash/crash_upload.h"
#include "app/shell/crash/ftp_upload.h"
#include "tools/analytics_collector/loopback_collector.h"

namespace {
namespace fs = std::filesystem;

std::string TempDir() {
  std::string t = "/tmp/zorvex_analytics_bench_XXXXXX";
  if (!mkdtemp(t.data())) return {};
  return t;
}

const std::string kRecord =
    R"({"event_id":"launch_Mac","time":"2026-12-14 03:00:00","activity":"org.zorvex.client","label":"","acc":1,"version":"5.0","deviceId":"0A1B2C3D-0000-4000-8000-000000000000"})";

// 10,000 appends to one store: the time of appends 1-100 against that of
// appends 9,901-10,000 (linear cost means the same time per append).
void BM_StoreAppendRun(benchmark::State& state) {
  for (auto _ : state) {
    const std::string dir = TempDir();
    analytics::RecordStore store(dir, "eventArray", 1000000);
    double first = 0, last = 0;
    for (int i = 0; i < 10000; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      store.Append(kRecord);
      double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
      if (i < 100) first += us;
      if (i >= 9900) last += us;
    }
    state.counters["first100_us"] = first;
    state.counters["last100_us"] = last;
    fs::remove_all(dir);
  }
}
BENCHMARK(BM_StoreAppendRun)->Iterations(3)->Unit(benchmark::kMillisecond);

// One append done as read all, add one, write all, on a store of range(0).
void BM_StoreAppendWholeListRewrite(benchmark::State& state) {
  const std::string dir = TempDir();
  analytics::RecordStore store(dir, "eventArray", 1000000);
  std::vector<std::string> base(static_cast<size_t>(state.range(0)), kRecord);
  store.ReplaceAll(base);
  for (auto _ : state) {
    std::vector<std::string> all = store.ReadAll();
    all.push_back(kRecord);
    store.ReplaceAll(all);
    state.PauseTiming();
    store.ReplaceAll(base);
    state.ResumeTiming();
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_StoreAppendWholeListRewrite)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A folder of range(0) MB: half random bytes, half log text.
std::string MakeCrashFolder(int64_t mb) {
  const std::string dir = TempDir();
  fs::create_directories(dir + "/logDoc/log");
  std::mt19937 rng(7);
  std::string random(static_cast<size_t>(mb) << 19, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  std::ofstream(dir + "/logDoc/core.bin", std::ios::binary) << random;
  std::string text;
  while (text.size() < (static_cast<size_t>(mb) << 19))
    text += "2026-12-14 03:00:00.123 [media] frame " + std::to_string(text.size()) + " sent to peer 4\n";
  std::ofstream(dir + "/logDoc/log/client.log", std::ios::binary) << text;
  return dir;
}

void BM_ZipCrashFolder(benchmark::State& state) {
  const std::string dir = MakeCrashFolder(state.range(0));
  for (auto _ : state) {
    if (!shellcrash::ZipFolder(dir + "/logDoc", dir + "/out.zip")) state.SkipWithError("zip failed");
    fs::remove(dir + "/out.zip");
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_ZipCrashFolder)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ZipCommandLine(benchmark::State& state) {
  const std::string dir = MakeCrashFolder(state.range(0));
  const std::string cmd = "cd " + dir + "/logDoc && zip -q -r -6 " + dir + "/out.zip .";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("zip failed");
    fs::remove(dir + "/out.zip");
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_ZipCommandLine)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

// The loopback FTP server of the tests.
struct Ftp {
  pid_t pid = -1;
  int port = 0;
  std::string root = TempDir();
  Ftp() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      execl("/usr/bin/python3", "python3", ZORVEX_FTP_SERVER, root.c_str(), "u", "p", "--",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    char buf[64] = {0};
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 10000) > 0 && read(out[0], buf, sizeof buf - 1) > 6) port = std::atoi(buf + 6);
    close(out[0]);
  }
  ~Ftp() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    fs::remove_all(root);
  }
};

std::string MakeFile(int64_t mb) {
  const std::string dir = TempDir();
  std::mt19937 rng(9);
  std::string data(static_cast<size_t>(mb) << 20, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  std::ofstream(dir + "/a.zip", std::ios::binary) << data;
  return dir;
}

void BM_FtpUpload(benchmark::State& state) {
  Ftp ftp;
  const std::string dir = MakeFile(state.range(0));
  shellcrash::KTXFtpUpload up;
  up.userName = "u";
  up.userPwd = "p";
  const std::string folder = "ftp://127.0.0.1:" + std::to_string(ftp.port) + "/";
  for (auto _ : state) {
    shellcrash::FtpResult r = up.startSendFile(folder, dir + "/a.zip");
    if (!r.success) state.SkipWithError(("upload failed: " + r.status).c_str());
  }
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
  fs::remove_all(dir);
}
BENCHMARK(BM_FtpUpload)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FtpCurlCommand(benchmark::State& state) {
  Ftp ftp;
  const std::string dir = MakeFile(state.range(0));
  const std::string cmd = "curl -s -T " + dir + "/a.zip -u u:p ftp://127.0.0.1:" + std::to_string(ftp.port) + "/";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
  fs::remove_all(dir);
}
BENCHMARK(BM_FtpCurlCommand)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// One post whose reply comes after 2 s: wall time and the CPU time the
// whole process spent meanwhile (collector included).
void BM_DelayedReplyCpu(benchmark::State& state) {
  collectortest::LoopbackCollector collector;
  collector.Script({{200, R"({"flag":1})", std::chrono::milliseconds(2000)}});
  double cpu = 0;
  for (auto _ : state) {
    const double before = ProcessCpuMs();
    analytics::HttpRequest req;
    req.url = collector.url() + "/postEvent";
    req.body = "content={}";
    req.deadline = std::chrono::seconds(5);
    analytics::HttpReply reply = analytics::HttpPost(req);
    cpu += ProcessCpuMs() - before;
    if (!reply.responded) state.SkipWithError("no reply");
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_DelayedReplyCpu)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
