// Bounded first-in first-out queues of record pointers.
//
// WMsgQueue carries records to a consumer thread that blocks for them with a
// time-out: the message queue of every worker thread, of the timer thread and
// of the loggers. It can be bound to a WElementAllocator of the same record
// type so that producers take records from it and the consumer gives them
// back. SimpleMsgQueue is the same ring without waiting, for per-socket and
// per-session event queues; its owner can close it and keep a pointer and a
// value of its own in it.
//
// A queue never owns the records: one that is full or stopped refuses a push
// and leaves the record with the producer, and records still queued when a
// queue is destroyed are not given back, so owners drain it first.
//
// Thread safety: any number of threads may push and pop at once. Destruction
// only when no other thread uses the queue.
#pragma once

#include <sched.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>

#include "baselib/wbasetype.h"
#include "baselib/welement_allocator.h"
#include "baselib/wspin_lock.h"

namespace WBASELIB {

// The ring both queues share: capacity + 1 slots, indexes wrap to 0 once they
// pass the capacity. Callers hold their own lock around every call.
template <class T>
class WMsgRing {
 public:
  explicit WMsgRing(uint32_t capacity) {
    // 64-bit slot count: a capacity of 0xFFFFFFFF must not wrap to 0 slots.
    const uint64_t slot_count = static_cast<uint64_t>(capacity) + 1;
    slots_.reset(new (std::nothrow) T*[slot_count]);
    // A ring that cannot be had refuses every push instead of crashing.
    capacity_ = slots_ ? capacity : 0;
  }

  uint32_t capacity() const { return capacity_; }
  uint32_t count() const { return count_; }
  bool full() const { return count_ >= capacity_; }

  bool Push(T* record) {
    if (count_ >= capacity_) return false;
    slots_[write_] = record;
    write_ = write_ >= capacity_ ? 0 : write_ + 1;
    ++count_;
    return true;
  }

  T* Pop() {
    if (count_ == 0) return nullptr;
    T* record = slots_[read_];
    read_ = read_ >= capacity_ ? 0 : read_ + 1;
    --count_;
    return record;
  }

  T* Front() const { return count_ ? slots_[read_] : nullptr; }

  void Reset() { count_ = read_ = write_ = 0; }

 private:
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
  uint32_t read_ = 0;
  uint32_t write_ = 0;
  std::unique_ptr<T*[]> slots_;
};

template <class T>
class WMsgQueue {
 public:
  explicit WMsgQueue(uint32_t capacity) : ring_(capacity) { sem_init(&units_, 0, 0); }
  virtual ~WMsgQueue() {
    stop_.store(true);
    // A producer may still be inside its wake-up of the consumer that is
    // destroying the queue now (it had its record as soon as the unit was
    // added). It leaves within a system call's time; new ones see the stop.
    while (producers_.load() != 0) sched_yield();
    {
      std::lock_guard<WSpinLock> hold(lock_);
      ring_.Reset();
    }
    sem_destroy(&units_);
  }
  WMsgQueue(const WMsgQueue&) = delete;
  WMsgQueue& operator=(const WMsgQueue&) = delete;

  // Binds the pool that AllocMsg and FreeMsg use. Rebind only while the
  // queue is empty: queued records go back to whichever pool is bound then.
  void SetAllocator(WElementAllocator<T>* pool) { pool_.store(pool, std::memory_order_release); }
  WElementAllocator<T>* GetAllocator() const { return pool_.load(std::memory_order_acquire); }

  // A record of the bound pool; null without a pool or when it cannot grow.
  T* AllocMsg() {
    WElementAllocator<T>* pool = GetAllocator();
    return pool ? pool->Alloc() : nullptr;
  }
  // Gives a record back to the bound pool; does nothing without one.
  void FreeMsg(T* record) {
    WElementAllocator<T>* pool = GetAllocator();
    if (pool) pool->Free(record);
  }

  // Appends the record; FALSE (record untouched) when it is null, the queue
  // is stopped or already holds its capacity. Writes the new count to
  // `count` when given.
  BOOL PushMsg(T* record, int32_t* count = nullptr) {
    // A queued null could not be told from a time-out by the consumer.
    if (!record) return FALSE;
    // The producer count pins the queue while this call uses it: a consumer
    // may take the record (even with another producer's unit) and destroy
    // the queue before the wake-up below has returned, and the destructor
    // waits for the count to fall. Raised before the stop flag is read, so
    // either this call sees the stop or the destructor sees the count.
    producers_.fetch_add(1);
    BOOL pushed = FALSE;
    if (!stop_.load()) {
      std::lock_guard<WSpinLock> hold(lock_);
      pushed = ring_.Push(record) ? TRUE : FALSE;
      if (pushed && count) *count = static_cast<int32_t>(ring_.count());
    }
    // The wake-up comes after the ring's lock is released: the woken
    // consumer finds the lock free instead of spinning on it while this
    // thread is still in the system call. Each unit follows its record, so
    // a consumer holding a unit always finds a record.
    if (pushed) sem_post(&units_);
    // The last touch of the queue.
    producers_.fetch_sub(1, std::memory_order_release);
    return pushed;
  }

  // Makes one PopMsg (a waiting one, or else the next) return null at once,
  // as if its time ran out; the records queued stay. For an owner that must
  // reach a blocked consumer when no record can carry the news.
  void Interrupt() {
    producers_.fetch_add(1);
    if (!stop_.load()) sem_post(&units_);
    producers_.fetch_sub(1, std::memory_order_release);
  }

  // The oldest record, waiting up to `timeout_ms` (INFINITE: without limit,
  // 0: no wait); null on time-out, after an Interrupt or when stopped.
  // Writes the new count to `count` when a record was taken. Deadlines are
  // on the monotonic clock.
  T* PopMsg(uint32_t timeout_ms, int32_t* count = nullptr) {
    if (stop_.load(std::memory_order_acquire)) return nullptr;
    if (!TakeUnit(timeout_ms)) return nullptr;
    if (stop_.load(std::memory_order_acquire)) return nullptr;
    std::lock_guard<WSpinLock> hold(lock_);
    // Every unit but an Interrupt's stands for a queued record (added after
    // the record), so the ring is empty here only for an Interrupt's.
    T* record = ring_.Pop();
    if (record && count) *count = static_cast<int32_t>(ring_.count());
    return record;
  }

  uint32_t GetCapacity() const { return ring_.capacity(); }
  uint32_t GetMsgCount() {
    std::lock_guard<WSpinLock> hold(lock_);
    return ring_.count();
  }

 private:
  bool TakeUnit(uint32_t timeout_ms) {
    int rc;
    // A unit that is there already is taken without reading the clock.
    do {
      rc = sem_trywait(&units_);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0 || timeout_ms == 0) return rc == 0;
    if (timeout_ms == INFINITE) {
      do {
        rc = sem_wait(&units_);
      } while (rc != 0 && errno == EINTR);
      return rc == 0;
    }
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // 64-bit arithmetic: a time-out of up to 49 days must not wrap.
    const int64_t nsec = static_cast<int64_t>(deadline.tv_nsec) +
                         static_cast<int64_t>(timeout_ms % 1000) * 1000000;
    deadline.tv_sec += static_cast<time_t>(timeout_ms / 1000) + static_cast<time_t>(nsec / 1000000000);
    deadline.tv_nsec = static_cast<long>(nsec % 1000000000);
    do {
      rc = sem_clockwait(&units_, CLOCK_MONOTONIC, &deadline);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
  }

  // Set only by the destructor; read without the lock.
  std::atomic<bool> stop_{false};
  // Producers inside PushMsg.
  std::atomic<uint32_t> producers_{0};
  // Guards the ring; held only for a few pointer moves, never across the
  // wake-up.
  WSpinLock lock_;
  WMsgRing<T> ring_;
  // One unit per queued record; consumers block on it outside the lock.
  sem_t units_;
  std::atomic<WElementAllocator<T>*> pool_{nullptr};
};

template <class T>
class SimpleMsgQueue {
 public:
  // The default capacity serves queues that are themselves pooled records
  // (the session layer's per-session event queues).
  explicit SimpleMsgQueue(uint32_t capacity = 1000) : ring_(capacity) {}
  virtual ~SimpleMsgQueue() {
    stop_.store(true);
    std::lock_guard<WSpinLock> hold(lock_);
    ring_.Reset();
  }
  SimpleMsgQueue(const SimpleMsgQueue&) = delete;
  SimpleMsgQueue& operator=(const SimpleMsgQueue&) = delete;

  // Appends the record; FALSE (record untouched) when it is null, the queue
  // is stopped or full. Writes the new count to `count` when given.
  BOOL PushMsg(T* record, uint32_t* count = nullptr) {
    if (!record || stop_.load(std::memory_order_acquire)) return FALSE;
    std::lock_guard<WSpinLock> hold(lock_);
    if (!ring_.Push(record)) return FALSE;
    if (count) *count = ring_.count();
    return TRUE;
  }

  // The oldest record, or null when empty or stopped; never waits, whatever
  // the time-out. Writes the count left to `count` when a record was taken.
  T* PopMsg(uint32_t /*timeout_ms*/ = 0, int32_t* count = nullptr) {
    if (stop_.load(std::memory_order_acquire)) return nullptr;
    std::lock_guard<WSpinLock> hold(lock_);
    T* record = ring_.Pop();
    if (record && count) *count = static_cast<int32_t>(ring_.count());
    return record;
  }

  // Copies the oldest record to `out` without removing it; FALSE when empty,
  // stopped or `out` is null.
  BOOL PeekMsg(T* out) {
    if (!out || stop_.load(std::memory_order_acquire)) return FALSE;
    std::lock_guard<WSpinLock> hold(lock_);
    T* front = ring_.Front();
    if (!front) return FALSE;
    *out = *front;
    return TRUE;
  }

  uint32_t GetCapacity() const { return ring_.capacity(); }
  uint32_t GetMsgCount() {
    std::lock_guard<WSpinLock> hold(lock_);
    return ring_.count();
  }
  BOOL IsFull() {
    std::lock_guard<WSpinLock> hold(lock_);
    return ring_.full() ? TRUE : FALSE;
  }

  // While stopped, pushes and pops fail; queued records stay until the owner
  // clears the flag (or drains after clearing it).
  void SetStop() { stop_.store(true, std::memory_order_release); }
  void ClearStop() { stop_.store(false, std::memory_order_release); }
  BOOL IsStopped() const { return stop_.load(std::memory_order_acquire) ? TRUE : FALSE; }

  // Stored for the owner only; the queue never looks at them.
  void SetOwner(void* owner) { owner_.store(owner, std::memory_order_release); }
  void* GetOwner() const { return owner_.load(std::memory_order_acquire); }
  void SetOwnerValue(uint32_t value) { owner_value_.store(value, std::memory_order_release); }
  uint32_t GetOwnerValue() const { return owner_value_.load(std::memory_order_acquire); }

 private:
  std::atomic<void*> owner_{nullptr};
  std::atomic<uint32_t> owner_value_{0};
  std::atomic<bool> stop_{false};
  WSpinLock lock_;
  WMsgRing<T> ring_;
};

}  // namespace WBASELIB
