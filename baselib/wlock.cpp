#include "baselib/wlock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace WBASELIB {

namespace {
// pthread calls return their error instead of setting errno; EINTR is not a
// documented result on Linux, but the loop keeps the promise that blocking
// calls of this library never give up because of a signal.
template <typename F>
int RetryEintr(F&& call) {
  int rc;
  do {
    rc = call();
  } while (rc == EINTR);
  return rc;
}
}  // namespace

WLock::WLock() : WMutexBase(PTHREAD_MUTEX_RECURSIVE) {}

WLock::~WLock() = default;

#ifndef NDEBUG
// Debug builds make a second lock on one thread an error instead of a
// deadlock, so WMutexBase::Lock reports it.
WPlainLock::WPlainLock() : WMutexBase(PTHREAD_MUTEX_ERRORCHECK) {}
#else
WPlainLock::WPlainLock() : WMutexBase(PTHREAD_MUTEX_DEFAULT) {}
#endif

WPlainLock::~WPlainLock() = default;

WRWLock::WRWLock() : rwlock_(PTHREAD_RWLOCK_INITIALIZER) {
  pthread_rwlock_init(&rwlock_, nullptr);
}

WRWLock::~WRWLock() { pthread_rwlock_destroy(&rwlock_); }

void WRWLock::RDLock() { RetryEintr([&] { return pthread_rwlock_rdlock(&rwlock_); }); }

void WRWLock::WRLock() {
  RetryEintr([&] { return pthread_rwlock_wrlock(&rwlock_); });
#ifndef NDEBUG
  writer_.store(pthread_self(), std::memory_order_relaxed);
  written_.store(true, std::memory_order_relaxed);
#endif
}

void WRWLock::RDUnLock() { RetryEintr([&] { return pthread_rwlock_unlock(&rwlock_); }); }

void WRWLock::WRUnLock() {
#ifndef NDEBUG
  written_.store(false, std::memory_order_relaxed);
#endif
  RetryEintr([&] { return pthread_rwlock_unlock(&rwlock_); });
}

void WRWLock::AssertWriterHeld() const {
#ifndef NDEBUG
  if (!written_.load(std::memory_order_relaxed) ||
      !pthread_equal(writer_.load(std::memory_order_relaxed), pthread_self())) {
    std::fprintf(stderr, "WBASELIB lock fault: AssertWriterHeld: not held for writing by this thread\n");
    std::abort();
  }
#endif
}

}  // namespace WBASELIB
