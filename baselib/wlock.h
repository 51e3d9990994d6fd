// Locks of the base library.
//
// WLock is a recursive mutex: code that calls back into its own object while
// holding the lock (timer callbacks, socket notifications) does not block
// itself; every Lock() needs its UnLock(). WPlainLock is the same mutex
// without recursion, for locks whose holders never call back into their
// object: taking it twice on one thread is a fault (a debug build aborts on
// it instead of deadlocking). WAutoLock holds either for a scope and accepts
// a null pointer (then it does nothing). WRWLock is a reader-writer lock,
// not recursive; it guards the socket table and the session map. All
// blocking calls retry while the system reports EINTR.
//
// The types carry Clang thread-safety annotations (baselib/
// thread_annotations.h), so members declared GUARDED_BY one of these locks
// and functions that REQUIRE one are checked by the compiler. Debug builds
// also record which thread holds a mutex (and the writer of a WRWLock):
// AssertHeld() aborts when the calling thread does not hold it, for the
// "...Locked" helpers whose callers the analysis cannot see.
//
// Thread safety: every operation may be called from any thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "baselib/thread_annotations.h"
#include "baselib/wbasetype.h"

// The sanitizers' run-time, when the program has one.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace WBASELIB {

// The mutex both lock types share; only the constructors differ.
class CAPABILITY("mutex") WMutexBase {
 public:
  WMutexBase(const WMutexBase&) = delete;
  WMutexBase& operator=(const WMutexBase&) = delete;

  // Inline: every layer takes these locks on its hot paths. pthread calls
  // return their error instead of setting errno; EINTR is not a documented
  // result on Linux, but the loops keep the promise that blocking calls of
  // this library never give up because of a signal.
  void Lock() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS {
    int rc;
    do {
      rc = pthread_mutex_lock(&mutex_);
    } while (rc == EINTR);
    if (rc != 0) Fail("lock", rc);
    NoteLocked();
  }
  void UnLock() RELEASE() NO_THREAD_SAFETY_ANALYSIS {
    NoteUnlocking();
    while (pthread_mutex_unlock(&mutex_) == EINTR) {
    }
  }
  // True when the lock was taken without waiting; a recursive lock also
  // succeeds for the thread that already holds it.
  BOOL TryLock() TRY_ACQUIRE(TRUE) NO_THREAD_SAFETY_ANALYSIS {
    int rc;
    do {
      rc = pthread_mutex_trylock(&mutex_);
    } while (rc == EINTR);
    if (rc != 0) return FALSE;
    NoteLocked();
    return TRUE;
  }

  // Debug builds: aborts unless the calling thread holds the lock. Release
  // builds: nothing. Tells the analysis that the lock is held from here on.
  void AssertHeld() const ASSERT_CAPABILITY(this) {
#ifndef NDEBUG
    if (!IsHeldByCaller()) Fail("AssertHeld: not held by this thread", 0);
#endif
  }
#ifndef NDEBUG
  // Debug builds only: whether the calling thread holds the lock.
  bool IsHeldByCaller() const {
    return depth_.load(std::memory_order_relaxed) > 0 &&
           pthread_equal(owner_.load(std::memory_order_relaxed), pthread_self());
  }
#endif

  // std::lock_guard / std::unique_lock compatibility for our own code.
  void lock() ACQUIRE() { Lock(); }
  void unlock() RELEASE() { UnLock(); }
  bool try_lock() TRY_ACQUIRE(true) { return TryLock() != FALSE; }

 protected:
  explicit WMutexBase(int type) {
    pthread_mutexattr_init(&attr_);
    pthread_mutexattr_settype(&attr_, type);
    pthread_mutex_init(&mutex_, &attr_);
  }
  ~WMutexBase() {
    pthread_mutex_destroy(&mutex_);
    pthread_mutexattr_destroy(&attr_);
  }

 private:
  // A fault names the lock's call site where a sanitizer can: a lock used
  // after its destructor ran (EINVAL, seen only in tear-downs under load)
  // is otherwise one line without a clue.
  [[noreturn]] static void Fail(const char* what, int rc) {
    std::fprintf(stderr, "WBASELIB lock fault: %s (%d)\n", what, rc);
    if (__sanitizer_print_stack_trace != nullptr) __sanitizer_print_stack_trace();
    std::abort();
  }
  // Owner bookkeeping, written only by the thread holding the mutex.
  void NoteLocked() {
#ifndef NDEBUG
    if (depth_.load(std::memory_order_relaxed) == 0) owner_.store(pthread_self(), std::memory_order_relaxed);
    depth_.store(depth_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
#endif
  }
  void NoteUnlocking() {
#ifndef NDEBUG
    if (!IsHeldByCaller()) return;  // pthread refuses the unlock itself
    const int depth = depth_.load(std::memory_order_relaxed) - 1;
    if (depth == 0) owner_.store(pthread_t{}, std::memory_order_relaxed);
    depth_.store(depth, std::memory_order_relaxed);
#endif
  }

  pthread_mutexattr_t attr_;
  pthread_mutex_t mutex_;
#ifndef NDEBUG
  std::atomic<pthread_t> owner_{};
  std::atomic<int> depth_{0};
#endif
};

class CAPABILITY("mutex") WLock : public WMutexBase {
 public:
  WLock();
  virtual ~WLock();
};

// A mutex that is not recursive: for locks under which nothing calls back
// into the object. Debug builds check the rule (a second Lock on the same
// thread aborts); release builds would deadlock.
class CAPABILITY("mutex") WPlainLock : public WMutexBase {
 public:
  WPlainLock();
  ~WPlainLock();
};

class SCOPED_CAPABILITY WAutoLock {
 public:
  // Holding nothing for a null lock is a run-time choice the analysis
  // cannot follow; callers pass a lock they mean to hold.
  explicit WAutoLock(WMutexBase* lock) ACQUIRE(lock) NO_THREAD_SAFETY_ANALYSIS : lock_(lock) {
    if (lock_) lock_->Lock();
  }
  virtual ~WAutoLock() RELEASE() NO_THREAD_SAFETY_ANALYSIS {
    if (lock_) lock_->UnLock();
  }
  WAutoLock(const WAutoLock&) = delete;
  WAutoLock& operator=(const WAutoLock&) = delete;

 private:
  WMutexBase* lock_;
};

class CAPABILITY("mutex") WRWLock {
 public:
  WRWLock();
  virtual ~WRWLock();
  WRWLock(const WRWLock&) = delete;
  WRWLock& operator=(const WRWLock&) = delete;

  void RDLock() ACQUIRE_SHARED();
  void WRLock() ACQUIRE();
  void RDUnLock() RELEASE_SHARED();
  void WRUnLock() RELEASE();

  // Debug builds: aborts unless the calling thread holds the lock for
  // writing. Release builds: nothing.
  void AssertWriterHeld() const ASSERT_CAPABILITY(this);

 private:
  pthread_rwlock_t rwlock_;
#ifndef NDEBUG
  std::atomic<pthread_t> writer_{};
  std::atomic<bool> written_{false};
#endif
};

// Scoped holders for WRWLock.
class SCOPED_CAPABILITY WAutoRDLock {
 public:
  explicit WAutoRDLock(WRWLock* lock) ACQUIRE_SHARED(lock) : lock_(lock) { lock_->RDLock(); }
  ~WAutoRDLock() RELEASE() { lock_->RDUnLock(); }
  WAutoRDLock(const WAutoRDLock&) = delete;
  WAutoRDLock& operator=(const WAutoRDLock&) = delete;

 private:
  WRWLock* lock_;
};

class SCOPED_CAPABILITY WAutoWRLock {
 public:
  explicit WAutoWRLock(WRWLock* lock) ACQUIRE(lock) : lock_(lock) { lock_->WRLock(); }
  ~WAutoWRLock() RELEASE() { lock_->WRUnLock(); }
  WAutoWRLock(const WAutoWRLock&) = delete;
  WAutoWRLock& operator=(const WAutoWRLock&) = delete;

 private:
  WRWLock* lock_;
};

// Runs `fn` holding `lock` for reading or for writing, as `kind` says, and
// returns what it returns.
enum class LockKind { kRead, kWrite };
// The lock mode is chosen at run time, which the thread-safety analysis
// cannot follow: `fn` is checked as if it held nothing, so it must not touch
// members guarded by `lock` directly (call a REQUIRES_SHARED helper through
// a pointer the caller looked up, or write the two branches out).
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
