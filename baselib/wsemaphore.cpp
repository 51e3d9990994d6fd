/*
 * Keeps the number of free units in count_ under mutex_, and lets waiters sleep on cond_ until a
 * release raises it. WaitSemaphore turns its time-out into one absolute deadline up front, so
 * repeated wake-ups do not lengthen the wait.
 */
#include "baselib/wsemaphore.h"

#include <cerrno>
#include <ctime>

namespace WBASELIB {

WSemaphore::WSemaphore(int32_t initial_count, int32_t maximum_count)
    : count_(initial_count), maximum_(maximum_count) {
  pthread_mutex_init(&mutex_, nullptr);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // Must be set before pthread_cond_init: WaitSemaphore computes its deadline on this clock, and
  // the default condition clock is the real-time one.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&cond_, &attr);
  pthread_condattr_destroy(&attr);
}

WSemaphore::~WSemaphore() {
  pthread_cond_destroy(&cond_);
  pthread_mutex_destroy(&mutex_);
}

uint32_t WSemaphore::WaitSemaphore(uint32_t timeout_ms) {
  const bool forever = timeout_ms == INFINITE;
  timespec deadline{};
  if (!forever) {
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // 64-bit arithmetic: a time-out of up to 49 days must not wrap.
    int64_t nsec = static_cast<int64_t>(deadline.tv_nsec) +
                   static_cast<int64_t>(timeout_ms % 1000) * 1000000;
    // Carries whole seconds out of the nanoseconds: 1500 ms added to a tv_nsec of 900000000 gives
    // 1400000000, so tv_sec grows by 2 and tv_nsec becomes 400000000.
    deadline.tv_sec += static_cast<time_t>(timeout_ms / 1000) + nsec / 1000000000;
    deadline.tv_nsec = static_cast<long>(nsec % 1000000000);
  }

  if (Lock() != 0) return WAIT_TIMEOUT;
  int rc = 0;
  // A loop, because a wake-up may be spurious or another waiter may have taken the unit first.
  while (count_ < 1) {
    if (forever) {
      rc = pthread_cond_wait(&cond_, &mutex_);
      if (rc != 0 && rc != EINTR) {
        UnLock();
        return WAIT_TIMEOUT;
      }
      rc = 0;
    } else {
      do {
        rc = pthread_cond_timedwait(&cond_, &mutex_, &deadline);
      } while (rc == EINTR);
      // rc stays ETIMEDOUT, so the code after the loop takes no unit.
      if (rc == ETIMEDOUT) break;
      if (rc != 0) {
        UnLock();
        return WAIT_TIMEOUT;
      }
    }
  }
  // An expiry does not test the count again: a unit released at the very
  // moment of expiry stays for the next waiter.
  if (rc == 0) --count_;
  UnLock();
  return rc == 0 ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL WSemaphore::ReleaseSemaphore(int32_t count) {
  // Each unit gets its own signal, so releasing several can wake several waiters. A zero or
  // negative count adds nothing.
  for (int32_t i = 0; i < count; ++i) {
    if (Lock() != 0) break;
    if (count_ >= maximum_) {
      UnLock();
      break;
    }
    ++count_;
    pthread_cond_signal(&cond_);
    UnLock();
  }
  return TRUE;
}

int WSemaphore::Lock() {
  int rc;
  do {
    rc = pthread_mutex_lock(&mutex_);
  } while (rc == EINTR);
  return rc;
}

void WSemaphore::UnLock() {
  int rc;
  do {
    rc = pthread_mutex_unlock(&mutex_);
  } while (rc == EINTR);
}

int32_t WSemaphore::GetCount() {
  Lock();
  int32_t c = count_;
  UnLock();
  return c;
}

}  // namespace WBASELIB
