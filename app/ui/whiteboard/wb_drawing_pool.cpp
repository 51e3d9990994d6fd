#include "app/ui/whiteboard/wb_drawing_pool.h"

#include <algorithm>
#include <atomic>
#include <latch>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include <pthread.h>

#include "baselib/usable_cores.h"

namespace wbui {

namespace {

constexpr int kMostThreads = 8;

// What the threads of one run share. The pool's threads may still be
// looking for work after the last job has returned and run() with it, so
// they hold this, not the caller's stack.
struct Run {
  explicit Run(int count, const std::function<void(int)>* job) : count(count), job(job), done(count) {}
  const int count;
  const std::function<void(int)>* job;  // read only while a job is left
  std::atomic<int> next{0};
  std::latch done;

  void work() {
    for (int n = next.fetch_add(1); n < count; n = next.fetch_add(1)) {
      (*job)(n);
      done.count_down();
    }
  }
};

}  // namespace

WBDrawingPool& WBDrawingPool::shared() {
  // Never destroyed: its threads wait for work until the process ends.
  static WBDrawingPool* pool = [] {
    const unsigned cores = WBASELIB::UsableCores();
    return new WBDrawingPool(static_cast<int>(std::clamp<unsigned>(cores, 1, kMostThreads)));
  }();
  return *pool;
}

WBDrawingPool::WBDrawingPool(int threads) : threads_(std::max(1, threads)) {
  pool_.setMaxThreadCount(std::max(1, threads_ - 1));
  pool_.setExpiryTimeout(-1);  // kept: a frame should not wait for a thread to start
}

void WBDrawingPool::run(int count, const std::function<void(int)>& job, int most) {
  if (count <= 0) return;
  const int threads = most > 0 ? std::min(most, threads_) : threads_;
  if (count == 1 || threads == 1) {
    for (int n = 0; n < count; ++n) job(n);
    return;
  }
  WBASELIB::WAutoLock turn(&turn_);
  auto run = std::make_shared<Run>(count, &job);
  const int helpers = std::min(threads - 1, count - 1);
  for (int h = 0; h < helpers; ++h) pool_.start([run] { run->work(); });
  run->work();
  run->done.wait();
}

bool WBDrawingPool::runAside(std::function<void()> job) {
  {
    WBASELIB::WAutoLock hold(&asideLock_);
    if (!asideStarted_) {
      try {
        // Never joined: the pool lives until the process ends.
        std::thread([this] { asideLoop(); }).detach();
      } catch (const std::system_error&) {
        return false;
      }
      asideStarted_ = true;
    }
    asideJobs_.push_back(std::move(job));
  }
  asideWake_.notify_one();
  return true;
}

void WBDrawingPool::asideLoop() {
  pthread_setname_np(pthread_self(), "zv-wb-aside");
  for (;;) {
    std::function<void()> job;
    {
      WBASELIB::WAutoLock hold(&asideLock_);
      while (asideJobs_.empty()) asideWake_.wait(asideLock_);
      job = std::move(asideJobs_.front());
      asideJobs_.pop_front();
    }
    job();
  }
}

}  // namespace wbui
