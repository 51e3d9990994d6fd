// MainThreadRelay: how a notify sink hands its delegate calls to the main
// thread, in the order the reports came.
//
// The conference core reports on the main thread, so a report normally runs
// the delegate call at once. A report that arrives on another thread is
// posted to the process's main run loop instead, and while anything of this
// relay is still queued there, later reports (also main-thread ones) queue
// behind it: the delegate hears everything in the core's order. A posted
// call carries its own copies of the values and of the weak delegate
// reference, never the sink, so it is harmless when the sink or the window
// is gone by the time it runs. In a process without a main run loop (tools,
// plain tests) every call runs at once.
//
// Reports that need the delegate's answer cannot wait on the main thread
// from a worker; off the main thread they answer the fallback and log it.
//
// Threads: Deliver and Ask from any thread; the relay itself is owned by
// its sink (main thread).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

namespace zvadaptors {

class MainThreadRelay {
 public:
  MainThreadRelay() : m_pQueued(std::make_shared<std::atomic<size_t>>(0)) {}

  // `what` names the report in the log line of a call the loop refused.
  void Deliver(std::function<void()> call, const char* what);
  bool Ask(const std::function<bool()>& ask, bool fallback, const char* what);
  // Calls of this relay posted and not yet run (tests).
  size_t Queued() const { return m_pQueued->load(); }

 private:
  std::shared_ptr<std::atomic<size_t>> m_pQueued;
};

}  // namespace zvadaptors
