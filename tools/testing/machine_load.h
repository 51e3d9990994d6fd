// Whether the processes of a real-time test had the processor time to keep
// their pace: a process that falls behind on a machine with more work than
// cores is no fault of the code.
//
// The best measure is the processes' own: the time their threads spent
// ready to run but waiting for a processor (the kernel's per-thread
// run-queue delay, /proc/<pid>/task/<tid>/schedstat): whatever kept them
// waiting shows, and nothing else. The machine-wide figures stand in when
// no process is named:
// the run queue sampled through the stretch, and the kernel's share of the
// stretch during which some task waited for a processor
// (/proc/pressure/cpu). The one-minute load average alone misjudges both
// ways: it trails the machine by a minute, so the first tests of a
// parallel run see the quiet of the link step before them.
//
//   toolstest::MachineLoad load({alice.pid(), bob.pid()});  // starts sampling
//   ... the stretch that must keep its pace ...
//   load.Stop();
//   if (load.Overloaded()) ...     // then hold the pace loosely
//   << load.Describe()
//
// Threads: one object per test thread; a sampler thread of its own runs
// until Stop or destruction. Name the processes while they run: one that
// ended before the first sample counts as having waited for nothing.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "baselib/usable_cores.h"

namespace toolstest {

class MachineLoad {
 public:
  explicit MachineLoad(std::vector<pid_t> watched = {})
      : watched_(std::move(watched)),
        run_delay_ns_(watched_.size()),
        start_(std::chrono::steady_clock::now()),
        stall_start_us_(CpuStallMicroseconds()) {
    sampler_ = std::jthread([this](std::stop_token stop) { Sample(stop); });
  }
  ~MachineLoad() { Stop(); }
  MachineLoad(const MachineLoad&) = delete;
  MachineLoad& operator=(const MachineLoad&) = delete;

  // Ends the stretch; the figures below are over it. Idempotent.
  void Stop() {
    if (!sampler_.joinable()) return;
    sampler_.request_stop();
    sampler_.join();
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const long long stall_end_us = CpuStallMicroseconds();
    if (stall_start_us_ >= 0 && stall_end_us >= stall_start_us_ && seconds_ > 0)
      stall_share_ = static_cast<double>(stall_end_us - stall_start_us_) / 1e6 / seconds_;
    if (getloadavg(&load_average_, 1) != 1) load_average_ = 0;
  }

  // Tasks ready to run, on average over the stretch (the sampler not counted).
  double MeanRunnable() const {
    const long n = samples_.load();
    return n > 0 ? static_cast<double>(runnable_sum_.load()) / static_cast<double>(n) : 0;
  }
  // Of the named processes, the largest share of the stretch that its
  // threads together spent waiting for a processor (after Stop).
  double WatchedWaitShare() const {
    if (seconds_ <= 0) return 0;
    long long most = 0;
    for (long long ns : run_delay_ns_) most = std::max(most, ns);
    return static_cast<double>(most) / 1e9 / seconds_;
  }

  // More work than the cores could do in time: for the named processes,
  // their threads waited for a processor more than a quarter of the
  // stretch;
  // without named processes, the machine had more work than the cores this
  // process may use, by any of the machine-wide measures.
  bool Overloaded() const {
    if (!watched_.empty()) return WatchedWaitShare() > kWatchedWaitOverloaded;
    const double cores = WBASELIB::UsableCores();
    return load_average_ > cores || MeanRunnable() > cores || stall_share_ > kStallShareOverloaded;
  }

  std::string Describe() const {
    std::ostringstream text;
    if (!watched_.empty())
      text << "the watched processes' threads waited for a core up to " << 100 * WatchedWaitShare()
           << " % of the time; ";
    text << "load " << load_average_ << ", " << MeanRunnable() << " runnable on average, " << WBASELIB::UsableCores()
         << " usable cores";
    if (stall_share_ >= 0) text << ", some task waited for a core " << 100 * stall_share_ << " % of the time";
    return text.str();
  }

 private:
  // A named process whose threads waited for a processor, together, more
  // than this share of the stretch fell behind for want of one. A
  // sanitized client's threads wait 7-9 % on a quiet machine (many
  // threads, each waking often), about half with twice as much work as
  // cores.
  static constexpr double kWatchedWaitOverloaded = 0.25;
  // A task waited for a processor during more than this share of the time:
  // the machine had no time to spare, whatever its averages say.
  static constexpr double kStallShareOverloaded = 0.25;

  void Sample(const std::stop_token& stop) {
    std::mutex m;
    std::condition_variable_any wake;
    std::unique_lock<std::mutex> hold(m);
    // Per named process: each thread's run-queue delay when first and last
    // seen (a thread that ends keeps what it had at its last sample).
    std::vector<std::map<long, std::pair<long long, long long>>> threads(watched_.size());
    for (int tick = 0;; ++tick) {
      const long running = ProcsRunning();
      if (running > 0) {
        runnable_sum_ += running - 1;  // the sampler itself, reading
        ++samples_;
      }
      if (tick % 2 == 0 || stop.stop_requested()) {
        for (size_t i = 0; i < watched_.size(); ++i) {
          ReadRunDelays(watched_[i], &threads[i]);
          long long sum = 0;
          for (const auto& [tid, delays] : threads[i]) sum += delays.second - delays.first;
          run_delay_ns_[i] = sum;
        }
      }
      if (stop.stop_requested()) break;
      wake.wait_for(hold, stop, std::chrono::milliseconds(50), [] { return false; });
    }
  }

  // Each thread of `pid`: the second figure of its schedstat, the
  // nanoseconds it spent runnable on a run queue.
  static void ReadRunDelays(pid_t pid, std::map<long, std::pair<long long, long long>>* threads) {
    if (pid <= 0) return;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
      std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
      long long on_cpu = 0, waited = 0;
      if (!(stat >> on_cpu >> waited)) continue;
      const long tid = std::atol(entry->d_name);
      auto [at, inserted] = threads->try_emplace(tid, waited, waited);
      if (!inserted) at->second.second = std::max(at->second.second, waited);
    }
    closedir(dir);
  }

  static long ProcsRunning() {
    std::ifstream stat("/proc/stat");
    std::string word;
    while (stat >> word) {
      if (word == "procs_running") {
        long n = 0;
        return stat >> n ? n : -1;
      }
      stat.ignore(1 << 16, '\n');
    }
    return -1;
  }

  // "some ... total=N": microseconds during which some task waited for a
  // processor, since boot. -1 where the kernel has no pressure figures.
  static long long CpuStallMicroseconds() {
    std::ifstream pressure("/proc/pressure/cpu");
    std::string line;
    while (std::getline(pressure, line)) {
      if (line.rfind("some ", 0) != 0) continue;
      const size_t at = line.find("total=");
      if (at == std::string::npos) return -1;
      return std::atoll(line.c_str() + at + 6);
    }
    return -1;
  }

  const std::vector<pid_t> watched_;
  // Written by the sampler, read after it was joined.
  std::vector<long long> run_delay_ns_;
  const std::chrono::steady_clock::time_point start_;
  const long long stall_start_us_;
  std::atomic<long> runnable_sum_{0};
  std::atomic<long> samples_{0};
  double seconds_ = 0;
  // The share of the stretch during which some task waited for a
  // processor; negative where the kernel does not say.
  double stall_share_ = -1;
  double load_average_ = 0;
  std::jthread sampler_;  // last: stops before the figures it writes go
};

}  // namespace toolstest
