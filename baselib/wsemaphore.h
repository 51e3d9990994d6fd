// A counting semaphore with an initial and a maximum count and a timed wait.
// The message queues of the base library block on it.
//
// Releases above the maximum are dropped (ReleaseSemaphore still answers
// true). Waits measure their deadline on the monotonic clock, so a change of
// the system time neither cuts a wait short nor stretches it, and they retry
// while interrupted.
//
// Thread safety: every operation may be called from any thread.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "baselib/wbasetype.h"

namespace WBASELIB {

class WSemaphore {
 public:
  // Nothing compares the two counts: the initial count may exceed the maximum.
  WSemaphore(int32_t initial_count, int32_t maximum_count);
  virtual ~WSemaphore();
  WSemaphore(const WSemaphore&) = delete;
  WSemaphore& operator=(const WSemaphore&) = delete;

  // 0 (WAIT_OBJECT_0) when a unit was taken, 258 (WAIT_TIMEOUT) on time-out
  // or error. INFINITE waits without limit; 0 takes a unit only when one is
  // available at once.
  uint32_t WaitSemaphore(uint32_t timeout_ms);
  // Adds up to `count` units, stopping at the maximum; always true.
  BOOL ReleaseSemaphore(int32_t count);

  // The semaphore's own mutex, for callers that must read the count
  // consistently with a wait.
  int Lock();
  void UnLock();

  // Units available now (a snapshot, for tests and diagnostics).
  int32_t GetCount();

 private:
  int32_t count_;
  int32_t maximum_;
  pthread_mutex_t mutex_;
  pthread_cond_t cond_;
};

}  // namespace WBASELIB
