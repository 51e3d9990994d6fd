#include "platform/background_work.h"

#include <condition_variable>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

struct Worker {
  std::thread thread;
  bool done = false;  // under Registry::mutex
};

struct Registry {
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::condition_variable ended;
  std::list<std::shared_ptr<Worker>> workers;  // under mutex
};

// Never destroyed: a work thread left running past StopBackgroundWork's
// limit may still finish during the program's exit and must find it.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

thread_local bool t_on_work_thread = false;

// Joins (outside the lock) the threads of work that has ended.
void ReapEnded(Registry& r) {
  std::list<std::shared_ptr<Worker>> ended;
  {
    std::lock_guard<std::mutex> hold(r.mutex);
    for (auto it = r.workers.begin(); it != r.workers.end();) {
      if ((*it)->done) {
        ended.push_back(std::move(*it));
        it = r.workers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& w : ended) w->thread.join();
}

}  // namespace

void StartBackgroundWork(std::function<void()> work) {
  Registry& r = TheRegistry();
  ReapEnded(r);
  auto worker = std::make_shared<Worker>();
  std::lock_guard<std::mutex> hold(r.mutex);
  // The thread's first step takes the lock, so it cannot mark itself done
  // before it is in the list.
  worker->thread = std::thread([&r, worker, work = std::move(work)] {
    t_on_work_thread = true;
    work();
    std::lock_guard<std::mutex> hold(r.mutex);
    worker->done = true;
    r.ended.notify_all();
  });
  r.workers.push_back(std::move(worker));
}

bool StopBackgroundWork(std::chrono::milliseconds limit) {
  Registry& r = TheRegistry();
  r.stopping.store(true);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock<std::mutex> hold(r.mutex);
  const bool all_ended = r.ended.wait_until(hold, deadline, [&r] {
    for (const auto& w : r.workers)
      if (!w->done) return false;
    return true;
  });
  std::list<std::shared_ptr<Worker>> workers = std::move(r.workers);
  r.workers.clear();
  hold.unlock();
  size_t left = 0;
  for (auto& w : workers) {
    std::unique_lock<std::mutex> check(r.mutex);
    const bool done = w->done;
    check.unlock();
    if (done) {
      w->thread.join();
    } else {
      w->thread.detach();
      ++left;
    }
  }
  if (left > 0)
    std::fprintf(stderr, "background work: %zu thread(s) still running after %lld ms, left to end by themselves\n",
                 left, static_cast<long long>(limit.count()));
  return all_ended;
}

const std::atomic<bool>* StopFlagOfThisThread() { return t_on_work_thread ? &TheRegistry().stopping : nullptr; }

void ResetBackgroundWorkForTesting() { TheRegistry().stopping.store(false); }

}  // namespace platform
