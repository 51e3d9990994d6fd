/*
 * Tests the pool's contract: it grows by whole blocks, hands out free records first in, first out,
 * and neither constructs nor destroys a record on Alloc and Free. Most tests take and return
 * records on one thread and compare addresses and the block, free and total counts. The last one
 * shares a pool between threads and marks each record to detect two holders at once.
 */
#include "baselib/welement_allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace WBASELIB {
namespace {

// Has no initialisers of its own, so the zeros seen in fresh records come from the way the pool
// builds a block.
struct Record {
  int64_t a;
  int64_t b;
};

// One step of a pool script: 'A' takes a record and names it `name`; when
// `same_as` is set it must be the record of that name, otherwise it must be
// one never seen before. 'F' gives the record `name` back.
struct Step {
  char op;
  char name;
  char same_as;
};

// One script with the pool's expected state after it. The total is not listed, since it follows as
// blocks * per_block.
struct OrderCase {
  const char* what;
  uint32_t per_block;
  std::vector<Step> steps;
  uint32_t blocks;  // after the script
  uint32_t free;    // after the script
};

TEST(WElementAllocatorTest, AllocationAndReleaseOrders) {
  // The fifth case traced, with two records per block: a and b empty the first block, and c grows
  // a second one with one record left. Freed a queues behind that record, so d gets the new one
  // and e gets a. The list is then empty, so f grows a third block and leaves 1 free.
  const OrderCase cases[] = {
      {"freed records come back in the order they were freed",
       3,
       {{'A', 'a', 0}, {'A', 'b', 0}, {'A', 'c', 0},
        {'F', 'a', 0}, {'F', 'b', 0}, {'F', 'c', 0},
        {'A', 'x', 'a'}, {'A', 'y', 'b'}, {'A', 'z', 'c'}},
       1, 0},
      {"reverse release order is kept too",
       3,
       {{'A', 'a', 0}, {'A', 'b', 0}, {'A', 'c', 0},
        {'F', 'c', 0}, {'F', 'a', 0}, {'F', 'b', 0},
        {'A', 'x', 'c'}, {'A', 'y', 'a'}, {'A', 'z', 'b'}},
       1, 0},
      {"a freed record waits behind the records that were free before it",
       3,
       {{'A', 'a', 0}, {'F', 'a', 0},
        {'A', 'b', 0}, {'A', 'c', 0}, {'A', 'd', 'a'}},
       1, 0},
      {"the fourth take without frees grows a second block",
       3,
       {{'A', 'a', 0}, {'A', 'b', 0}, {'A', 'c', 0}, {'A', 'd', 0}},
       2, 2},
      {"a new block is handed out before records freed afterwards",
       2,
       {{'A', 'a', 0}, {'A', 'b', 0}, {'A', 'c', 0}, {'F', 'a', 0},
        {'A', 'd', 0}, {'A', 'e', 'a'}, {'A', 'f', 0}},
       3, 1},
      {"a block of one",
       1,
       {{'A', 'a', 0}, {'F', 'a', 0}, {'A', 'b', 'a'}, {'A', 'c', 0}},
       2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WElementAllocator<Record> pool(c.per_block);
    // An entry stays after its record is freed, so that a later take can be compared with the
    // address the name stood for.
    std::map<char, Record*> named;
    std::set<Record*> seen;
    for (const Step& s : c.steps) {
      if (s.op == 'F') {
        pool.Free(named.at(s.name));
        continue;
      }
      Record* r = pool.Alloc();
      ASSERT_NE(r, nullptr);
      if (s.same_as) {
        EXPECT_EQ(r, named.at(s.same_as)) << "take " << s.name;
      } else {
        // insert reports false for an address seen earlier in the script, which means a freed
        // record came back where a fresh one was due.
        EXPECT_TRUE(seen.insert(r).second) << "take " << s.name << " reused a record";
      }
      named[s.name] = r;
    }
    EXPECT_EQ(pool.GetBlockCount(), c.blocks);
    EXPECT_EQ(pool.GetFreeCount(), c.free);
    EXPECT_EQ(pool.GetTotal(), c.blocks * c.per_block);
  }
}

TEST(WElementAllocatorTest, ANewBlockIsHandedOutFromItsLastElementDown) {
  WElementAllocator<Record> pool(3);
  // Named by position in the array: the first take gets the highest address.
  Record* third = pool.Alloc();
  Record* second = pool.Alloc();
  Record* first = pool.Alloc();
  // One array: each record sits one element below the previous one.
  const auto stride = reinterpret_cast<char*>(third) - reinterpret_cast<char*>(second);
  EXPECT_GT(stride, 0);
  EXPECT_EQ(reinterpret_cast<char*>(second) - reinterpret_cast<char*>(first), stride);
  // At least the size of Record and not exactly that, so the pool may keep data of its own beside
  // each record.
  EXPECT_GE(stride, static_cast<std::ptrdiff_t>(sizeof(Record)));
  EXPECT_EQ(pool.GetBlockCount(), 1u);
}

TEST(WElementAllocatorTest, GrowsByWholeBlocksAndClearKeepsTheTotal) {
  // The blocks are takes divided by per_block, rounded up. For 50 takes of 7 that is 8 blocks, or
  // 56 records, which leaves 6 free.
  struct Case {
    uint32_t per_block, takes, blocks, free;
  } cases[] = {{100, 1, 1, 99}, {100, 100, 1, 0}, {100, 101, 2, 99}, {100, 250, 3, 50}, {7, 50, 8, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.per_block << " per block, " << c.takes << " takes");
    WElementAllocator<Record> pool(c.per_block);
    EXPECT_EQ(pool.GetBlockCount(), 0u) << "nothing before the first take";
    for (uint32_t i = 0; i < c.takes; ++i) ASSERT_NE(pool.Alloc(), nullptr);
    EXPECT_EQ(pool.GetBlockCount(), c.blocks);
    EXPECT_EQ(pool.GetTotal(), c.blocks * c.per_block);
    EXPECT_EQ(pool.GetFreeCount(), c.free);
    // The taken records are still out at this point. Clear drops all blocks regardless, so no
    // pointer from before it may be used afterwards.
    pool.Clear();
    EXPECT_EQ(pool.GetBlockCount(), 0u);
    EXPECT_EQ(pool.GetFreeCount(), 0u);
    EXPECT_EQ(pool.GetTotal(), c.blocks * c.per_block) << "statistics survive Clear";
    ASSERT_NE(pool.Alloc(), nullptr) << "a cleared pool grows again";
    EXPECT_EQ(pool.GetBlockCount(), 1u);
  }
}

// Counts constructions and destructions across all instances, and carries a string whose content
// shows whether a record was reset between users.
struct Counted {
  static std::atomic<int> constructed;
  static std::atomic<int> destroyed;
  Counted() { ++constructed; }
  ~Counted() { ++destroyed; }
  std::string text;
};
std::atomic<int> Counted::constructed{0};
std::atomic<int> Counted::destroyed{0};

TEST(WElementAllocatorTest, RecordsAreConstructedOnceAndNeverReset) {
  // The counters are static and outlive the test, so they are reset to hold up when tests are
  // repeated in one process.
  Counted::constructed = 0;
  Counted::destroyed = 0;
  {
    WElementAllocator<Counted> pool(4);
    Counted* r = pool.Alloc();
    EXPECT_EQ(Counted::constructed, 4) << "the whole block is built at once";
    r->text = "left by the last user";
    // Goes to the back of the free list, behind the three records of the block not handed out yet.
    pool.Free(r);
    // Drain the three untouched records in front of it.
    for (int i = 0; i < 3; ++i) pool.Alloc();
    Counted* again = pool.Alloc();
    EXPECT_EQ(again, r);
    EXPECT_EQ(again->text, "left by the last user");
    EXPECT_EQ(Counted::constructed, 4);
    EXPECT_EQ(Counted::destroyed, 0);
  }
  // Three of the records were never given back and one was taken again, yet all 4 are destroyed
  // because the blocks belong to the pool.
  EXPECT_EQ(Counted::destroyed, 4) << "destroying the pool destroys every record";
}

TEST(WElementAllocatorTest, FreshRecordsStartZeroed) {
  WElementAllocator<Record> pool(16);
  for (int i = 0; i < 16; ++i) {
    Record* r = pool.Alloc();
    EXPECT_EQ(r->a, 0);
    EXPECT_EQ(r->b, 0);
  }
}

TEST(WElementAllocatorTest, BadArgumentsAreRefusedQuietly) {
  // Growing by a block of zero records would yield nothing to hand out, so Alloc has to return
  // null and add no block.
  WElementAllocator<Record> empty(0);
  EXPECT_EQ(empty.Alloc(), nullptr) << "a pool of empty blocks cannot grow";
  EXPECT_EQ(empty.GetBlockCount(), 0u);

  WElementAllocator<Record> pool(2);
  pool.Free(nullptr);
  EXPECT_EQ(pool.GetFreeCount(), 0u);
  EXPECT_NE(pool.Alloc(), nullptr);
}

// Records move between threads: whatever one thread wrote before Free, the
// next taker sees; no record is handed to two takers at once.
TEST(WElementAllocatorTest, ManyThreadsTakeAndGiveBack) {
  WElementAllocator<Record> pool(10);
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::atomic<int> errors{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread holds three records at a time, so up to 12 are out at once and the pool of
      // 10-record blocks has to grow under contention.
      Record* held[3];
      for (int i = 0; i < kRounds; ++i) {
        for (auto& h : held) {
          h = pool.Alloc();
          h->a = t;
          h->b = i;
        }
        for (auto& h : held) {
          // The thread number and the round act as a mark. If another thread held the same record,
          // its write could replace the mark before this check.
          if (h->a != t || h->b != i) ++errors;
          pool.Free(h);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(errors, 0);
  // Read after the joins, when no record is held, so the two counts must agree.
  EXPECT_EQ(pool.GetFreeCount(), pool.GetTotal()) << "every record came back";
  // The bound is the 12 records that can be out at once plus one block of 10 per thread, 52 in
  // all, as several threads may find the list empty together. A leak over 20000 rounds would go
  // far past it.
  EXPECT_LE(pool.GetTotal(), static_cast<uint32_t>(kThreads * 3 + 10 * kThreads));
}

}  // namespace
}  // namespace WBASELIB
