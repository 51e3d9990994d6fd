// A lock for critical sections of a few pointer moves: the free lists of the
// element pools and the rings of the non-blocking queues.
//
// Taking it is one atomic exchange and releasing it one store, which is what
// lets a pooled record be cheaper than malloc/free. A waiter spins briefly and
// then yields its time slice, so a holder that was preempted is not starved by
// spinners. It is not recursive, and it must never be held across a call that
// can block or call back into its owner (allocation, user code, waits).
//
// Thread safety: every operation may be called from any thread.
#pragma once

#include <sched.h>

#include <atomic>

namespace WBASELIB {

class WSpinLock {
 public:
  WSpinLock() = default;
  WSpinLock(const WSpinLock&) = delete;
  WSpinLock& operator=(const WSpinLock&) = delete;

  void Lock() {
    // Test-and-test-and-set: spin on a plain load so waiters do not keep
    // stealing the cache line from the holder.
    while (locked_.exchange(true, std::memory_order_acquire)) {
      int spins = 0;
      while (locked_.load(std::memory_order_relaxed)) {
        if (++spins < 64) {
          CpuRelax();
        } else {
          sched_yield();
          spins = 0;
        }
      }
    }
  }

  void UnLock() { locked_.store(false, std::memory_order_release); }

  // std::lock_guard compatibility.
  void lock() { Lock(); }
  void unlock() { UnLock(); }

 private:
  static void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
  }

  std::atomic<bool> locked_{false};
};

}  // namespace WBASELIB
