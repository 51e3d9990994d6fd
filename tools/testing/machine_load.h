// How busy the machine was while a real-time test ran: whether a process
// that fell behind its pace had the processor time to keep it.
//
// The one-minute load average alone misjudges this: it trails the machine
// by a minute, so a test that starts with a batch of heavy tests (as the
// first ones of a parallel run do) sees the quiet of the link step before
// it. This samples the run queue itself through the test's stretch, and
// reads the kernel's count of the time tasks waited for a processor
// (/proc/pressure/cpu, where the kernel has it).
//
//   toolstest::MachineLoad load;   // starts sampling
//   ... the stretch that must keep its pace ...
//   load.Stop();
//   if (load.Overloaded()) ...     // then hold the pace loosely
//   << load.Describe()
//
// Threads: one object per test thread; a sampler thread of its own runs
// until Stop or destruction.
#pragma once

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>

#include "baselib/usable_cores.h"

namespace toolstest {

class MachineLoad {
 public:
  MachineLoad() : start_(std::chrono::steady_clock::now()), stall_start_us_(CpuStallMicroseconds()) {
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
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const long long stall_end_us = CpuStallMicroseconds();
    if (stall_start_us_ >= 0 && stall_end_us >= stall_start_us_ && seconds > 0)
      stall_share_ = static_cast<double>(stall_end_us - stall_start_us_) / 1e6 / seconds;
    if (getloadavg(&load_average_, 1) != 1) load_average_ = 0;
  }

  // Tasks ready to run, on average over the stretch (the sampler not counted).
  double MeanRunnable() const {
    const long n = samples_.load();
    return n > 0 ? static_cast<double>(runnable_sum_.load()) / static_cast<double>(n) : 0;
  }
  // The share of the stretch during which some task waited for a processor;
  // negative where the kernel does not say.
  double StallShare() const { return stall_share_; }

  // More work than the cores this process may use, by any of the measures:
  // a process then falls behind its pace without any fault of its own.
  bool Overloaded() const {
    const double cores = WBASELIB::UsableCores();
    return load_average_ > cores || MeanRunnable() > cores || stall_share_ > kStallShareOverloaded;
  }

  std::string Describe() const {
    std::ostringstream text;
    text << "load " << load_average_ << ", " << MeanRunnable() << " runnable on average, " << WBASELIB::UsableCores()
         << " usable cores";
    if (stall_share_ >= 0) text << ", tasks waited for a core " << 100 * stall_share_ << " % of the time";
    return text.str();
  }

 private:
  // A task waited for a processor during more than this share of the time:
  // the machine had no time to spare, whatever its averages say.
  static constexpr double kStallShareOverloaded = 0.25;

  void Sample(const std::stop_token& stop) {
    std::mutex m;
    std::condition_variable_any wake;
    std::unique_lock<std::mutex> hold(m);
    while (!stop.stop_requested()) {
      const long running = ProcsRunning();
      if (running > 0) {
        runnable_sum_ += running - 1;  // the sampler itself, reading
        ++samples_;
      }
      wake.wait_for(hold, stop, std::chrono::milliseconds(50), [] { return false; });
    }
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

  const std::chrono::steady_clock::time_point start_;
  const long long stall_start_us_;
  std::atomic<long> runnable_sum_{0};
  std::atomic<long> samples_{0};
  double stall_share_ = -1;
  double load_average_ = 0;
  std::jthread sampler_;  // last: stops before the figures it writes go
};

}  // namespace toolstest
