// A lock for critical sections of a few pointer moves: the free lists of the
// element pools and the rings of the message queues.
//
// Taking it is one atomic exchange and releasing it one plain store, which is
// what lets a pooled record handed between threads be cheaper than
// malloc/free. A waiter backs off exponentially and then yields its time
// slice, so a holder that was preempted is not starved by spinners. It is
// not recursive, and it must never be held across a call that can block or
// call back into its owner (allocation, user code, waits, wake-ups of other
// threads).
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
    // Test-and-test-and-set with exponential back-off: waiters spin on a
    // plain load and pause longer each round, so they neither keep stealing
    // the cache line from the holder nor hand it back and forth among
    // themselves; past the longest pause they yield the processor.
    int pause = 1;
    while (locked_.exchange(true, std::memory_order_acquire)) {
      do {
        if (pause <= kMaxPause) {
          for (int i = 0; i < pause; ++i) CpuRelax();
          pause *= 2;
        } else {
          sched_yield();
        }
      } while (locked_.load(std::memory_order_relaxed));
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

  static constexpr int kMaxPause = 1024;
  std::atomic<bool> locked_{false};
};

}  // namespace WBASELIB
