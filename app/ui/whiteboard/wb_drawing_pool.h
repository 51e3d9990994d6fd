// A few threads that share the drawing of one page with the thread that
// asks: run(count, job) calls job(0) .. job(count - 1), each once, on the
// pool's threads and the caller's, and returns when all have returned.
// The pool is sized from the machine's cores (those the process may run
// on; at most 8 threads counting the caller); on one core everything runs
// on the caller.
//
//   WBDrawingPool::shared().run(bands, [&](int band) { drawBand(band); });
//
// Jobs must not throw and must not call run themselves.
//
// runYielding(count, job, most, stop) is for long work off the GUI thread:
// it stops handing out jobs once another caller waits for its turn at the
// pool (or `stop` is set), lets that caller go first, and goes on with the
// rest after it, so that a frame never waits for more than the jobs under
// way. It returns when every job has run or, with `stop` set, when those
// begun have; jobs are begun in their order.
//
// runAside(job) runs a job on a thread of the pool's own that is kept
// between calls (one job at a time, in the order given): work drawn aside
// of the GUI thread, which may itself call run. A thread kept warm draws
// as fast as the GUI thread does: a new thread per job first builds its
// own font engines and glyphs and its own heap.
//
// Threads: run and runAside from any thread; calls of run from several
// threads at once take turns.
#pragma once

#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>

#include "baselib/wlock.h"

namespace wbui {

class WBDrawingPool {
 public:
  static WBDrawingPool& shared();

  // How many threads draw at once, the caller's included (at least 1).
  int threads() const { return threads_; }
  // `most`: at most that many threads at once, the caller's included (0:
  // all of them; 1: the caller alone, never waiting for the pool, as a
  // frame painted while the pool draws a sharp page does).
  void run(int count, const std::function<void(int)>& job, int most = 0);
  void runYielding(int count, const std::function<void(int)>& job, int most = 0,
                   const std::atomic<bool>* stop = nullptr);
  // Callers of run waiting for their turn (tests).
  int waiting() const { return waiting_.load(); }
  // False, `job` dropped, when that thread could not be started.
  bool runAside(std::function<void()> job) EXCLUDES(asideLock_);

 private:
  void asideLoop() EXCLUDES(asideLock_);
  // Runs jobs from `first` on; the number of jobs begun (all done on
  // return): all that are left unless the run yields.
  int runFrom(int first, int count, const std::function<void(int)>& job, int most, bool yielding,
              const std::atomic<bool>* stop);

  explicit WBDrawingPool(int threads);

  const int threads_;
  QThreadPool pool_;
  WBASELIB::WPlainLock turn_;  // one run at a time: every run may use every thread
  std::atomic<int> waiting_{0};  // callers of run waiting for the turn
  WBASELIB::WPlainLock asideLock_;
  std::condition_variable_any asideWake_;
  std::deque<std::function<void()>> asideJobs_ GUARDED_BY(asideLock_);
  bool asideStarted_ GUARDED_BY(asideLock_) = false;
};

}  // namespace wbui
