#include "baselib/wlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>

#include "baselib/wsemaphore.h"

namespace WBASELIB {
namespace {

// TryLock from another thread; returns what it saw and releases if taken.
bool TryFromOtherThread(WLock& lock) {
  bool taken = false;
  std::thread t([&] {
    taken = lock.TryLock() != FALSE;
    if (taken) lock.UnLock();
  });
  t.join();
  return taken;
}

TEST(WLockTest, RecursiveLockNeedsMatchingUnlocks) {
  WLock lock;
  lock.Lock();
  lock.Lock();
  EXPECT_TRUE(lock.TryLock());  // the holder may take it again
  lock.UnLock();
  lock.UnLock();
  EXPECT_FALSE(TryFromOtherThread(lock)) << "still held once";
  lock.UnLock();
  EXPECT_TRUE(TryFromOtherThread(lock));
}

TEST(WLockTest, AutoLockOnNullIsHarmless) {
  { WAutoLock hold(nullptr); }
  WLock lock;
  {
    WAutoLock hold(&lock);
    EXPECT_FALSE(TryFromOtherThread(lock));
  }
  EXPECT_TRUE(TryFromOtherThread(lock));
}

TEST(WLockTest, GuardsACounterAcrossThreads) {
  WLock lock;
  int64_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        WAutoLock hold(&lock);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
}

TEST(WRWLockTest, ReadersShareWritersExclude) {
  WRWLock rw;
  rw.RDLock();
  std::atomic<bool> second_reader_in{false};
  std::thread reader([&] {
    rw.RDLock();
    second_reader_in = true;
    rw.RDUnLock();
  });
  reader.join();
  EXPECT_TRUE(second_reader_in);

  std::atomic<bool> writer_in{false};
  std::thread writer([&] {
    rw.WRLock();
    writer_in = true;
    rw.WRUnLock();
  });
  // The writer must not get in while the read lock is held.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(writer_in);
  rw.RDUnLock();
  writer.join();
  EXPECT_TRUE(writer_in);
}

}  // namespace
// Debug builds record the holder, so AssertHeld catches a "...Locked"
// helper called without its lock, and a plain (non-recursive) lock taken
// twice on one thread aborts instead of deadlocking.
#ifndef NDEBUG
TEST(WLockDeathTest, AssertHeldAbortsForAThreadThatDoesNotHoldTheLock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WLock lock;
  EXPECT_DEATH(lock.AssertHeld(), "not held by this thread");
  lock.Lock();
  lock.Lock();
  lock.UnLock();
  lock.AssertHeld();  // still held once
  bool held_elsewhere = true;
  std::thread t([&] { held_elsewhere = lock.IsHeldByCaller(); });
  t.join();
  EXPECT_FALSE(held_elsewhere) << "another thread is not the holder";
  lock.UnLock();
  EXPECT_DEATH(lock.AssertHeld(), "not held by this thread");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZV_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZV_TEST_SANITIZED 1
#endif
#endif

// A lock taken after its destructor ran (an object torn down while another
// thread still uses it) is refused by the system; the fault names where it
// was taken when a sanitizer's run-time can say so.
TEST(WLockDeathTest, ALockUsedAfterItsDestructorRanAbortsWithItsCallSite) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  alignas(WPlainLock) unsigned char storage[sizeof(WPlainLock)];
  EXPECT_DEATH(
      {
        auto* lock = new (storage) WPlainLock;
        lock->~WPlainLock();
        lock->Lock();
      },
#if ZV_TEST_SANITIZED
      "lock fault: lock \\(22\\).*WMutexBase::Lock"
#else
      "lock fault: lock \\(22\\)"
#endif
  );
}

TEST(WLockDeathTest, PlainLockTakenTwiceOnOneThreadAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        WPlainLock lock;
        WAutoLock outer(&lock);
        WAutoLock inner(&lock);
      },
      "lock fault");
  WPlainLock lock;
  {
    WAutoLock hold(&lock);
    lock.AssertHeld();
  }
  EXPECT_FALSE(lock.IsHeldByCaller());
}

TEST(WLockDeathTest, WriterAssertNeedsTheWriteLock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WRWLock lock;
  EXPECT_DEATH(lock.AssertWriterHeld(), "not held for writing");
  {
    WAutoRDLock read(&lock);
    EXPECT_DEATH(lock.AssertWriterHeld(), "not held for writing");
  }
  WAutoWRLock write(&lock);
  lock.AssertWriterHeld();
}
#endif

}  // namespace WBASELIB
