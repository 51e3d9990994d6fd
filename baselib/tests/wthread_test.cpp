/*
 * Drives a worker thread class through its life: start, posted messages, waits, stop, restart and
 * deletion. TestThread runs a function supplied by the test, and the test observes it through an
 * Inbox, atomics or promises. A post takes a record from a pool and queues it, and a wait or a
 * stop gives the record back, so many tests end by comparing the pool's free count with its total.
 * Objects that a body captures by reference are declared before the thread, because locals are
 * destroyed in reverse order and the thread must be stopped first.
 */
#include "baselib/wthread.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "baselib/tests/test_waits.h"

namespace WBASELIB {
namespace {

using Clock = std::chrono::steady_clock;

// Messages a thread received, readable from the test.
class Inbox {
 public:
  void Add(const WBASE_MSG& m) {
    std::lock_guard<std::mutex> hold(mutex_);
    msgs_.push_back(m);
  }
  // Returns a copy made under the lock, so a test can walk through it while the thread goes on
  // adding.
  std::vector<WBASE_MSG> Get() {
    std::lock_guard<std::mutex> hold(mutex_);
    return msgs_;
  }
  size_t Size() { return Get().size(); }

 private:
  std::mutex mutex_;
  std::vector<WBASE_MSG> msgs_;
};

// A thread whose work the test supplies. Its destructor stops it, as the
// system's threads do.
class TestThread : public WThread {
 public:
  using Body = std::function<int(TestThread&)>;
  // Without a body, the thread ends at once and returns the number of its run. The optional
  // counter is raised by the destructor and must outlive the object.
  explicit TestThread(Body body = nullptr, std::atomic<int>* destroyed = nullptr)
      : body_(std::move(body)), destroyed_(destroyed) {}
  ~TestThread() override {
    // The stop belongs in this destructor because the running thread uses members of this class.
    // By the time the base destructor ran, those members would be gone.
    StopThread();
    if (destroyed_) ++*destroyed_;
  }

  int ThreadProcEx() override {
    // Counted before the body starts, so the body sees the number of its own run, beginning with
    // 1.
    const int run = ++runs;
    return body_ ? body_(*this) : run;
  }

  uint32_t Queued() { return m_MsgQueue.GetMsgCount(); }
  WElementAllocator<WBASE_MSG>& Pool() { return m_MsgAllocator; }

  std::atomic<int> runs{0};

 private:
  Body body_;
  std::atomic<int>* destroyed_;
};

// Takes messages until stopped; returns 10 + the number of the run.
TestThread::Body Receiver(Inbox* inbox) {
  // Holds only a pointer, so the inbox must outlive the thread. The loop ends on any result other
  // than a message, which for an unlimited wait means the stop.
  return [inbox](TestThread& self) {
    WBASE_MSG m;
    while (self.WaitForThreadMsg(INFINITE, &m) == WTHREAD_WAIT_MSG) inbox->Add(m);
    return 10 + self.runs.load();
  };
}

TEST(WThreadTest, PostWaitStopAndRestart) {
  Inbox inbox;
  TestThread t(Receiver(&inbox));
  // Starts at 99 so that the 0 expected below must have been written by the call.
  unsigned int code = 99;
  EXPECT_FALSE(t.IsStarted());
  EXPECT_TRUE(pthread_equal(t.GetThreadID(), pthread_t{}));
  EXPECT_TRUE(t.GetExitCode(&code));
  EXPECT_EQ(code, 0u) << "0 before any run ended";

  ASSERT_TRUE(t.StartThread());
  const pthread_t first = t.GetThreadID();
  EXPECT_TRUE(t.IsStarted());
  EXPECT_TRUE(t.StartThread()) << "a second start on a running thread";
  EXPECT_TRUE(pthread_equal(t.GetThreadID(), first));

  // The second message carries the extreme 64-bit values, which would come out changed if either
  // parameter were narrowed or had its sign mishandled on the way.
  const WBASE_MSG sent[] = {{1, 10, -10}, {2, 0xFFFFFFFFFFFFFFFFull, INT64_MIN}, {3, 0, 0}};
  for (const auto& m : sent) ASSERT_TRUE(WThread::PostThreadMessage(&t, m.message, m.wParam, m.lParam));
  ASSERT_TRUE(WaitUntil([&] { return inbox.Size() == 3; }));
  auto got = inbox.Get();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].message, sent[i].message);
    EXPECT_EQ(got[i].wParam, sent[i].wParam);
    EXPECT_EQ(got[i].lParam, sent[i].lParam);
  }
  EXPECT_TRUE(t.GetExitCode(&code));
  EXPECT_EQ(code, 0u) << "still running";

  t.StopThread();
  EXPECT_FALSE(t.IsStarted());
  EXPECT_EQ(t.runs, 1) << "the second start created no thread";
  t.GetExitCode(&code);
  // Receiver returns 10 plus the run number, so the first run gives 11 and the restarted one gives
  // 12. A code left over from the earlier run would therefore show.
  EXPECT_EQ(code, 11u);

  ASSERT_TRUE(t.StartThread()) << "a stopped thread starts again";
  ASSERT_TRUE(WThread::PostThreadMessage(&t, 4, 40, 400));
  // The inbox still holds the three messages of the first run, so the new one makes four.
  ASSERT_TRUE(WaitUntil([&] { return inbox.Size() == 4; }));
  t.StopThread();
  t.GetExitCode(&code);
  EXPECT_EQ(code, 12u) << "the new run's result";
  for (const auto& m : inbox.Get()) EXPECT_NE(m.message, WTHREAD_MSG_STOP) << "199 is not handed out";
  EXPECT_EQ(t.Queued(), 0u);
  EXPECT_EQ(t.Pool().GetFreeCount(), t.Pool().GetTotal()) << "every record came back";
}

TEST(WThreadTest, ZeroTimeOutMakesExactlyOneAttempt) {
  struct Case {
    const char* what;
    int queued;
    bool out;
    int expected;
  } cases[] = {
      {"nothing queued", 0, true, WTHREAD_WAIT_TIMEOUT},
      {"one message waiting", 1, true, WTHREAD_WAIT_MSG},
      {"one message, no out record", 1, false, WTHREAD_WAIT_MSG},
      {"two waiting, one taken", 2, true, WTHREAD_WAIT_MSG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestThread t;  // never started: the test thread is the only consumer
    // The numbers rise from 500, so finding 500 below shows that the oldest message was taken
    // first.
    for (int i = 0; i < c.queued; ++i) WThread::PostThreadMessage(&t, 500 + i, i, -i);
    WBASE_MSG m{0, 0, 0};
    auto start = Clock::now();
    EXPECT_EQ(t.WaitForThreadMsg(0, c.out ? &m : nullptr), c.expected);
    EXPECT_LT(MsSince(start), 50);
    if (c.queued && c.out) {
      EXPECT_EQ(m.message, 500u);
    }
    // One record leaves the queue even when the caller passed no place to copy it to.
    EXPECT_EQ(t.Queued(), static_cast<uint32_t>(c.queued ? c.queued - 1 : 0));
  }
}

TEST(WThreadTest, TimedWaitsRunTheirTime) {
  TestThread t;
  auto start = Clock::now();
  EXPECT_EQ(t.WaitForThreadMsg(120, nullptr), WTHREAD_WAIT_TIMEOUT);
  auto waited = MsSince(start);
  EXPECT_GE(waited, 120);
  EXPECT_LT(waited, 3000);

  start = Clock::now();
  // The thread was never started, so this wait has no stop to report and runs out its time.
  EXPECT_EQ(t.WaitForThreadExit(30), WTHREAD_WAIT_TIMEOUT);
  waited = MsSince(start);
  EXPECT_GE(waited, 30);
  EXPECT_LT(waited, 3000);
}

TEST(WThreadTest, StopWakesEveryKindOfWait) {
  struct Case {
    const char* what;
    std::function<int(TestThread&)> wait;
  } cases[] = {
      {"WaitForThreadMsg without limit", [](TestThread& s) { return s.WaitForThreadMsg(INFINITE, nullptr); }},
      {"WaitForThreadMsg for 10 s", [](TestThread& s) { return s.WaitForThreadMsg(10000, nullptr); }},
      {"WaitForThreadExit without limit", [](TestThread& s) { return s.WaitForThreadExit(INFINITE); }},
      {"WaitForThreadExit for 10 s", [](TestThread& s) { return s.WaitForThreadExit(10000); }},
      // Deadlines are computed in 64 bits: the longest finite waits must
      // neither wrap into an expired deadline nor outlast the stop.
      {"WaitForThreadMsg for 49 days", [](TestThread& s) { return s.WaitForThreadMsg(0xFFFFFFFEu, nullptr); }},
      {"WaitForThreadExit for 49 days", [](TestThread& s) { return s.WaitForThreadExit(0xFFFFFFFEu); }},
      // 4295 ms is just over 2^32 ns: in 32 bits it would wrap to 33 us.
      {"WaitForThreadMsg for 4295 ms", [](TestThread& s) { return s.WaitForThreadMsg(4295, nullptr); }},
      {"WaitForThreadExit for 4295 ms", [](TestThread& s) { return s.WaitForThreadExit(4295); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::promise<void> waiting;
    std::atomic<int> result{-1};
    TestThread t([&](TestThread& self) {
      waiting.set_value();
      // The result starts at -1 and is set only when the wait returns. StopThread comes back after
      // the body has ended, so the value checked below is final.
      result = c.wait(self);
      return 0;
    });
    ASSERT_TRUE(t.StartThread());
    waiting.get_future().wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // let it block
    auto start = Clock::now();
    t.StopThread();
    EXPECT_LT(MsSince(start), 5000);
    EXPECT_EQ(result, WTHREAD_WAIT_STOP);
    EXPECT_EQ(t.WaitForThreadExit(10000), WTHREAD_WAIT_STOP) << "flag still set: at once";
  }
}

// The voluntary context switches of one of this process's threads: each is
// the thread going to sleep and being woken again.
long VoluntarySwitches(pid_t tid) {
  FILE* f = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/status").c_str(), "r");
  if (f == nullptr) return -1;
  char line[256];
  long n = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    // The match starts at the beginning of the line, so the similar line that counts nonvoluntary
    // switches is not taken. The number follows the 24 characters of the label. The result is -1
    // if the file cannot be opened or the line is missing.
    if (std::strncmp(line, "voluntary_ctxt_switches:", 24) == 0) n = std::strtol(line + 24, nullptr, 10);
  }
  std::fclose(f);
  return n;
}

// Threads of a meeting wait for messages most of their lives: a wait, with
// or without a limit, sleeps until a message, its time or the stop, and
// does not wake on its own to look at the stop flag.
TEST(WThreadTest, AWaitingThreadSleepsUntilItsMessageTimeOrStop) {
  for (uint32_t timeout : {INFINITE, 60000u}) {
    SCOPED_TRACE(timeout == INFINITE ? "no limit" : "a minute");
    std::atomic<pid_t> tid{0};
    std::atomic<int> result{-1};
    Inbox inbox;
    TestThread t([&](TestThread& self) {
      // The kernel's thread number is needed because /proc names its task directories by it, not
      // by the pthread handle.
      tid = static_cast<pid_t>(syscall(SYS_gettid));
      WBASE_MSG m;
      int rc;
      while ((rc = self.WaitForThreadMsg(timeout, &m)) == WTHREAD_WAIT_MSG) inbox.Add(m);
      result = rc;
      return 0;
    });
    ASSERT_TRUE(t.StartThread());
    ASSERT_TRUE(WaitUntil([&] { return tid.load() != 0; }));
    // Asleep in its wait: nothing wakes it for a little over two seconds.
    // A wait cut into one-second slices wakes at least twice here; load can
    // only make a sleeping thread's window quieter.
    ASSERT_TRUE(WaitUntil([&] {
      // An unchanged count over 50 ms shows that the start-up activity is over and the thread has
      // settled into its wait. Counting earlier would charge the start-up switches to the wait.
      const long before = VoluntarySwitches(tid);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return VoluntarySwitches(tid) == before;
    }));
    const long settled = VoluntarySwitches(tid);
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    EXPECT_LE(VoluntarySwitches(tid) - settled, 1) << "the waiting thread woke by itself";
    // After the quiet period a post must still wake the thread, so the silence was sleep and not a
    // dead thread.
    ASSERT_TRUE(WThread::PostThreadMessage(&t, 7, 8, 9));
    ASSERT_TRUE(WaitUntil([&] { return inbox.Size() == 1; }));
    t.StopThread();
    EXPECT_EQ(result.load(), WTHREAD_WAIT_STOP);
  }
}

// A thread waiting without a time limit learns of its stop even when no
// record can carry message 199 (its pool cannot grow): its queue is
// interrupted instead, and the wait sees the stop flag.
TEST(WThreadTest, StopReachesAnUnlimitedWaitThatNoMessageCanReach) {
  WElementAllocator<WBASE_MSG> empty(0);  // cannot grow: every post fails
  std::promise<void> waiting;
  std::atomic<int> result{-1};
  TestThread t([&](TestThread& self) {
    waiting.set_value();
    result = self.WaitForThreadMsg(INFINITE, nullptr);
    return 0;
  });
  t.SetMsgAllocator(&empty);
  // Tried before the start, while no wait could consume a record, so the refusal comes from the
  // pool alone.
  ASSERT_FALSE(WThread::PostThreadMessage(&t, 1, 2, 3)) << "the pool must refuse every record";
  ASSERT_TRUE(t.StartThread());
  waiting.get_future().wait();
  std::atomic<bool> stopped{false};
  // The stop runs on a thread of its own because it would block for good if it never reached the
  // waiter. The test thread stays free to notice that and unstick it.
  std::thread stopper([&] {
    t.StopThread();
    stopped = true;
  });
  const bool ended = WaitUntil([&] { return stopped.load(); });
  if (!ended) {
    // Unstick the thread so the test can end: a record from its own pool.
    t.SetMsgAllocator(nullptr);
    WThread::PostThreadMessage(&t, 1, 2, 3);
  }
  stopper.join();
  EXPECT_TRUE(ended) << "the stop never reached the waiting thread";
  EXPECT_EQ(result, WTHREAD_WAIT_STOP);
  t.SetMsgAllocator(nullptr);
}

// A thread held at a gate while the test fills its queue.
struct GatedThread {
  ~GatedThread() {
    // The gate has to open before the stop, since StopThread waits for the thread to end and a
    // closed gate would hold both forever.
    Open();  // a failed test must not leave the thread waiting here
    thread.StopThread();
  }
  void Open() {
    // The exchange lets only the first call through. A test opens the gate and the destructor
    // opens it again, and setting a promise twice throws an exception.
    if (!is_open.exchange(true)) gate.set_value();
  }

  std::atomic<bool> is_open{false};
  std::promise<void> gate;
  // Must stay below the promise, because members are initialised in the order of their
  // declaration.
  std::shared_future<void> opened = gate.get_future().share();
  std::atomic<int> first_result{-1};
  WBASE_MSG first{0, 0, 0};
  std::atomic<bool> took{false};
  // Declared last so that it is destroyed first, while the gate and result fields that its body
  // uses still exist.
  TestThread thread{[this](TestThread& self) {
    opened.wait();
    first_result = self.WaitForThreadMsg(INFINITE, &first);
    // Set after the result and the message are stored. The message is not atomic, so a test may
    // read it only once this flag is true.
    took = true;
    // Leaves the rest of the queue untouched, so a test can count what the stop left behind.
    if (first_result == WTHREAD_WAIT_STOP) return 0;
    WBASE_MSG m;
    while (self.WaitForThreadMsg(INFINITE, &m) == WTHREAD_WAIT_MSG) {
    }
    return 0;
  }};
};

TEST(WThreadTest, AFullQueueRefusesTheNextPost) {
  GatedThread g;
  TestThread& t = g.thread;
  ASSERT_TRUE(t.StartThread());
  // The gate is still closed, so nothing is taken out meanwhile and the queue fills to exactly its
  // limit.
  for (uint32_t i = 0; i < WTHREAD_QUEUE_SIZE; ++i) {
    ASSERT_TRUE(WThread::PostThreadMessage(&t, 1000 + i, i, 0)) << i;
  }
  EXPECT_FALSE(WThread::PostThreadMessage(&t, 1, 2, 3));
  EXPECT_EQ(t.Queued(), WTHREAD_QUEUE_SIZE) << "the queue is unchanged";
  EXPECT_EQ(t.Pool().GetFreeCount(), t.Pool().GetTotal() - WTHREAD_QUEUE_SIZE)
      << "the refused record went back to the pool";
  EXPECT_EQ(t.Pool().GetTotal() % WTHREAD_POOL_BLOCK, 0u) << "grown by whole blocks";

  g.Open();
  // The first message may be read only after this flag, and the gate must be open for the flag
  // ever to be set.
  ASSERT_TRUE(WaitUntil([&] { return g.took.load(); }));
  EXPECT_EQ(g.first_result, WTHREAD_WAIT_MSG);
  EXPECT_EQ(g.first.message, 1000u) << "oldest first";
  // The consumer may have drained more meanwhile; there is room either way.
  EXPECT_TRUE(WThread::PostThreadMessage(&t, 1, 2, 3));
  t.StopThread();
  EXPECT_EQ(t.Queued(), 0u);
  EXPECT_EQ(t.Pool().GetFreeCount(), t.Pool().GetTotal());
}

TEST(WThreadTest, StopWhileMessagesAreQueued) {
  struct Case {
    const char* what;
    uint32_t queued;
    uint32_t left_after_wait;  // the stop message 199 counts when it fitted
  } cases[] = {
      {"a few messages", 5, 5},                      // 5 + 199 queued, one dropped
      {"a full queue refuses 199", WTHREAD_QUEUE_SIZE, WTHREAD_QUEUE_SIZE - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GatedThread g;
    TestThread& t = g.thread;
    ASSERT_TRUE(t.StartThread());
    for (uint32_t i = 0; i < c.queued; ++i) ASSERT_TRUE(WThread::PostThreadMessage(&t, 7, i, 0));
    // SetStop only requests the stop and returns. StopThread would wait here for a thread that is
    // still held at the gate.
    t.SetStop();
    g.Open();
    ASSERT_TRUE(WaitUntil([&] { return g.took.load(); }));
    EXPECT_EQ(g.first_result, WTHREAD_WAIT_STOP) << "stop wins over queued messages";
    // With five messages, 199 makes six and the wait removes one, leaving five. With a full queue
    // 199 finds no room, so removing one leaves the size less one.
    EXPECT_EQ(t.Queued(), c.left_after_wait) << "the popped record was dropped unread";
    t.StopThread();
    EXPECT_EQ(t.Queued(), 0u);
    EXPECT_EQ(t.Pool().GetFreeCount(), t.Pool().GetTotal()) << "StopThread returns every record";
  }
}

TEST(WThreadTest, APeekingThreadReceivesMessage199) {
  Inbox inbox;
  TestThread t([&](TestThread& self) {
    for (;;) {
      WBASE_MSG m;
      // Peeking returns at once and does not report the stop, so this body has to recognise
      // message 199 itself and sleep between attempts.
      if (self.PeekMessage(&m, nullptr, 0, 0, 1)) {
        inbox.Add(m);
        if (m.message == WTHREAD_MSG_STOP) return 7;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });
  EXPECT_FALSE(t.PeekMessage(nullptr)) << "empty";
  t.SetStop();
  EXPECT_EQ(t.Queued(), 0u) << "SetStop without a thread posts nothing";

  // The earlier SetStop does not prevent a start, and it left no message 199 that could end this
  // run early.
  ASSERT_TRUE(t.StartThread());
  ASSERT_TRUE(WThread::PostThreadMessage(&t, 5, 1, 2));
  ASSERT_TRUE(WaitUntil([&] { return inbox.Size() == 1; }));
  t.SetStop();
  unsigned int code = 0;
  // The code reads 0 while the thread runs, so 7 shows that the body ended by itself on message
  // 199, before StopThread was called.
  ASSERT_TRUE(WaitUntil([&] { return t.GetExitCode(&code) && code == 7; }));
  t.StopThread();
  auto got = inbox.Get();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].message, WTHREAD_MSG_STOP);
  EXPECT_EQ(got[1].wParam, 0u);
  EXPECT_EQ(got[1].lParam, 0);
}

// A worker that tells its owner of every message through the record the
// owner gave it.
class IdSink : public IWTimer {
 public:
  // Runs on the worker's thread while the test reads the list, hence the lock here and the copy
  // returned below.
  int OnTimer(unsigned int id) override {
    std::lock_guard<std::mutex> hold(mutex_);
    ids_.push_back(id);
    return 0;
  }
  std::vector<unsigned int> ids() {
    std::lock_guard<std::mutex> hold(mutex_);
    return ids_;
  }

 private:
  std::mutex mutex_;
  std::vector<unsigned int> ids_;
};

// The worker passes on what it is sent through a notify record, and the test looks for it where
// that kind of record leads: another thread's inbox, a System V message queue or a timer object.
// The worker's code is the same in all three modes.
TEST(WThreadTest, OwnersAreToldThroughTheirNotifyRecords) {
  struct Case {
    uint32_t mode;
  } cases[] = {{WBASE_NOTIFYMODE_CALLBACK}, {WBASE_NOTIFYMODE_MSGQUEUE}, {WBASE_NOTIFYMODE_TIMER}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    Inbox owner_inbox;
    TestThread owner(Receiver(&owner_inbox));
    IdSink sink;
    int queue_id = -1;
    WBASE_NOTIFY notify;
    std::memset(&notify, 0, sizeof(notify));
    if (c.mode == WBASE_NOTIFYMODE_CALLBACK) {
      // Fills the record so that a delivery arrives at the owner as message 1234 with both
      // parameters kept.
      owner.GetThreadMsgNotify(notify, 1234);
      ASSERT_TRUE(owner.StartThread());
    } else if (c.mode == WBASE_NOTIFYMODE_MSGQUEUE) {
      queue_id = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
      ASSERT_GE(queue_id, 0);
      notify.nNotifyMode = WBASE_NOTIFYMODE_MSGQUEUE;
      notify.nQueueId = static_cast<uint32_t>(queue_id);
      notify.nMsgType = 9;
    } else {
      notify.nNotifyMode = WBASE_NOTIFYMODE_TIMER;
      notify.pTimer = &sink;
    }

    std::atomic<int> failures{0};
    TestThread worker([&](TestThread& self) {
      WBASE_MSG m;
      while (self.WaitForThreadMsg(INFINITE, &m) == WTHREAD_WAIT_MSG) {
        if (!DeliverNotify(&notify, static_cast<uint32_t>(m.wParam), m.lParam)) ++failures;
      }
      return 0;
    });
    ASSERT_TRUE(worker.StartThread());
    // The second message, for example, carries 2 and -200, so each value can be traced to its
    // message and a swapped pair would show.
    for (int i = 1; i <= 3; ++i) WThread::PostThreadMessage(&worker, 300, i, -100 * i);

    if (c.mode == WBASE_NOTIFYMODE_CALLBACK) {
      ASSERT_TRUE(WaitUntil([&] { return owner_inbox.Size() == 3; }));
      auto got = owner_inbox.Get();
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].message, 1234u);
        EXPECT_EQ(got[i].wParam, static_cast<uint64_t>(i + 1));
        EXPECT_EQ(got[i].lParam, -100 * (i + 1));
      }
    } else if (c.mode == WBASE_NOTIFYMODE_MSGQUEUE) {
      for (int i = 1; i <= 3; ++i) {
        struct {
          long mtype;
          char mtext[32];
        } msg;
        ssize_t n = -1;
        ASSERT_TRUE(WaitUntil([&] {
          // IPC_NOWAIT makes an empty queue return -1 at once, so WaitUntil can retry within its
          // limit where a blocking receive could hang. The 9 selects the message type put in the
          // notify record.
          n = msgrcv(queue_id, &msg, sizeof(msg.mtext), 9, IPC_NOWAIT);
          return n >= 0;
        }));
        // The received size leaves out the type field. The first 8 bytes hold the first value and
        // the next 8 the second; both are copied out because the text buffer need not be aligned
        // for 64-bit access.
        EXPECT_EQ(n, 20);
        int64_t first, second;
        std::memcpy(&first, msg.mtext, 8);
        std::memcpy(&second, msg.mtext + 8, 8);
        EXPECT_EQ(first, i);
        EXPECT_EQ(second, -100 * i);
      }
      // A System V queue outlives the process that made it, so it has to be removed explicitly.
      msgctl(queue_id, IPC_RMID, nullptr);
    } else {
      ASSERT_TRUE(WaitUntil([&] { return sink.ids().size() == 3; }));
    }
    // The worker stops first because it may be posting to the owner.
    worker.StopThread();
    owner.StopThread();
    EXPECT_EQ(failures, 0);
    if (c.mode == WBASE_NOTIFYMODE_TIMER) {
      // A timer receives just the id, so the second value is not checked in this mode.
      EXPECT_EQ(sink.ids(), (std::vector<unsigned int>{1, 2, 3}));
    }
  }
}

TEST(WThreadTest, ThreadMsgNotifyPostsToTheThread) {
  TestThread t;
  WBASE_NOTIFY a, b;
  // The two records start with different bytes, so they compare equal only if the call sets every
  // byte, including unused fields and padding.
  std::memset(&a, 0xAB, sizeof(a));
  std::memset(&b, 0xCD, sizeof(b));
  t.GetThreadMsgNotify(a, 1234);
  t.GetThreadMsgNotify(b, 1234);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0) << "records compare byte for byte";
  EXPECT_EQ(a.nNotifyMode, WBASE_NOTIFYMODE_CALLBACK);
  EXPECT_EQ(a.pCallback, &WThread::ThreadMsgCallback);

  EXPECT_TRUE(DeliverNotify(&a, 7, 9));
  WBASE_MSG m;
  ASSERT_EQ(t.WaitForThreadMsg(0, &m), WTHREAD_WAIT_MSG);
  EXPECT_EQ(m.message, 1234u);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(m.lParam, 9);

  // The earlier wait emptied the queue and the thread never runs, so exactly WTHREAD_QUEUE_SIZE
  // deliveries fit and the next one must fail.
  for (uint32_t i = 0; i < WTHREAD_QUEUE_SIZE; ++i) ASSERT_TRUE(DeliverNotify(&a, i, 0));
  EXPECT_FALSE(DeliverNotify(&a, 1, 1)) << "a full queue counts as not delivered";
  EXPECT_EQ(WThread::ThreadMsgCallback(1, 2, 3, 0, 0), FALSE) << "no thread";
  EXPECT_FALSE(WThread::PostThreadMessage(nullptr, 1, 2, 3));
}

TEST(WThreadTest, ASharedPoolSuppliesTheRecords) {
  // Declared before the thread so that it outlives it. The first post makes the pool grow by 100
  // records, of which one is then in use.
  WElementAllocator<WBASE_MSG> shared(100);
  TestThread t;
  t.SetMsgAllocator(&shared);
  ASSERT_TRUE(WThread::PostThreadMessage(&t, 1, 2, 3));
  EXPECT_EQ(shared.GetTotal(), 100u);
  EXPECT_EQ(shared.GetFreeCount(), 99u);
  EXPECT_EQ(t.Pool().GetTotal(), 0u) << "the thread's own pool stays untouched";
  EXPECT_EQ(t.WaitForThreadMsg(0, nullptr), WTHREAD_WAIT_MSG);
  // The record goes back to the pool it came from, even though the wait had no place to copy it.
  EXPECT_EQ(shared.GetFreeCount(), 100u);
  // Null selects the thread's own pool again. The queue is empty at this moment, so no record of
  // the shared pool is still waiting in it.
  t.SetMsgAllocator(nullptr);
  ASSERT_TRUE(WThread::PostThreadMessage(&t, 1, 2, 3));
  EXPECT_EQ(t.Pool().GetTotal(), 100u);
  t.ClearMsgQueue();
}

// The first parameter names the poster and the second counts its messages. Messages of different
// posters may mix freely, but those of one poster must arrive as 0, 1, 2 and so on, with none lost
// or repeated.
TEST(WThreadTest, ManyPostersKeepTheirOrder) {
  constexpr int kPosters = 4;
  constexpr int kEach = 2000;
  Inbox inbox;
  TestThread t(Receiver(&inbox));
  ASSERT_TRUE(t.StartThread());
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    // The poster number is copied, because the loop goes on changing it while the new thread runs.
    posters.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(WThread::PostThreadMessage(&t, 9, p, i));
    });
  }
  for (auto& th : posters) th.join();
  ASSERT_TRUE(WaitUntil([&] { return inbox.Size() == kPosters * kEach; }));
  t.StopThread();
  std::vector<int64_t> next(kPosters, 0);
  for (const auto& m : inbox.Get()) {
    // Checked first because the value is used as an index on the next line.
    ASSERT_LT(m.wParam, static_cast<uint64_t>(kPosters));
    EXPECT_EQ(m.lParam, next[m.wParam]++);
  }
}

// Both calls must return, though a pthread may be joined just once. The exit code 11 shows that
// the single run ended normally and its result survived the race.
TEST(WThreadTest, ConcurrentStopsJoinOnce) {
  Inbox inbox;
  TestThread t(Receiver(&inbox));
  ASSERT_TRUE(t.StartThread());
  std::thread a([&] { t.StopThread(); });
  std::thread b([&] { t.StopThread(); });
  a.join();
  b.join();
  EXPECT_FALSE(t.IsStarted());
  unsigned int code = 0;
  t.GetExitCode(&code);
  EXPECT_EQ(code, 11u);
}

TEST(WThreadTest, AThreadMayStopItself) {
  TestThread t([](TestThread& self) {
    self.StopThread();  // must neither deadlock nor leak the thread
    return 4 + self.runs.load();
  });
  ASSERT_TRUE(t.StartThread());
  unsigned int code = 0;
  // The first run returns 4 + 1 = 5. The test waits for that code because no StopThread call of
  // its own tells it when the thread has ended.
  ASSERT_TRUE(WaitUntil([&] { return t.GetExitCode(&code) && code == 5; }));
  EXPECT_FALSE(t.IsStarted());
  // The stop flag stays set after the thread has stopped itself, so even a zero wait reports the
  // stop.
  EXPECT_EQ(t.WaitForThreadExit(0), WTHREAD_WAIT_STOP);
  ASSERT_TRUE(t.StartThread()) << "and be started again";
  // The exit code is the ended thread's last touch of the object.
  ASSERT_TRUE(WaitUntil([&] { return t.GetExitCode(&code) && code == 6; }));
  EXPECT_FALSE(t.IsStarted());
}

TEST(WThreadTest, AnAutoDeletingThreadDeletesItsObject) {
  struct Case {
    const char* what;
    bool wait_for_stop;  // the body waits until stopped by its owner
  } cases[] = {{"ends on its own", false}, {"stopped by its owner", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> destroyed{0};
    std::promise<void> running;
    const bool wait = c.wait_for_stop;
    // Created with new because the thread deletes it; a second delete by the test would be an
    // error. The promise and the counter live in the test, which therefore waits for the deletion
    // before leaving the loop.
    auto* t = new TestThread(
        [&running, wait](TestThread& self) {
          running.set_value();
          if (wait) self.WaitForThreadMsg(INFINITE, nullptr);
          return 3;
        },
        &destroyed);
    t->SetAutoDelete(TRUE);
    ASSERT_TRUE(t->StartThread());
    // Once the body has signalled, a thread that ends on its own may already have deleted the
    // object, so the pointer must not be used after this. In the other case the body is still
    // waiting for its stop, so the object exists for the call below.
    running.get_future().wait();
    // Stopping an auto-deleting thread asks it to stop without a join that
    // would race with its own deletion; the object is gone afterwards.
    if (wait) t->StopThread();
    EXPECT_TRUE(WaitUntil([&] { return destroyed.load() == 1; }));
  }
}

TEST(WThreadTest, DestroyingAStartedThreadJoinsIt) {
  // The plain base class will do here: there is no derived part that could be destroyed while the
  // thread still uses it.
  auto* t = new WThread;
  ASSERT_TRUE(t->StartThread());
  delete t;  // no StopThread: the thread must not outlive its object
}

}  // namespace
}  // namespace WBASELIB
