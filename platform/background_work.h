// Threads for one-off blocking work whose answer is posted back to the main
// run loop: a request to a web service, a server lookup. Unlike plain
// detached threads they end before the program does: at the end of main the
// shell calls StopBackgroundWork(), which raises the stop flag (requests
// made on these threads end at once, unanswered, see StopFlagOfThisThread)
// and waits until every piece of work has ended, so none of them still runs
// while the program's static objects (constants, the log) are destroyed.
//
//   platform::StartBackgroundWork([=] { auto reply = Post(...); main.Post(...); });
//   ...
//   platform::StopBackgroundWork(std::chrono::seconds(5));  // once the run loop has ended
//
// Threads: every function is for any thread; StopBackgroundWork must not be
// called from a background work thread (it would wait for itself).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace platform {

// Runs `work` on a thread of its own, which ends with it. Work started
// while StopBackgroundWork runs, or after it, still runs, but with the stop
// flag raised.
void StartBackgroundWork(std::function<void()> work);

// Raises the stop flag and waits for every piece of work to end; true when
// all of them ended within `limit`. Work still running then is left to end
// by itself (and logged on stderr): a wait without end at exit would be
// worse than its race with the program's end.
bool StopBackgroundWork(std::chrono::milliseconds limit);

// On a background work thread: the stop flag, for blocking calls that can
// give up early (the HTTP client checks it while it waits; raising it also
// wakes a wait() on it). Elsewhere null.
const std::atomic<bool>* StopFlagOfThisThread();

// Lowers the stop flag again, for tests that stop and then start work in
// one process.
void ResetBackgroundWorkForTesting();

}  // namespace platform
