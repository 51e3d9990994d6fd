// The main run loop: the one place where work from any thread is handed to
// the application's main thread (user interface, conference core).
//
// Any thread posts a task; the loop's thread runs tasks one at a time in
// posting order. The loop is driven either by Run() (until Stop()) or, when a
// UI toolkit owns the thread's event loop, by RunOnce() whenever fd() turns
// readable. PostAndWait() lets a worker wait for its task; it runs inline on
// the loop's thread, and a waiting worker can always be released (time-out,
// CancelPendingWaits(), ScopedCancelWaits), so a main thread that stops and
// joins a worker never deadlocks against that worker's wait.
//
// Ownership: the loop owns queued tasks. A task is destroyed on the thread
// that ran it, dropped it or had it refused; tasks are run and destroyed with
// no lock of the loop held, so they may post, wait or destroy the loop.
// Handle is a copyable reference for posting that may outlive the loop: once
// the loop is destroyed, posts are refused (false / kCancelled) and the task
// is destroyed at once on the posting thread; it never runs against freed
// state. Tasks still queued at destruction are destroyed without running and
// their waiters get kCancelled.
//
// Threads: the loop belongs to the thread that created it (or last called
// BindToCurrentThread()); Run(), RunOnce() and BindToCurrentThread() are for
// that thread only. Post(), PostAndWait(), Stop(), CancelPendingWaits(),
// PendingCount(), IsLoopThread() and every Handle operation are for any
// thread. Time-outs are measured on the monotonic clock.
//
// One loop per process may take the main role (MakeMain()); Main() reaches it
// from anywhere. Tests create private loops.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace platform {

namespace internal {
struct MainRunLoopCore;
}  // namespace internal

class MainRunLoop {
 public:
  class ScopedCancelWaits;
  using Task = std::function<void()>;

  // Waits without limit.
  static constexpr std::chrono::milliseconds kNoTimeout = std::chrono::milliseconds::max();

  // Outcome of PostAndWait().
  enum class WaitResult {
    kDone,       // the task ran to its end
    kTimedOut,   // the time-out passed before the task started; it never runs
    kCancelled,  // cancelled, refused or the loop is gone; the task never runs
  };

  // A reference for posting from any thread. Empty (default-constructed)
  // handles, and handles of a destroyed loop, refuse every post.
  class Handle {
   public:
    Handle() = default;
    bool Post(Task task) const;
    WaitResult PostAndWait(Task task, std::chrono::milliseconds timeout = kNoTimeout) const;
    // True on the loop's thread while the loop exists.
    bool IsLoopThread() const;
    // False once the loop is destroyed (or for an empty handle).
    bool IsAlive() const;

   private:
    friend class MainRunLoop;
    friend class ScopedCancelWaits;
    explicit Handle(std::shared_ptr<internal::MainRunLoopCore> core) : core_(std::move(core)) {}
    std::shared_ptr<internal::MainRunLoopCore> core_;
  };

  // Creates a loop bound to the calling thread. When the system refuses an
  // eventfd, fd() is -1 and the loop still works through Run()/RunOnce().
  MainRunLoop();
  // Drops queued tasks (destroyed, not run), cancels waiters, refuses later
  // posts, closes fd() and gives up the main role. Call it on the loop's
  // thread, or on any thread once nothing runs the loop any more.
  ~MainRunLoop();
  MainRunLoop(const MainRunLoop&) = delete;
  MainRunLoop& operator=(const MainRunLoop&) = delete;

  // Makes this loop the process-wide main loop returned by Main(). False when
  // another living loop holds the role. The role ends with the loop.
  bool MakeMain();
  // The process-wide main loop; an empty handle when there is none. Each call
  // looks it up afresh.
  static Handle Main();
  // True on the thread of the process-wide main loop.
  static bool IsMainThread();

  Handle GetHandle() const;

  // Moves the loop to the calling thread (for a loop created on one thread
  // and run on another). Only while nothing runs the loop.
  void BindToCurrentThread();
  bool IsLoopThread() const;

  // Queues `task` to run on the loop's thread after everything queued before
  // it; never runs it within the call, also on the loop's thread. False (and
  // the task destroyed) for an empty task.
  bool Post(Task task);

  // Runs `task` on the loop's thread and waits for it to finish.
  // - On the loop's thread: runs it inline at once (ahead of queued work).
  // - Elsewhere: queues it like Post() and waits. `timeout` bounds only the
  //   wait for the task to start: once it has started, PostAndWait waits for
  //   its end, so on return the task has either run completely or will never
  //   run. A task dropped by the time-out, by CancelPendingWaits(), by a
  //   ScopedCancelWaits or by the loop's destruction is taken off the queue
  //   and destroyed on the waiting thread.
  WaitResult PostAndWait(Task task, std::chrono::milliseconds timeout = kNoTimeout);

  // Runs queued tasks one at a time until Stop() is called, waiting for work
  // when there is none. Returns after the task that was running when Stop()
  // came; tasks still queued stay for a later Run()/RunOnce(). A Stop() that
  // came while the loop was not running makes the next Run() return at once.
  // Loop's thread only.
  void Run();
  // Ends the innermost Run() (see above). Any thread.
  void Stop();

  // Runs the tasks queued at the time of the call (not those they post).
  // When none is queued, waits up to `timeout` for one and runs what is
  // queued then. Returns the number of tasks run; 0 after a time-out.
  // Loop's thread only.
  size_t RunOnce(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

  // A descriptor (eventfd) that is readable exactly while tasks are queued,
  // for a UI toolkit's event loop to watch; it calls RunOnce() when it turns
  // readable. Never read or write it. Valid until the loop is destroyed; -1
  // when unavailable.
  int fd() const;

  // Completes every PostAndWait() whose task has not started with kCancelled;
  // those tasks are taken off the queue and never run. Plain posts stay.
  // Returns the number of waits cancelled. Any thread.
  size_t CancelPendingWaits();

  // Tasks queued now (a snapshot).
  size_t PendingCount() const;

  // While one of these lives, PostAndWait() from other threads than the
  // loop's returns kCancelled at once, and waits pending at its creation are
  // cancelled. Meant for the path that stops and joins a worker thread which
  // may wait on the main thread:
  //
  //   {
  //     platform::MainRunLoop::ScopedCancelWaits no_waits(loop);
  //     worker.Stop();  // joins; the worker's waits cannot block it
  //   }
  //
  // Scopes nest. Create and destroy it on one thread.
  class ScopedCancelWaits {
   public:
    explicit ScopedCancelWaits(MainRunLoop& loop);
    explicit ScopedCancelWaits(const Handle& loop);
    ~ScopedCancelWaits();
    ScopedCancelWaits(const ScopedCancelWaits&) = delete;
    ScopedCancelWaits& operator=(const ScopedCancelWaits&) = delete;

   private:
    std::shared_ptr<internal::MainRunLoopCore> core_;
  };

 private:
  std::shared_ptr<internal::MainRunLoopCore> core_;
};

}  // namespace platform
