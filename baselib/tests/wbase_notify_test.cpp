/*
 * Drives DeliverNotify through its callback, timer and message queue modes and checks both the
 * returned flag and what the target received. Callback deliveries are observed through the global
 * g_log, timer deliveries through the counters of a FakeTimer, and queue deliveries by reading the
 * message back from a private System V queue. Each record starts from Zeroed, so a test sets just
 * the fields its mode needs. Since g_log is shared, it has to be cleared before a delivery whose
 * log is checked.
 */
#include "baselib/wbase_notify.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cerrno>
#include <cstring>

namespace WBASELIB {
namespace {

struct CallbackLog {
  int calls = 0;
  uint32_t msg_id = 0;
  uint64_t first = 0;
  int64_t second = 0;
  // Starts at 1 so that the later check for 0 can pass only if the callback ran and was handed a
  // zero.
  uint32_t reserved = 1;
  uint64_t user = 0;
};
// A global, because the callback is a plain function pointer and cannot capture a log of its own.
CallbackLog g_log;

// The new log is built from the old call count before it is assigned, so the count carries on
// while the other fields are replaced. A result of 1 means the notification was taken.
int TakingCallback(uint32_t id, uint64_t first, int64_t second, uint32_t reserved, uint64_t user) {
  g_log = {g_log.calls + 1, id, first, second, reserved, user};
  return 1;
}
// A result of 0 means refused, which DeliverNotify must report as false even though the call took
// place.
int RefusingCallback(uint32_t, uint64_t, int64_t, uint32_t, uint64_t) {
  ++g_log.calls;
  return 0;
}

// Timer sink with a fixed answer. Its convention is the reverse of the callback's: 0 means taken
// and 1 means refused, as the first two mode 4 cases show.
class FakeTimer : public IWTimer {
 public:
  explicit FakeTimer(int result) : result_(result) {}
  int OnTimer(unsigned int id) override {
    ++calls;
    last_id = id;
    return result_;
  }
  int calls = 0;
  unsigned int last_id = 0;

 private:
  int result_;
};

WBASE_NOTIFY Zeroed() {
  WBASE_NOTIFY n;
  std::memset(&n, 0, sizeof(n));
  return n;
}

TEST(WBaseNotifyTest, DeliveryByMode) {
  FakeTimer taking(0), refusing(1);
  struct Case {
    const char* what;
    WBASE_NOTIFY notify;
    bool delivered;
    int callback_calls;
    FakeTimer* timer;
  };
  auto callback = [](WBASE_NOTIFY_CALLBACK cb) {
    WBASE_NOTIFY n = Zeroed();
    n.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    n.pCallback = cb;
    n.nMsgId = 1234;
    n.nUserData = 0xABCDEF0123ull;
    return n;
  };
  auto timer = [](IWTimer* t) {
    WBASE_NOTIFY n = Zeroed();
    n.nNotifyMode = WBASE_NOTIFYMODE_TIMER;
    n.pTimer = t;
    return n;
  };
  auto queue = [](uint32_t id) {
    WBASE_NOTIFY n = Zeroed();
    n.nNotifyMode = WBASE_NOTIFYMODE_MSGQUEUE;
    n.nQueueId = id;
    n.nMsgType = 1;
    return n;
  };
  auto mode = [](uint32_t m) {
    WBASE_NOTIFY n = Zeroed();
    n.nNotifyMode = m;
    n.pCallback = &TakingCallback;  // a target that other modes must not call
    return n;
  };
  const Case cases[] = {
      {"mode 5, callback takes it", callback(&TakingCallback), true, 1, nullptr},
      {"mode 5, callback refuses", callback(&RefusingCallback), false, 1, nullptr},
      {"mode 5, no callback", callback(nullptr), false, 0, nullptr},
      {"mode 4, sink takes it", timer(&taking), true, 0, &taking},
      {"mode 4, sink refuses", timer(&refusing), false, 0, &refusing},
      {"mode 4, no sink", timer(nullptr), false, 0, nullptr},
      {"mode 6, no queue", queue(WBASE_NOTIFY_NOQUEUE), false, 0, nullptr},
      {"unknown mode 0", mode(0), false, 0, nullptr},
      {"unknown mode 7", mode(7), false, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_log = {};
    // The counters of a sink are not reset between cases, so the check below is on the increase
    // and not on the total.
    const int timer_calls = c.timer ? c.timer->calls : 0;
    EXPECT_EQ(DeliverNotify(&c.notify, 77, -9), c.delivered);
    EXPECT_EQ(g_log.calls, c.callback_calls);
    if (c.timer) {
      EXPECT_EQ(c.timer->calls, timer_calls + 1);
      EXPECT_EQ(c.timer->last_id, 77u) << "the sink gets the first value";
    }
  }
  EXPECT_FALSE(DeliverNotify(nullptr, 1, 2));
}

TEST(WBaseNotifyTest, CallbackGetsTheRecordAndBothValues) {
  WBASE_NOTIFY n = Zeroed();
  n.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  n.pCallback = &TakingCallback;
  n.nMsgId = 201;
  n.nUserData = 0x1122334455667788ull;
  g_log = {};
  // The first value must reach the 64-bit parameter without sign extension, which would turn
  // 0xFFFFFFFF into 0xFFFFFFFFFFFFFFFF. INT64_MIN shows that the second value is not narrowed.
  ASSERT_TRUE(DeliverNotify(&n, 0xFFFFFFFFu, INT64_MIN));
  EXPECT_EQ(g_log.msg_id, 201u);
  EXPECT_EQ(g_log.first, 0xFFFFFFFFull);
  EXPECT_EQ(g_log.second, INT64_MIN);
  EXPECT_EQ(g_log.reserved, 0u);
  EXPECT_EQ(g_log.user, 0x1122334455667788ull);
}

// A private System V queue, removed whatever happens in the test.
class SysVQueue {
 public:
  SysVQueue() : id_(msgget(IPC_PRIVATE, IPC_CREAT | 0600)) {}
  ~SysVQueue() { Remove(); }
  int id() const { return id_; }
  // May be called early by a test and again by the destructor: id_ becomes -1, so the second call
  // does nothing. A failed msgget also leaves -1 and is skipped here.
  void Remove() {
    if (id_ >= 0) msgctl(id_, IPC_RMID, nullptr);
    id_ = -1;
  }

 private:
  int id_;
};

// The layout msgrcv fills: a long type, then the payload. The 64 bytes are more than the 20
// expected, so a message that is somewhat too long shows up as a wrong size.
struct ReadBack {
  long mtype;
  char mtext[64];
};

TEST(WBaseNotifyTest, Mode6SendsTwentyBytesToTheQueue) {
  SysVQueue q;
  ASSERT_GE(q.id(), 0) << std::strerror(errno);
  // Type 0xFFFFFFFF must be widened without a sign: as a 64-bit long it is 4294967295, while sign
  // extension would make it -1, which msgsnd rejects.
  struct Case {
    uint32_t type;
    uint32_t first;
    int64_t second;
  } cases[] = {{1, 0x1006, 5}, {42, 0xFFFFFFFFu, -1}, {0xFFFFFFFFu, 0, INT64_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    WBASE_NOTIFY n = Zeroed();
    n.nNotifyMode = WBASE_NOTIFYMODE_MSGQUEUE;
    n.nQueueId = static_cast<uint32_t>(q.id());
    n.nMsgType = c.type;
    ASSERT_TRUE(DeliverNotify(&n, c.first, c.second)) << std::strerror(errno);

    ReadBack msg;
    // A non-zero fill, so that the zero tail checked below must have come from the message.
    std::memset(&msg, 0x5A, sizeof(msg));
    // Type 0 takes the oldest message whatever its type, and IPC_NOWAIT makes a missing message
    // fail the test instead of hanging it.
    const ssize_t got = msgrcv(q.id(), &msg, sizeof(msg.mtext), 0, IPC_NOWAIT);
    ASSERT_EQ(got, 20);
    EXPECT_EQ(static_cast<unsigned long>(msg.mtype), static_cast<unsigned long>(c.type))
        << "the type fills the whole type field";
    // The payload is 8 bytes of first value, 8 of second value and 4 zero bytes, 20 in all. It is
    // copied out because mtext has no alignment guarantee for these types.
    int64_t first, second;
    uint32_t tail;
    std::memcpy(&first, msg.mtext, 8);
    std::memcpy(&second, msg.mtext + 8, 8);
    std::memcpy(&tail, msg.mtext + 16, 4);
    EXPECT_EQ(first, static_cast<int64_t>(c.first));
    EXPECT_EQ(second, c.second);
    EXPECT_EQ(tail, 0u);
  }
}

TEST(WBaseNotifyTest, Mode6NeverWaitsOnAFullQueue) {
  SysVQueue q;
  ASSERT_GE(q.id(), 0) << std::strerror(errno);
  // Room for exactly two messages (lowering the limit needs no privilege).
  msqid_ds ds;
  ASSERT_EQ(msgctl(q.id(), IPC_STAT, &ds), 0);
  // Two payloads of 20 bytes. The structure was filled by IPC_STAT first because IPC_SET also
  // writes back the owner and the permission bits.
  ds.msg_qbytes = 40;
  ASSERT_EQ(msgctl(q.id(), IPC_SET, &ds), 0) << std::strerror(errno);

  WBASE_NOTIFY n = Zeroed();
  n.nNotifyMode = WBASE_NOTIFYMODE_MSGQUEUE;
  n.nQueueId = static_cast<uint32_t>(q.id());
  n.nMsgType = 3;
  EXPECT_TRUE(DeliverNotify(&n, 1, 1));
  EXPECT_TRUE(DeliverNotify(&n, 2, 2));
  // 40 bytes are queued and 20 more would exceed the limit, so a send that does not wait fails
  // with EAGAIN. errno is read before any other call can change it.
  EXPECT_FALSE(DeliverNotify(&n, 3, 3));
  EXPECT_EQ(errno, EAGAIN);

  ReadBack msg;
  // Messages of one type leave in the order they were sent, so this is the one carrying 1. Reading
  // it frees 20 bytes for the last delivery.
  ASSERT_EQ(msgrcv(q.id(), &msg, sizeof(msg.mtext), 3, IPC_NOWAIT), 20);
  int64_t first;
  std::memcpy(&first, msg.mtext, 8);
  EXPECT_EQ(first, 1);
  EXPECT_TRUE(DeliverNotify(&n, 4, 4)) << "room again after a read";
}

TEST(WBaseNotifyTest, Mode6FailuresAreReported) {
  SysVQueue q;
  ASSERT_GE(q.id(), 0);
  WBASE_NOTIFY n = Zeroed();
  n.nNotifyMode = WBASE_NOTIFYMODE_MSGQUEUE;
  n.nQueueId = static_cast<uint32_t>(q.id());
  n.nMsgType = 0;  // System V types must be positive
  EXPECT_FALSE(DeliverNotify(&n, 1, 1));

  SysVQueue gone;
  ASSERT_GE(gone.id(), 0);
  // Copied before Remove, which resets the id to -1. The test needs a number that did name a
  // queue.
  const uint32_t removed = static_cast<uint32_t>(gone.id());
  gone.Remove();
  n.nQueueId = removed;
  n.nMsgType = 1;
  EXPECT_FALSE(DeliverNotify(&n, 1, 1)) << "a removed queue";
}

}  // namespace
}  // namespace WBASELIB
