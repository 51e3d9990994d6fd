#include "platform/background_work.h"

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

struct Registry {
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::condition_variable ended;
  size_t running = 0;  // under mutex
};

// Never destroyed: a work thread left running past StopBackgroundWork's
// limit may still finish during the program's exit and must find it.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

thread_local bool t_on_work_thread = false;

}  // namespace

void StartBackgroundWork(std::function<void()> work) {
  Registry& r = TheRegistry();
  {
    std::lock_guard<std::mutex> hold(r.mutex);
    ++r.running;
  }
  // Detached, but counted: the last thing a thread does is count itself
  // out, after the work and everything it captured are gone, so what is
  // left of it (the thread's own end) touches nothing of the program's.
  try {
    std::thread([&r, work = std::move(work)]() mutable {
      t_on_work_thread = true;
      work();
      work = nullptr;
      std::lock_guard<std::mutex> hold(r.mutex);
      --r.running;
      r.ended.notify_all();
    }).detach();
  } catch (...) {
    std::lock_guard<std::mutex> hold(r.mutex);
    --r.running;
    throw;
  }
}

bool StopBackgroundWork(std::chrono::milliseconds limit) {
  Registry& r = TheRegistry();
  r.stopping.store(true);
  r.stopping.notify_all();  // for work that waits on the flag itself
  std::unique_lock<std::mutex> hold(r.mutex);
  if (r.ended.wait_for(hold, limit, [&r] { return r.running == 0; })) return true;
  std::fprintf(stderr, "background work: %zu thread(s) still running after %lld ms, left to end by themselves\n",
               r.running, static_cast<long long>(limit.count()));
  return false;
}

const std::atomic<bool>* StopFlagOfThisThread() { return t_on_work_thread ? &TheRegistry().stopping : nullptr; }

void ResetBackgroundWorkForTesting() { TheRegistry().stopping.store(false); }

}  // namespace platform
