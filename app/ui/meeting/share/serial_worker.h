// SerialWorker: one background thread that runs posted tasks one after the
// other, in order. The desktop-share view stops its viewer here, since a
// stop may join the viewer's own thread and must not hold up the main
// thread; running stops in order on one thread also keeps two stops from
// overlapping.
//
//   SerialWorker worker("vnc-stop");
//   worker.Post([port] { port->Stop(); });
//
// The destructor runs what is still queued, then joins the thread.
// Threads: Post from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "baselib/wlock.h"

namespace zvmeeting {

class SerialWorker {
 public:
  explicit SerialWorker(std::string name);
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void Post(std::function<void()> task) EXCLUDES(lock_);

 private:
  void Run() EXCLUDES(lock_);

  const std::string name_;
  WBASELIB::WPlainLock lock_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> tasks_ GUARDED_BY(lock_);
  bool quit_ GUARDED_BY(lock_) = false;
  std::thread thread_;
};

}  // namespace zvmeeting
