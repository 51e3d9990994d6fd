// Ends the program on SIGINT or SIGTERM while it is still starting.
//
// The shell blocks the stop signals at once and answers them on its main
// loop (a signalfd read by the event loop), so that a stop always runs the
// orderly end. Until that loop runs, nothing would read them: a start held
// by slow work (a huge file in the data folder, a hanging file system)
// would ignore a stop for as long as it lasts. StartupStopWatch reads the
// stop signals on a thread of its own meanwhile; one that arrives ends the
// process at once, after `before_exit` (which writes what must not be
// lost), with the signal's default action, as an unhandled stop would.
// HandOver() ends the watch; signals not yet read stay pending for the
// main loop's own signalfd.
//
// The same watch serves the end: once the main loop has taken a first stop
// and returned, nothing reads a second one while the orderly end runs (the
// room left, the core released, threads joined); a watch made then ends the
// process at once on the next stop, so a person or a session manager who
// does not want to wait is not ignored.
//
//   sigset_t stops = ...;  // SIGINT, SIGTERM, already blocked in every thread
//   StartupStopWatch watch(stops, WriteDefaultsBeforeExit);
//   ... the start ...
//   watch.HandOver();      // the main loop's signalfd reads them from now on
//
// Threads: made, handed over and destroyed on one thread (the main thread);
// `before_exit` runs on the watch's thread.
#pragma once

#include <signal.h>

#include <functional>
#include <thread>

namespace zvshell {

class StartupStopWatch {
 public:
  // `stops` must be blocked in every thread (the watch reads them through
  // a signalfd). Without a signalfd or a thread the watch does nothing.
  // `when` names the phase in the line printed on a stop ("during the
  // start").
  StartupStopWatch(const sigset_t& stops, std::function<void()> before_exit, const char* when = "during the start");
  ~StartupStopWatch();
  StartupStopWatch(const StartupStopWatch&) = delete;
  StartupStopWatch& operator=(const StartupStopWatch&) = delete;

  // Stops watching and returns once the thread has ended. Idempotent.
  void HandOver();

  bool watching() const { return thread_.joinable(); }

 private:
  void Run();

  const char* when_;
  int signal_fd_ = -1;
  int wake_fd_ = -1;
  std::function<void()> before_exit_;
  std::thread thread_;
};

}  // namespace zvshell
