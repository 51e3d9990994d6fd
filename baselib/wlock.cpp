#include "baselib/wlock.h"

#include <cerrno>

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

WLock::WLock() {
  pthread_mutexattr_init(&attr_);
  pthread_mutexattr_settype(&attr_, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &attr_);
}

WLock::~WLock() {
  pthread_mutex_destroy(&mutex_);
  pthread_mutexattr_destroy(&attr_);
}

WRWLock::WRWLock() : rwlock_(PTHREAD_RWLOCK_INITIALIZER) {
  pthread_rwlock_init(&rwlock_, nullptr);
}

WRWLock::~WRWLock() { pthread_rwlock_destroy(&rwlock_); }

void WRWLock::RDLock() { RetryEintr([&] { return pthread_rwlock_rdlock(&rwlock_); }); }

void WRWLock::WRLock() { RetryEintr([&] { return pthread_rwlock_wrlock(&rwlock_); }); }

void WRWLock::RDUnLock() { RetryEintr([&] { return pthread_rwlock_unlock(&rwlock_); }); }

void WRWLock::WRUnLock() { RetryEintr([&] { return pthread_rwlock_unlock(&rwlock_); }); }

}  // namespace WBASELIB
