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

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

// What the threads of one run share. The pool's threads may still be
// looking for work after the last job has returned and run() with it, so
// they hold this, not the caller's stack. The one thing of the caller's a
// thread looking for work reads is a yielding run's stop flag: its caller
// waits until no helper is inside work() (see help) before it returns.
struct Run {
  Run(int first, int count, const std::function<void(int)>* job, const std::atomic<int>* waiting,
      const std::atomic<bool>* stop)
      : first(first), count(count), job(job), waiting(waiting), stop(stop), next(first), done(count - first) {}
  const int first, count;
  const std::function<void(int)>* job;  // read only while a job is left
  // A yielding run begins no job while another caller waits for the pool
  // (waiting) or the caller stops it; the rest are given up.
  const std::atomic<int>* waiting;
  const std::atomic<bool>* stop;
  std::atomic<int> next;
  std::atomic<int> given_up_at{-1};  // the first job given up, if any
  std::latch done;  // counts jobs ended or given up
  // Helpers inside work(): one may have found a job left and be about to
  // read `stop` after every job has ended.
  std::atomic<int> inside{0};

  bool held() const { return waiting != nullptr && (waiting->load() > 0 || Stopped(stop)); }

  void work() {
    for (;;) {
      int n = next.load();
      if (n >= count) return;
      if (held()) {
        // Every job from n on given up at once, by whichever thread gets
        // there first (the others then find next at count).
        if (next.compare_exchange_strong(n, count)) {
          given_up_at.store(n);
          done.count_down(count - n);
          return;
        }
        continue;
      }
      if (!next.compare_exchange_weak(n, n + 1)) continue;
      (*job)(n);
      done.count_down();
    }
  }
  // work() on a pool thread, counted in `inside`. A helper that comes in
  // once the caller saw none inside finds no job left (next is final once
  // done is reached) and touches nothing of the caller's.
  void help() {
    inside.fetch_add(1);
    work();
    if (inside.fetch_sub(1) == 1) inside.notify_all();
  }
  // After done: until no helper is inside work().
  void waitForHelpers() {
    for (int n = inside.load(); n != 0; n = inside.load()) inside.wait(n);
  }
  // Jobs begun from `first` (all ended once done is reached).
  int begun() const {
    const int up = given_up_at.load();
    return (up >= 0 ? up : std::min(next.load(), count)) - first;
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
  runFrom(0, count, job, most, false, nullptr);
}

void WBDrawingPool::runYielding(int count, const std::function<void(int)>& job, int most,
                                const std::atomic<bool>* stop) {
  for (int first = 0; first < count && !Stopped(stop);) {
    first += runFrom(first, count, job, most, true, stop);
    // Held back for another caller: its run first. It has taken the turn
    // once it no longer counts as waiting; until then this one stands back
    // (a moment: the turn is free).
    while (first < count && waiting_.load() > 0 && !Stopped(stop)) std::this_thread::yield();
  }
}

int WBDrawingPool::runFrom(int first, int count, const std::function<void(int)>& job, int most, bool yielding,
                           const std::atomic<bool>* stop) {
  if (count <= first) return 0;
  const int threads = most > 0 ? std::min(most, threads_) : threads_;
  if (count - first == 1 || threads == 1) {
    // On the caller alone, taking no turn: nothing waits for it but the
    // stop (a plain run has none).
    int n = first;
    for (; n < count && !Stopped(stop); ++n) job(n);
    return n - first;
  }
  if (!yielding) waiting_.fetch_add(1);
  std::shared_ptr<Run> run;
  {
    WBASELIB::WAutoLock turn(&turn_);
    if (!yielding) waiting_.fetch_sub(1);
    run = std::make_shared<Run>(first, count, &job, yielding ? &waiting_ : nullptr, stop);
    const int helpers = std::min(threads - 1, count - first - 1);
    for (int h = 0; h < helpers; ++h) pool_.start([run] { run->help(); });
    run->work();
    run->done.wait();
  }
  // The stop flag is the caller's: no helper may still be about to read
  // it. Waited for with the turn given up, so that a caller waiting for
  // the pool waits for no more than the jobs under way (and a plain run's
  // helpers read nothing of the caller's once its jobs are done).
  if (stop != nullptr) run->waitForHelpers();
  return run->begun();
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
