/*
 * Tests two bounded queues of record pointers: WMsgQueue, whose pop can wait for a record, and
 * SimpleMsgQueue, whose pop returns at once whatever time-out it gets. Both run the same push and
 * pop scripts, which check order, capacity and the count after each step. Further tests cover
 * time-outs, the bound record pool, the stop switch and peeking. The last two put real threads on
 * WMsgQueue, to show that no record is lost or doubled and that a consumer may delete the queue
 * while producers are still returning from their push. The queues hold pointers only, so each test
 * keeps its records alive itself.
 */
#include "baselib/wmsg_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "baselib/tests/test_waits.h"

namespace WBASELIB {
namespace {

using Clock = std::chrono::steady_clock;

// 'P': push record `value`, expecting `ok`. 'O': pop, expecting record
// `value` (0: nothing).
struct Op {
  char op;
  // Also the index into the 16 records of RunRingCase, so a script must stay within 1 to 15; 0 is
  // taken as the sign for an empty pop.
  int value;
  bool ok;
};

struct RingCase {
  const char* what;
  uint32_t capacity;
  std::vector<Op> ops;
};

// The scripts shared by both queue types. In the wrap case with capacity 2, six pushes and four
// pops have succeeded when record 7 is tried, so two records are queued and the push must be
// refused; 5 and 6 then come out in order.
const std::vector<RingCase>& RingCases() {
  static const std::vector<RingCase> cases = {
      {"capacity 3: three in, the fourth refused, one out makes room",
       3,
       {{'P', 1, true}, {'P', 2, true}, {'P', 3, true}, {'P', 4, false},
        {'O', 1, true}, {'P', 5, true}, {'P', 6, false},
        {'O', 2, true}, {'O', 3, true}, {'O', 5, true}, {'O', 0, true}}},
      {"order survives several wraps of the ring",
       2,
       {{'P', 1, true}, {'P', 2, true}, {'O', 1, true}, {'P', 3, true}, {'O', 2, true},
        {'P', 4, true}, {'O', 3, true}, {'P', 5, true}, {'O', 4, true}, {'P', 6, true},
        {'P', 7, false}, {'O', 5, true}, {'O', 6, true}, {'O', 0, true}, {'P', 8, true},
        {'O', 8, true}}},
      {"capacity 1",
       1,
       {{'P', 1, true}, {'P', 2, false}, {'O', 1, true}, {'O', 0, true}, {'P', 3, true},
        {'O', 3, true}}},
      {"capacity 0 refuses everything",
       0,
       {{'P', 1, false}, {'O', 0, true}}},
      {"empty queue gives nothing",
       5,
       {{'O', 0, true}, {'P', 1, true}, {'O', 1, true}, {'O', 0, true}}},
  };
  return cases;
}

// Runs one script against either queue; `pop` pops without waiting.
template <class Queue, class Pop>
void RunRingCase(const RingCase& c, Queue& queue, Pop pop) {
  SCOPED_TRACE(c.what);
  int records[16];
  for (int i = 0; i < 16; ++i) records[i] = i;
  // The expected count, kept from the script and not from the queue's answers, so a wrong result
  // shows up in this step and in the count check below.
  uint32_t queued = 0;
  for (size_t i = 0; i < c.ops.size(); ++i) {
    const Op& op = c.ops[i];
    SCOPED_TRACE(testing::Message() << "step " << i);
    if (op.op == 'P') {
      EXPECT_EQ(queue.PushMsg(&records[op.value]) != FALSE, op.ok);
      if (op.ok) ++queued;
    } else {
      int* got = pop(queue);
      if (op.value == 0) {
        EXPECT_EQ(got, nullptr);
      } else {
        // A failed assert leaves only this helper, not the calling test, so the remaining cases
        // still run.
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(*got, op.value);
        --queued;
      }
    }
    EXPECT_EQ(queue.GetMsgCount(), queued);
  }
}

TEST(WMsgQueueTest, CapacityAndWrapAround) {
  for (const auto& c : RingCases()) {
    WMsgQueue<int> queue(c.capacity);
    RunRingCase(c, queue, [](WMsgQueue<int>& q) { return q.PopMsg(0); });
  }
}

TEST(SimpleMsgQueueTest, CapacityAndWrapAround) {
  for (const auto& c : RingCases()) {
    SimpleMsgQueue<int> queue(c.capacity);
    RunRingCase(c, queue, [](SimpleMsgQueue<int>& q) { return q.PopMsg(0); });
    // The scripts end with the queue empty, so this expects full only for capacity 0, where 0 >= 0
    // holds.
    EXPECT_EQ(queue.IsFull() != FALSE, queue.GetMsgCount() >= c.capacity);
  }
}

// The count reported by a push includes the new record, and the one reported by a pop leaves out
// the record just taken.
TEST(WMsgQueueTest, PushAndPopReportTheCount) {
  WMsgQueue<int> queue(4);
  int a = 1, b = 2;
  int32_t count = -1;
  EXPECT_TRUE(queue.PushMsg(&a, &count));
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(queue.PushMsg(&b, &count));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(queue.PopMsg(0, &count), &a);
  EXPECT_EQ(count, 1);

  SimpleMsgQueue<int> simple(4);
  uint32_t pushed = 0;
  EXPECT_TRUE(simple.PushMsg(&a, &pushed));
  EXPECT_TRUE(simple.PushMsg(&b, &pushed));
  EXPECT_EQ(pushed, 2u);
  int32_t left = -1;
  EXPECT_EQ(simple.PopMsg(0, &left), &a);
  EXPECT_EQ(left, 1);
}

TEST(WMsgQueueTest, NullRecordsAreRefused) {
  // A queued null would read as a time-out at the consumer.
  WMsgQueue<int> queue(2);
  EXPECT_FALSE(queue.PushMsg(nullptr));
  EXPECT_EQ(queue.GetMsgCount(), 0u);
  SimpleMsgQueue<int> simple(2);
  EXPECT_FALSE(simple.PushMsg(nullptr));
  EXPECT_EQ(simple.GetMsgCount(), 0u);
}

TEST(WMsgQueueTest, PopWaitsForTheTimeOut) {
  WMsgQueue<int> queue(2);
  auto start = Clock::now();
  EXPECT_EQ(queue.PopMsg(0), nullptr);
  EXPECT_LT(MsSince(start), 50) << "0 does not wait";

  start = Clock::now();
  EXPECT_EQ(queue.PopMsg(100), nullptr);
  const auto waited = MsSince(start);
  // The lower bound is strict, as a pop must not give up early; the upper one is wide to allow for
  // a busy machine.
  EXPECT_GE(waited, 100);
  EXPECT_LT(waited, 3000);
}

// Each time-out is far longer than the 20 ms until the push, so a null result means the deadline
// was computed wrongly. 4295 ms is 4,295,000,000 ns and 2^32 is 4,294,967,296, so a 32-bit
// nanosecond value would wrap to about 33 microseconds.
TEST(WMsgQueueTest, PopReturnsAsSoonAsARecordArrives) {
  struct Case {
    uint32_t timeout;
  // The last two must not wrap to an expired deadline (4295 ms is just over
  // 2^32 ns).
  } cases[] = {{10000}, {INFINITE}, {0xFFFFFFFEu}, {4295}};
  for (const auto& c : cases) {
    WMsgQueue<int> queue(2);
    int record = 42;
    std::atomic<bool> waiting{false};
    std::thread producer([&] {
      while (!waiting) std::this_thread::yield();
      // Gives the consumer time to be inside PopMsg, so that the push has to wake it instead of
      // being found already queued.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      queue.PushMsg(&record);
    });
    auto start = Clock::now();
    waiting = true;
    EXPECT_EQ(queue.PopMsg(c.timeout), &record);
    EXPECT_LT(MsSince(start), 5000);
    producer.join();
  }
}

TEST(WMsgQueueTest, AllocAndFreeGoThroughTheBoundPool) {
  WMsgQueue<int> queue(2);
  EXPECT_EQ(queue.AllocMsg(), nullptr) << "no pool bound";
  // Without a pool a freed record goes nowhere: not back to the pool it
  // came from, and not into one bound later.
  WElementAllocator<int> other(1);
  int* stray = other.Alloc();
  ASSERT_NE(stray, nullptr);
  queue.FreeMsg(stray);
  EXPECT_EQ(other.GetFreeCount(), 0u);

  WElementAllocator<int> pool(4);
  queue.SetAllocator(&pool);
  int* r = queue.AllocMsg();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(pool.GetFreeCount(), 3u);
  queue.FreeMsg(r);
  EXPECT_EQ(pool.GetFreeCount(), 4u);
}

TEST(SimpleMsgQueueTest, PopNeverWaits) {
  SimpleMsgQueue<int> queue(2);
  for (uint32_t timeout : {0u, 100u, 5000u, INFINITE}) {
    auto start = Clock::now();
    EXPECT_EQ(queue.PopMsg(timeout), nullptr);
    EXPECT_LT(MsSince(start), 50) << "time-out " << timeout;
  }
}

// Stopping blocks push, pop and peek but discards nothing. After ClearStop the count is 1: the
// first record survived and the refused one was not added.
TEST(SimpleMsgQueueTest, StopRefusesBothWaysAndKeepsTheRecords) {
  SimpleMsgQueue<int> queue(3);
  int a = 1, b = 2;
  ASSERT_TRUE(queue.PushMsg(&a));
  queue.SetStop();
  EXPECT_TRUE(queue.IsStopped());
  EXPECT_FALSE(queue.PushMsg(&b));
  EXPECT_EQ(queue.PopMsg(), nullptr);
  int peeked = 0;
  EXPECT_FALSE(queue.PeekMsg(&peeked));
  queue.ClearStop();
  EXPECT_EQ(queue.GetMsgCount(), 1u);
  EXPECT_EQ(queue.PopMsg(), &a);
}

TEST(SimpleMsgQueueTest, PeekCopiesTheOldestWithoutRemovingIt) {
  SimpleMsgQueue<int> queue(3);
  int peeked = -1;
  EXPECT_FALSE(queue.PeekMsg(&peeked)) << "empty";
  int a = 7, b = 8;
  queue.PushMsg(&a);
  queue.PushMsg(&b);
  EXPECT_TRUE(queue.PeekMsg(&peeked));
  EXPECT_EQ(peeked, 7);
  EXPECT_FALSE(queue.PeekMsg(nullptr));
  EXPECT_EQ(queue.GetMsgCount(), 2u);
  EXPECT_EQ(queue.PopMsg(), &a);
}

TEST(SimpleMsgQueueTest, OwnerFieldsAreOnlyStored) {
  SimpleMsgQueue<int> queue;  // pooled queues are built with the default
  EXPECT_EQ(queue.GetCapacity(), 1000u);
  EXPECT_EQ(queue.GetOwner(), nullptr);
  int owner = 0;
  queue.SetOwner(&owner);
  queue.SetOwnerValue(77);
  EXPECT_EQ(queue.GetOwner(), &owner);
  EXPECT_EQ(queue.GetOwnerValue(), 77u);
  EXPECT_EQ(queue.GetMsgCount(), 0u);
}

// Several producers and consumers: every record arrives exactly once, and
// the records of one producer arrive in the order it pushed them.
TEST(WMsgQueueTest, ManyProducersAndConsumers) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 5000;
  constexpr int kConsumers = 2;
  struct Item {
    int producer;
    int seq;
  };
  std::vector<Item> items(kProducers * kPerProducer);
  // Much smaller than the 20000 records, so producers run into a full queue and have to retry.
  WMsgQueue<Item> queue(64);
  std::atomic<int> consumed{0};
  // The last sequence number each consumer saw from each producer, starting at -1 because
  // sequences start at 0. With two consumers, each sees only part of a producer's records, so the
  // check is for rising numbers, not for consecutive ones.
  std::vector<std::vector<int>> seen(kConsumers, std::vector<int>(kProducers, -1));
  std::atomic<int> order_errors{0};
  std::vector<int> hits(items.size(), 0);

  std::vector<std::thread> threads;
  for (int c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&, c] {
      while (consumed.load() < static_cast<int>(items.size())) {
        // The short time-out lets a consumer look at the total again. With an endless wait, one
        // could sleep on after the other had taken the last record.
        Item* it = queue.PopMsg(20);
        if (!it) continue;
        if (it->seq <= seen[c][it->producer]) ++order_errors;
        seen[c][it->producer] = it->seq;
        // The pointer's distance from the start of the array gives the record's index. Plain ints
        // are enough while each record reaches one consumer, as no two threads then touch the same
        // element.
        ++hits[it - items.data()];
        ++consumed;
      }
    });
  }
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        Item* it = &items[p * kPerProducer + i];
        // Filled in before the push, since a consumer may read the record as soon as it is queued.
        it->producer = p;
        it->seq = i;
        while (!queue.PushMsg(it)) std::this_thread::yield();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(order_errors, 0);
  int wrong = 0;
  for (int h : hits) wrong += h != 1;
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(queue.GetMsgCount(), 0u);
}

// The consumer may destroy the queue as soon as it holds the last record
// it waits for, while a producer may still be inside its wake-up: the
// destructor lets that producer leave first (the sanitizer builds see any
// touch of the freed queue).
TEST(WMsgQueueTest, ConsumerDestroysTheQueueRightAfterItsLastRecord) {
  constexpr int kRounds = 300;
  int records[2] = {1, 2};
  for (int round = 0; round < kRounds; ++round) {
    auto* queue = new WMsgQueue<int>(4);
    std::thread first([&] { EXPECT_TRUE(queue->PushMsg(&records[0])); });
    std::thread second([&] { EXPECT_TRUE(queue->PushMsg(&records[1])); });
    int got = 0;
    for (int i = 0; i < 2; ++i) got += queue->PopMsg(INFINITE) != nullptr;
    // Deleted before the joins on purpose: joining first would guarantee that both producers had
    // left PushMsg, and the overlap under test could not occur.
    delete queue;
    first.join();
    second.join();
    ASSERT_EQ(got, 2);
  }
}

}  // namespace
}  // namespace WBASELIB
