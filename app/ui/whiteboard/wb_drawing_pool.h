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
  // False, `job` dropped, when that thread could not be started.
  bool runAside(std::function<void()> job) EXCLUDES(asideLock_);

 private:
  void asideLoop() EXCLUDES(asideLock_);

  explicit WBDrawingPool(int threads);

  const int threads_;
  QThreadPool pool_;
  WBASELIB::WPlainLock turn_;  // one run at a time: every run may use every thread
  WBASELIB::WPlainLock asideLock_;
  std::condition_variable_any asideWake_;
  std::deque<std::function<void()>> asideJobs_ GUARDED_BY(asideLock_);
  bool asideStarted_ GUARDED_BY(asideLock_) = false;
};

}  // namespace wbui
