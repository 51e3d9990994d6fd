/*
 * Tests the pooled buffer allocator: how Init2 lays out size classes, which class serves a
 * request, how the pool grows and when a buffer returns to it. The path under test runs from
 * Init2, which sets the classes, through Alloc, which hands out a zeroed buffer with one
 * reference, to the Release that drops the count to 0 and puts the buffer back on its class's free
 * list. That list is last in, first out, and several tests rely on this to get the same buffer
 * again at once. The closing test covers WBaseObject, where the last release deletes the object.
 */
#include "baselib/wmemory_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace WBASELIB {
namespace {

bool AllZero(const WBuffer* buffer) {
  const uint8_t* bytes = buffer->GetBuffer();
  return std::all_of(bytes, bytes + buffer->GetBufferSize(), [](uint8_t b) { return b == 0; });
}

// The smallest class is the minimum rounded down to a power of two, and sizes double from there
// until one covers the maximum. For 300 and 1000 that gives 256, 512 and 1024. A maximum below the
// minimum still leaves one class, and a minimum of 0 counts as 1.
TEST(WMemoryAllocator, ClassesFromInit) {
  struct Case {
    uint32_t min, max, batch;
    BOOL ok;
    uint32_t min_size;
    std::vector<uint32_t> sizes;
  };
  std::vector<uint32_t> qos, socket;
  for (uint32_t s = 256; s <= 262144; s *= 2) qos.push_back(s);
  for (uint32_t s = 256; s <= 131072; s *= 2) socket.push_back(s);
  const Case cases[] = {
      {256, 262144, 10, TRUE, 256, qos},  // the media QoS layer's
      {256, 131072, 10, TRUE, 256, socket},  // the socket layer's
      {300, 1000, 2, TRUE, 256, {256, 512, 1024}},  // minimum rounded down
      {256, 300, 10, TRUE, 256, {256, 512}},
      {256, 0, 10, TRUE, 256, {256}},
      {0, 4, 1, TRUE, 1, {1, 2, 4}},
      {0x80000000u, 0x80000000u, 1, TRUE, 0x80000000u, {0x80000000u}},
      {0x80000000u, 0xFFFFFFFFu, 1, FALSE, 0, {}},  // 4 GiB class: refused
      {1, 0xFFFFFFFFu, 1, FALSE, 0, {}},
  };
  for (const Case& c : cases) {
    WMemoryAllocator pool;
    // A maximum of 0xFFFFFFFF would need a class of 2^32 bytes, which 32 bits cannot hold, so
    // Init2 must fail; 0x80000000 is the largest class that fits.
    ASSERT_EQ(pool.Init2(c.min, c.max, c.batch), c.ok) << c.min << "/" << c.max;
    // Checked for refused rows too: their size list is empty, so a failed Init2 must leave no
    // classes behind.
    ASSERT_EQ(pool.GetClassCount(), c.sizes.size()) << c.min << "/" << c.max;
    if (c.ok) {
      EXPECT_EQ(pool.GetMinSize(), c.min_size);
    }
    for (uint32_t j = 0; j < c.sizes.size(); ++j) EXPECT_EQ(pool.GetClassSize(j), c.sizes[j]);
  }
}

// The capacity each request gets, for both users' configurations.
TEST(WMemoryAllocator, SizeClassOfRequest) {
  struct Case {
    uint32_t max, request, capacity;  // capacity 0: no buffer
  };
  const Case cases[] = {
      {262144, 0, 256},      {262144, 1, 256},           {262144, 128, 256},
      {262144, 256, 256},    {262144, 257, 512},         {262144, 131072, 131072},
      {262144, 131073, 262144}, {262144, 262144, 262144}, {262144, 262145, 0},
      {131072, 131072, 131072}, {131072, 131073, 0},     {131072, 0xFFFFFFFFu, 0},
  };
  for (const Case& c : cases) {
    WMemoryAllocator pool;
    ASSERT_TRUE(pool.Init2(256, c.max, 10));
    WBuffer* buffer = pool.Alloc(c.request);
    // There is no fallback past the largest class: with a maximum of 131072, a request for 131073
    // gets null, not a smaller buffer.
    if (c.capacity == 0) {
      EXPECT_EQ(buffer, nullptr) << c.request;
      continue;
    }
    ASSERT_NE(buffer, nullptr) << c.request;
    EXPECT_EQ(buffer->GetBufferSize(), c.capacity) << c.request;
    EXPECT_EQ(buffer->GetDataLen(), 0u);
    EXPECT_EQ(buffer->GetDataPos(), 0u);
    EXPECT_EQ(buffer->GetRefCount(), 1);
    EXPECT_TRUE(AllZero(buffer));
    EXPECT_EQ(buffer->Release(), 0u);
  }
}

TEST(WMemoryAllocator, NothingBeforeInitAndAfterClear) {
  WMemoryAllocator pool;
  EXPECT_EQ(pool.Alloc(1), nullptr);
  ASSERT_TRUE(pool.Init2(256, 1024, 4));
  WBuffer* buffer = pool.Alloc(1);
  ASSERT_NE(buffer, nullptr);
  buffer->Release();
  pool.Clear();
  EXPECT_EQ(pool.GetClassCount(), 0u);
  EXPECT_EQ(pool.GetBatchCount(), 0u);
  EXPECT_EQ(pool.Alloc(1), nullptr);
}

// A class takes memory only when it has no free buffer left, and then a whole batch at once. With
// a batch of 10, the first request lands in the 256-byte class and brings in 10 * 256 = 2560
// bytes.
TEST(WMemoryAllocator, GrowsOneBatchAtATime) {
  WMemoryAllocator pool;
  ASSERT_TRUE(pool.Init2(256, 262144, 10));
  std::vector<WBuffer*> held;
  held.push_back(pool.Alloc(100));
  EXPECT_EQ(pool.GetBatchCount(), 1u);
  EXPECT_EQ(pool.GetAllocatedBytes(), 2560u);
  EXPECT_EQ(pool.GetBufferCount(), 10u);
  for (int i = 0; i < 9; ++i) held.push_back(pool.Alloc(256));
  EXPECT_EQ(pool.GetBatchCount(), 1u);
  held.push_back(pool.Alloc(1));  // the eleventh: a second batch
  EXPECT_EQ(pool.GetBatchCount(), 2u);
  held.push_back(pool.Alloc(1000));  // another class: its own batch
  EXPECT_EQ(pool.GetBatchCount(), 3u);
  EXPECT_EQ(pool.GetAllocatedBytes(), 2 * 2560u + 10240u);
  std::set<WBuffer*> distinct(held.begin(), held.end());
  EXPECT_EQ(distinct.size(), held.size());
  for (WBuffer* b : held) b->Release();
}

// 300 and 512 both fall in the 512-byte class, so all three requests draw on one free list. The
// buffer called other goes back first, which leaves the tested one on top for the last request.
TEST(WMemoryAllocator, ReturnsToPoolOnlyAfterLastRelease) {
  WMemoryAllocator pool;
  ASSERT_TRUE(pool.Init2(256, 4096, 4));
  WBuffer* buffer = pool.Alloc(300);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->AddRef(), 2u);
  EXPECT_EQ(buffer->Release(), 1u);
  // Still held: the class hands out another buffer.
  WBuffer* other = pool.Alloc(300);
  EXPECT_NE(other, buffer);
  other->Release();
  EXPECT_EQ(buffer->Release(), 0u);
  // Back on the list (last in, first out): the next request gets it again,
  // fresh.
  WBuffer* again = pool.Alloc(512);
  EXPECT_EQ(again, buffer);
  EXPECT_EQ(again->GetRefCount(), 1);
  EXPECT_EQ(again->GetDataLen(), 0u);
  again->Release();
}

// A release too many (a holder's stale pointer) must not put the buffer on
// the free list twice, which would hand it to two holders at once.
TEST(WMemoryAllocator, ExtraReleaseIsRefused) {
  WMemoryAllocator pool;
  ASSERT_TRUE(pool.Init2(256, 4096, 4));
  WBuffer* buffer = pool.Alloc(10);
  EXPECT_EQ(buffer->Release(), 0u);
  EXPECT_EQ(buffer->Release(), 0u);
  EXPECT_EQ(buffer->AddRef(), 0u);  // no reviving a free buffer either
  pool.Free(buffer);                // nor a direct second Free
  std::set<WBuffer*> handed;
  // Eight requests use up the first batch of 4 and force a second, so a buffer listed twice would
  // come out twice and fail the insert.
  for (int i = 0; i < 8; ++i) {
    WBuffer* b = pool.Alloc(10);
    EXPECT_TRUE(handed.insert(b).second) << "buffer handed out twice";
  }
  for (WBuffer* b : handed) b->Release();
}

// A held buffer passed to Free is not taken back behind its holder's back.
TEST(WMemoryAllocator, FreeOfHeldOrForeignBufferIsIgnored) {
  // With a batch of 2, held takes one buffer of the first batch, a takes the other and b needs a
  // second batch. Had Free listed held or foreign, last in, first out order would have given it to
  // a or b.
  WMemoryAllocator pool, other_pool;
  ASSERT_TRUE(pool.Init2(256, 4096, 2));
  ASSERT_TRUE(other_pool.Init2(256, 4096, 2));
  WBuffer* held = pool.Alloc(10);
  pool.Free(held);
  WBuffer* foreign = other_pool.Alloc(10);
  foreign->Release();
  pool.Free(foreign);
  WBuffer* a = pool.Alloc(10);
  WBuffer* b = pool.Alloc(10);
  EXPECT_NE(a, held);
  EXPECT_NE(b, held);
  EXPECT_NE(a, foreign);
  EXPECT_NE(b, foreign);
  for (WBuffer* x : {held, a, b}) x->Release();
}

// Every class: what one holder wrote (and where it left its length and
// position) is gone when the buffer is handed out again.
TEST(WMemoryAllocator, NeverHandsOutAnotherHoldersBytes) {
  WMemoryAllocator pool;
  ASSERT_TRUE(pool.Init2(256, 262144, 10));
  for (uint32_t j = 0; j < pool.GetClassCount(); ++j) {
    const uint32_t size = pool.GetClassSize(j);
    WBuffer* first = pool.Alloc(size);
    ASSERT_NE(first, nullptr);
    std::memset(first->GetBuffer(), 0xAB, size);
    first->SetDataLen(size);
    first->SetDataPos(size / 2);
    first->Release();
    WBuffer* second = pool.Alloc(size);
    // An assert, because the checks below prove something only on the same memory that was just
    // filled with 0xAB.
    ASSERT_EQ(second, first) << "class " << j << ": the free list is last in, first out";
    EXPECT_TRUE(AllZero(second)) << "class " << j;
    EXPECT_EQ(second->GetDataLen(), 0u);
    EXPECT_EQ(second->GetDataPos(), 0u);
    second->Release();
  }
}

// The setters clamp instead of failing: on a 256-byte buffer both oversized values end up as 256.
// The position may equal the capacity, one past the last byte.
TEST(WMemoryAllocator, DataLengthAndPositionStayWithinCapacity) {
  WMemoryAllocator pool;
  ASSERT_TRUE(pool.Init2(256, 4096, 2));
  WBuffer* buffer = pool.Alloc(256);
  buffer->SetDataLen(100000);
  buffer->SetDataPos(0xFFFFFFFFu);
  EXPECT_EQ(buffer->GetDataLen(), 256u);
  EXPECT_EQ(buffer->GetDataPos(), 256u);
  buffer->Release();
}

// Buffers taken on one thread and released on another; every holder owns
// its bytes alone while it holds them.
TEST(WMemoryAllocator, ConcurrentHoldersNeverShare) {
  WMemoryAllocator pool;
  ASSERT_TRUE(pool.Init2(256, 16384, 4));
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::atomic<int> corrupt{0};
  std::mutex handoff_mutex;
  std::vector<WBuffer*> handoff;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      const uint8_t mark = static_cast<uint8_t>(t + 1);
      for (int i = 0; i < kRounds; ++i) {
        // The remainder runs from 0 to 16384, the largest class, so a null here counts as an error
        // and not as an oversized request.
        WBuffer* buffer = pool.Alloc(rng() % 16385);
        if (!buffer) {
          corrupt.fetch_add(1);
          continue;
        }
        if (!AllZero(buffer)) corrupt.fetch_add(1);
        const uint32_t len = std::min<uint32_t>(buffer->GetBufferSize(), 512);
        std::memset(buffer->GetBuffer(), mark, len);
        buffer->SetDataLen(len);
        // Lets other threads run between the write and the check, when a buffer shared by mistake
        // would be overwritten with another mark.
        std::this_thread::yield();
        for (uint32_t k = 0; k < len; ++k) {
          if (buffer->GetBuffer()[k] != mark) {
            corrupt.fetch_add(1);
            break;
          }
        }
        if (rng() % 2) {
          buffer->Release();
          continue;
        }
        // Hand it over: some other thread releases it.
        WBuffer* theirs = nullptr;
        {
          std::lock_guard<std::mutex> hold(handoff_mutex);
          handoff.push_back(buffer);
          // At most 4 buffers stay waiting; a fifth pushes out the oldest, which is released after
          // the mutex is dropped so that this lock does not serialise the pool's own work.
          if (handoff.size() > 4) {
            theirs = handoff.front();
            handoff.erase(handoff.begin());
          }
        }
        if (theirs) theirs->Release();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (WBuffer* b : handoff) b->Release();
  EXPECT_EQ(corrupt.load(), 0);
}

TEST(WBaseObject, LastReleaseDeletes) {
  // Static because a local class cannot use automatic variables of the enclosing function; the
  // reset below lets the test be repeated in one process.
  static std::atomic<int> destroyed{0};
  struct Counted : WBaseObject {
    ~Counted() override { destroyed.fetch_add(1); }
  };
  destroyed = 0;
  Counted* object = new Counted;
  EXPECT_EQ(object->GetRefCount(), 1);
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
}  // namespace WBASELIB
