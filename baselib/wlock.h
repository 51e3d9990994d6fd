// Locks of the base library.
//
// WLock is a recursive mutex: code that calls back into its own object while
// holding the lock (timer callbacks, socket notifications) does not block
// itself; every Lock() needs its UnLock(). WAutoLock holds a WLock for a scope
// and accepts a null pointer (then it does nothing). WRWLock is a
// reader-writer lock, not recursive; it guards the socket table and the
// session map. All blocking calls retry while the system reports EINTR.
// No lock records its owner: unlocking from another thread is not detected.
//
// Thread safety: every operation may be called from any thread.
#pragma once

#include <pthread.h>

#include <cerrno>

#include "baselib/wbasetype.h"

namespace WBASELIB {

class WLock {
 public:
  WLock();
  virtual ~WLock();
  WLock(const WLock&) = delete;
  WLock& operator=(const WLock&) = delete;

  // Inline: every layer takes these locks on its hot paths. pthread calls
  // return their error instead of setting errno; EINTR is not a documented
  // result on Linux, but the loops keep the promise that blocking calls of
  // this library never give up because of a signal.
  void Lock() {
    while (pthread_mutex_lock(&mutex_) == EINTR) {
    }
  }
  void UnLock() {
    while (pthread_mutex_unlock(&mutex_) == EINTR) {
    }
  }
  // True when the lock was taken without waiting; succeeds for the thread
  // that already holds it.
  BOOL TryLock() {
    int rc;
    do {
      rc = pthread_mutex_trylock(&mutex_);
    } while (rc == EINTR);
    return rc == 0 ? TRUE : FALSE;
  }

  // std::lock_guard / std::unique_lock compatibility for our own code.
  void lock() { Lock(); }
  void unlock() { UnLock(); }
  bool try_lock() { return TryLock() != FALSE; }

 private:
  pthread_mutexattr_t attr_;
  pthread_mutex_t mutex_;
};

class WAutoLock {
 public:
  explicit WAutoLock(WLock* lock) : lock_(lock) {
    if (lock_) lock_->Lock();
  }
  virtual ~WAutoLock() {
    if (lock_) lock_->UnLock();
  }
  WAutoLock(const WAutoLock&) = delete;
  WAutoLock& operator=(const WAutoLock&) = delete;

 private:
  WLock* lock_;
};

class WRWLock {
 public:
  WRWLock();
  virtual ~WRWLock();
  WRWLock(const WRWLock&) = delete;
  WRWLock& operator=(const WRWLock&) = delete;

  void RDLock();
  void WRLock();
  void RDUnLock();
  void WRUnLock();

 private:
  pthread_rwlock_t rwlock_;
};

// Scoped holders for WRWLock.
class WAutoRDLock {
 public:
  explicit WAutoRDLock(WRWLock* lock) : lock_(lock) { lock_->RDLock(); }
  ~WAutoRDLock() { lock_->RDUnLock(); }
  WAutoRDLock(const WAutoRDLock&) = delete;
  WAutoRDLock& operator=(const WAutoRDLock&) = delete;

 private:
  WRWLock* lock_;
};

class WAutoWRLock {
 public:
  explicit WAutoWRLock(WRWLock* lock) : lock_(lock) { lock_->WRLock(); }
  ~WAutoWRLock() { lock_->WRUnLock(); }
  WAutoWRLock(const WAutoWRLock&) = delete;
  WAutoWRLock& operator=(const WAutoWRLock&) = delete;

 private:
  WRWLock* lock_;
};

// Runs `fn` holding `lock` for reading or for writing, as `kind` says, and
// returns what it returns.
enum class LockKind { kRead, kWrite };
template <class Fn>
auto WithRWLock(WRWLock* lock, LockKind kind, Fn&& fn) -> decltype(fn()) {
  if (kind == LockKind::kRead) {
    WAutoRDLock hold(lock);
    return fn();
  }
  WAutoWRLock hold(lock);
  return fn();
}

}  // namespace WBASELIB
